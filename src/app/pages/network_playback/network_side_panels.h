#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"

#include <QObject>

class QVBoxLayout;
class QWidget;

namespace tavimo {

class AudioSidePanel;
class EpisodeSidePanel;
class PlayNetworkController;
class RouteSidePanel;
class SubtitleSidePanel;
class VersionSidePanel;

// The route, version, audio, subtitle and episode bodies of the desktop side panel: shows the
// one that is open and tells it when it opens.
class NetworkSidePanels : public QObject
{
    Q_OBJECT
public:
    NetworkSidePanels(DesktopChromeController &chrome, QWidget *panel, QVBoxLayout *column);
    void render(DesktopSidePanel open);

    SubtitleSidePanel *subtitle() const { return m_subtitle; }

private:
    DesktopChromeController &m_chrome;
    RouteSidePanel *m_route;
    VersionSidePanel *m_version;
    AudioSidePanel *m_audio;
    SubtitleSidePanel *m_subtitle;
    EpisodeSidePanel *m_episode;
    DesktopSidePanel m_shown = DesktopSidePanel::None;
};

} // namespace tavimo
