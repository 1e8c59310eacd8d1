/*
 * Builds the rows of a route list from the routes controller's state and turns clicks into calls
 * on that controller. opened() asks for the entries; render() draws the state it finds, from a
 * lone load button before any request to the current route with the list or a notice below it.
 * Click handlers leave the rows alone, which change only in render().
 */
#include "app/pages/network_playback/route_side_panel.h"

#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "core/guarded_task.h"

namespace tavimo {

RouteSidePanel::RouteSidePanel(PlayNetworkController &playback, QWidget *parent)
    : SidePanelBody(u"routePanel"_qs, parent), m_playback(playback)
{
}

void RouteSidePanel::opened()
{
    m_playback.routes().requestEntries();
}

void RouteSidePanel::render()
{
    PlaybackRoutesController &routes = m_playback.routes();
    const QString base = m_playback.server().baseUrl().trimmed();
    // The flags become digits in the key: requested and loading but not switching adds "110". A
    // change in one of them therefore forces a rebuild, which also renews the enabled state of the
    // buttons.
    QString key = base + u'|' + QString::number(routes.requested()) + QString::number(routes.entriesLoading())
        + QString::number(routes.switching()) + routes.entriesError().value_or(QString());
    for (const RouteEntry &e : routes.entries())
        key += u'|' + e.domain.name + u'/' + e.domain.url;
    if (!contentChanged(key))
        return;
    clearRows();
    if (!routes.requested()) {
        auto *load = addButton(u"加载线路"_qs, u"routeLoad"_qs, u"refresh"_qs);
        connect(load, &QAbstractButton::clicked, this, [this] { m_playback.routes().requestEntries(); });
        finishRows();
        return;
    }
    const auto urlWithRemark = [&](const QString &url) {
        const QString remark = routes.remarkOf(url).value_or(QString()).trimmed();
        return remark.isEmpty() ? url : remark + u'\n' + url;
    };
    addText(u"当前线路"_qs, true);
    addText(base.isEmpty() ? u"未连接线路"_qs : urlWithRemark(base));
    auto *refresh = addButton(u"刷新线路"_qs, u"routeRefresh"_qs, u"refresh"_qs);
    refresh->setEnabled(!routes.entriesLoading());
    connect(refresh, &QAbstractButton::clicked, this, [this] { m_playback.routes().requestEntries(true); });
    addDivider();
    // Loading goes before the other cases, and an error is shown only when there are no entries,
    // so a failed refresh does not hide routes still held.
    if (routes.entriesLoading()) {
        addText(u"…"_qs, false, true);
    } else if (routes.entriesError() && routes.entries().isEmpty()) {
        addText(*routes.entriesError(), false, true);
    } else if (routes.entries().isEmpty()) {
        addText(u"当前服务端暂无可用线路"_qs, false, true);
    } else {
        for (const RouteEntry &e : routes.entries()) {
            const QString url = e.domain.url.trimmed();
            // Both sides are trimmed before comparing. An empty base matches nothing, so an entry
            // with an empty address is not marked as current.
            const bool current = !base.isEmpty() && url == base;
            const QString name = e.domain.name.trimmed().isEmpty() ? url : e.domain.name.trimmed();
            auto *row = addRow(name, urlWithRemark(url), current, u"routeRow"_qs);
            row->setIconName(e.isCustom ? u"bookmark"_qs : QString());
            row->setEnabled(!routes.switching());
            // The current row gets no click handler, so a tap on it starts no switch.
            if (current)
                continue;
            connect(row, &QAbstractButton::clicked, this,
                    [this, url] { startGuarded(m_playback.routes().switchRoute(url)); });
        }
    }
    finishRows();
}

} // namespace tavimo
