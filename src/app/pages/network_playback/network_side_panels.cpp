/*
 * Holds the five side panels of the playback page in one column and shows at most one of them. The
 * chrome passes the panel to show to render, which remembers it in m_shown, while change signals
 * from the playback controllers repaint that same panel through the same method. Comparing the
 * requested panel with the remembered one tells a real opening from a repaint.
 */
#include "app/pages/network_playback/network_side_panels.h"

#include "app/pages/network_playback/audio_side_panel.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/episode_side_panel.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "app/pages/network_playback/route_side_panel.h"
#include "app/pages/network_playback/subtitle_side_panel.h"
#include "app/pages/network_playback/version_side_panel.h"

#include <QVBoxLayout>

namespace tavimo {

NetworkSidePanels::NetworkSidePanels(DesktopChromeController &chrome, QWidget *panel, QVBoxLayout *column)
    : QObject(panel), m_chrome(chrome)
{
    PlayNetworkController &playback = chrome.playback();
    m_route = new RouteSidePanel(playback, panel);
    m_version = new VersionSidePanel(playback, panel);
    m_audio = new AudioSidePanel(playback, panel);
    m_subtitle = new SubtitleSidePanel(playback, panel);
    m_episode = new EpisodeSidePanel(playback, chrome, panel);
    for (QWidget *w : std::initializer_list<QWidget *>{m_route, m_version, m_audio, m_subtitle, m_episode}) {
        // All start hidden and share the column with the same stretch, so the visible one can take
        // the full height.
        w->hide();
        column->addWidget(w, 1);
    }
    // The panels' own data changes (a list arrives, a load fails) repaint the open panel at once,
    // also while nothing else of the page changes, such as when playback is paused.
    const auto repaint = [this] { render(m_shown); };
    connect(&playback.routes(), &PlaybackRoutesController::changed, this, repaint);
    connect(&playback.versions(), &MediaVersionsController::changed, this, repaint);
    connect(&playback.tracks(), &NetworkTracksController::changed, this, repaint);
    connect(&playback.episodes(), &EpisodePickerController::changed, this, repaint);
}

void NetworkSidePanels::render(DesktopSidePanel open)
{
    // Has to be worked out before m_shown is overwritten. A repaint passes m_shown itself, so it
    // never counts as an opening.
    const bool opening = open != m_shown;
    m_shown = open;
    m_route->setVisible(open == DesktopSidePanel::Route);
    m_version->setVisible(open == DesktopSidePanel::Version);
    m_audio->setVisible(open == DesktopSidePanel::Audio);
    m_subtitle->setVisible(open == DesktopSidePanel::Subtitle);
    m_episode->setVisible(open == DesktopSidePanel::Episode);
    switch (open) {
    case DesktopSidePanel::Route:
        // opened() runs once per switch to the panel and before its render; running it on repaints
        // as well would repeat it with every change signal.
        if (opening)
            m_route->opened();
        m_route->render();
        break;
    case DesktopSidePanel::Version:
        if (opening)
            m_version->opened();
        m_version->render();
        break;
    case DesktopSidePanel::Audio:
        m_audio->render();
        break;
    case DesktopSidePanel::Subtitle:
        m_subtitle->render();
        break;
    case DesktopSidePanel::Episode:
        if (opening)
            m_episode->opened();
        m_episode->render();
        break;
    // Other values leave all five panels hidden. The value is still remembered, so showing the
    // same panel again later counts as a new opening.
    default:
        break;
    }
}

} // namespace tavimo
