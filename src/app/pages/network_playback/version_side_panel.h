#pragma once

#include "app/pages/network_playback/side_panel_body.h"

namespace tavimo {

class PlayNetworkController;

// Body of the desktop side panel "版本选择": the item's versions in quality order.
class VersionSidePanel : public SidePanelBody
{
    Q_OBJECT
public:
    explicit VersionSidePanel(PlayNetworkController &playback, QWidget *parent = nullptr);
    // The panel was opened: loads the versions when the page has none yet.
    void opened();
    void render();

private:
    PlayNetworkController &m_playback;
};

} // namespace tavimo
