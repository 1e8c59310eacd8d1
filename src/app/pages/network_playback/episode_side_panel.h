#pragma once

#include "app/pages/network_playback/side_panel_body.h"

namespace tavimo {

class DesktopChromeController;
class PlayNetworkController;

// Body of the desktop side panel "选集": the seasons of the series and the episodes of the
// shown one, as a list with size and bit rate or as a grid of marks.
class EpisodeSidePanel : public SidePanelBody
{
    Q_OBJECT
public:
    EpisodeSidePanel(PlayNetworkController &playback, DesktopChromeController &chrome, QWidget *parent = nullptr);
    void opened();
    void render();

private:
    PlayNetworkController &m_playback;
    DesktopChromeController &m_chrome;
};

} // namespace tavimo
