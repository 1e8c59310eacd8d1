/*
 * Composes the tooltips of the route and version chips from plain values, without keeping state.
 * Ids, addresses and remarks are trimmed first, so a blank string counts as missing.
 */
#include "app/pages/network_playback/chrome_tooltip_texts.h"

#include "app/pages/network_playback/media_versions_controller.h"

#include <QJsonObject>

namespace tavimo {

QString desktopRouteTooltipText(const QString &baseUrl, const std::optional<QString> &remark)
{
    const QString url = baseUrl.trimmed();
    if (url.isEmpty())
        return QStringLiteral("未连接线路");
    const QString note = remark.value_or(QString()).trimmed();
    return note.isEmpty() ? url : note + u'\n' + url;
}

QString desktopVersionTooltipText(const QString &currentSourceId, const QJsonArray &sources)
{
    const QString id = currentSourceId.trimmed();
    if (id.isEmpty())
        return QStringLiteral("版本：默认");
    for (const QJsonValue &value : sources) {
        const QJsonObject source = value.toObject();
        const QJsonValue sourceId = source.value(u"Id");
        // The id may be a JSON string or a number. A number is printed without decimals, so 42
        // matches the current id "42"; other types give an empty text, which cannot equal the
        // non-empty id.
        const QString text = sourceId.isString() ? sourceId.toString()
                             : sourceId.isDouble() ? QString::number(sourceId.toDouble(), 'f', 0)
                                                   : QString();
        if (text.trimmed() != id)
            continue;
        QString tip = u"版本："_qs + MediaVersionsController::sourceTitle(source);
        if (const QString detail = MediaVersionsController::sourceSubtitle(source).trimmed(); !detail.isEmpty())
            tip += u'\n' + detail;
        return tip;
    }
    // Reached when no source has the current id, an empty list included.
    return QStringLiteral("版本：点击加载");
}

} // namespace tavimo
