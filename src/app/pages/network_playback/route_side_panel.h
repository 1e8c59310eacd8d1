#pragma once

#include "app/pages/network_playback/side_panel_body.h"

namespace tavimo {

class PlayNetworkController;

// Body of the desktop side panel "线路选择": the current route, the server's routes and the
// routes this page has left; a tap switches the playback route.
class RouteSidePanel : public SidePanelBody
{
    Q_OBJECT
public:
    explicit RouteSidePanel(PlayNetworkController &playback, QWidget *parent = nullptr);
    // The panel was opened: the list is requested anew.
    void opened();
    void render();

private:
    PlayNetworkController &m_playback;
};

} // namespace tavimo
