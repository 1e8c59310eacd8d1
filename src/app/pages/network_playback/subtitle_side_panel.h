#pragma once

#include "app/pages/network_playback/side_panel_body.h"

#include <functional>

class QCheckBox;
class QLabel;

namespace tavimo {

class AppSlider;
class NetworkTracksController;
class PlayNetworkController;

// Body of the desktop side panel "字幕": the subtitle tracks, a file from disk, and the style
// (delay, size, position, bold, ASS override), each change applied to the player at once.
class SubtitleSidePanel : public SidePanelBody
{
    Q_OBJECT
public:
    // Asks the user for a subtitle file; an empty text when cancelled.
    using FilePicker = std::function<QString(QWidget *)>;

    SubtitleSidePanel(PlayNetworkController &playback, QWidget *parent = nullptr);
    void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }
    void render();

private:
    void build(bool ready);
    void pickAndAddSubtitle();

    PlayNetworkController &m_playback;
    NetworkTracksController &m_tracks;
    FilePicker m_pickFile;
    AppSlider *m_delay = nullptr;
    QLabel *m_delayValue = nullptr;
    AppSlider *m_size = nullptr;
    QLabel *m_sizeValue = nullptr;
    AppSlider *m_position = nullptr;
    QLabel *m_positionValue = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_assOverride = nullptr;
};

} // namespace tavimo
