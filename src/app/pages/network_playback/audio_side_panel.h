#pragma once

#include "app/pages/network_playback/side_panel_body.h"

namespace tavimo {

class PlayNetworkController;

// Body of the desktop side panel "音轨": one row per audio track, the current one checked.
class AudioSidePanel : public SidePanelBody
{
    Q_OBJECT
public:
    explicit AudioSidePanel(PlayNetworkController &playback, QWidget *parent = nullptr);
    void render();

private:
    PlayNetworkController &m_playback;
};

} // namespace tavimo
