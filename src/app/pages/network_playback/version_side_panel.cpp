/*
 * Shows the item's versions as rows that switch the source when clicked. render() reads the state
 * held by the playback controller and its versions controller, and rebuilds the rows only when
 * contentChanged() reports a new key. It ends in one of three views: a placeholder while loading,
 * sorted rows for two or more sources, or a text with a refresh button.
 */
#include "app/pages/network_playback/version_side_panel.h"

#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "core/guarded_task.h"

#include <QJsonDocument>

namespace tavimo {

VersionSidePanel::VersionSidePanel(PlayNetworkController &playback, QWidget *parent)
    : SidePanelBody(u"versionPanel"_qs, parent), m_playback(playback)
{
}

void VersionSidePanel::opened()
{
    if (m_playback.selection().mediaSources.isEmpty())
        startGuarded(m_playback.versions().loadPanelSources());
}

void VersionSidePanel::render()
{
    MediaVersionsController &versions = m_playback.versions();
    const QString current = versions.currentSourceId();
    // Joins what the rows depend on: the loading flag, the current id and the sources as compact
    // JSON. Anything further that render() comes to draw has to enter the key, or a change in it
    // leaves the old rows standing.
    const QString key = (versions.panelLoading() ? u"loading|"_qs : QString()) + current + u'|'
        + QString::fromUtf8(QJsonDocument(m_playback.selection().mediaSources).toJson(QJsonDocument::Compact));
    if (!contentChanged(key))
        return;
    clearRows();
    if (versions.panelLoading()) {
        addText(u"…"_qs, false, true);
    } else if (m_playback.selection().mediaSources.size() >= 2) {
        const QList<QJsonObject> sorted = MediaVersionsController::sortedByQuality(m_playback.selection().mediaSources);
        // The click handlers each hold this list in the order shown, a copy that stays the same if
        // the selection's sources change before the click.
        QJsonArray list;
        for (const QJsonObject &s : sorted)
            list.append(s);
        for (const QJsonObject &s : sorted) {
            const QString id = s.value(u"Id").toVariant().toString().trimmed();
            auto *row = addRow(MediaVersionsController::sourceTitle(s), MediaVersionsController::sourceSubtitle(s),
                               !id.isEmpty() && id == current, u"versionRow_"_qs + id);
            // A source without an id keeps its row but gets no click handler, since there is no id
            // to switch to.
            if (id.isEmpty())
                continue;
            connect(row, &QAbstractButton::clicked, this, [this, id, list] {
                startGuarded(m_playback.versions().switchToSource(id, list));
            });
        }
    } else {
        // A single source lands here too, as one version leaves nothing to choose.
        addText(MediaVersionsController::noVersionsText.toString(), false, true);
        auto *refresh = addButton(MediaVersionsController::refreshText.toString(), u"versionRefresh"_qs, u"refresh"_qs);
        connect(refresh, &QAbstractButton::clicked, this,
                [this] { startGuarded(m_playback.versions().loadPanelSources(true)); });
    }
    finishRows();
}

} // namespace tavimo
