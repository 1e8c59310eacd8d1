/*
 * Turns loosely shaped JSON into an icon entry. fromJson() looks through several alternative keys,
 * turns the value found into text with textOf(), and asks deriveNameFromUrl() for a name when the
 * given one is blank. Without an address there is no entry.
 */
#include "image_services/server_icon_entry.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <QUrl>

namespace tavimo {

QString ServerIconEntry::textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return QString();
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 1e15 print as integers, so 5.0 gives "5". Others get 17 significant
        // digits, so 0.1 gives "0.10000000000000001".
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

namespace {
// The first of the keys that is present and not null.
QJsonValue firstPresent(const QJsonObject &json, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        const QJsonValue v = json.value(key);
        // An empty string counts as present: with "name" empty and "title" set, the title is not
        // read and the name comes from the address.
        if (!v.isNull() && !v.isUndefined())
            return v;
    }
    return QJsonValue();
}
} // namespace

std::optional<ServerIconEntry> ServerIconEntry::fromJson(const QJsonObject &json)
{
    using L = QLatin1StringView;
    QString name = textOf(firstPresent(json, {L("name"), L("title"), L("label"), L("text")}));
    const QString url =
        textOf(firstPresent(json, {L("url"), L("icon"), L("image"), L("img"), L("src"), L("href")})).trimmed();
    if (name.trimmed().isEmpty())
        name = url.isEmpty() ? QString() : deriveNameFromUrl(url);
    if (name.trimmed().isEmpty() || url.isEmpty())
        return std::nullopt;
    return ServerIconEntry{name, url};
}

QString ServerIconEntry::deriveNameFromUrl(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return trimmed;
    // Split while still encoded, so an escaped slash does not end a segment: "/a%2Fb.png" gives
    // "a/b.png".
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty()) {
        const QString last = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8()).trimmed();
        // A path ending in a slash, such as "/icons/", has an empty last segment, so the host is
        // used.
        if (!last.isEmpty())
            return last;
    }
    const QString host = url.host().trimmed();
    return host.isEmpty() ? trimmed : host;
}

} // namespace tavimo
