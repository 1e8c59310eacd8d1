#pragma once

#include "app/pages/network_playback/subtitle_streams.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavimo {

class AppSlider;
class NetworkTracksController;
class PlayNetworkController;

// The touch layout's subtitle sheet: the track list (expanded at first) with "添加字幕", the delay
// in steps of 0.1 s or typed, the size, position and weight, and the ASS override. Size,
// position and weight reach the player with the next sending of the options; the other
// changes are sent at once.
class SubtitleTracksSheet : public BottomSheet
{
    Q_OBJECT
public:
    // The platform's file dialog, replaceable: a file path, null when cancelled.
    struct Dialogs
    {
        std::function<QString(QWidget *)> pickFile;
    };

    SubtitleTracksSheet(PlayNetworkController &playback, QWidget *parent, Dialogs dialogs = {});

    bool tracksExpanded() const { return m_expanded; }
    QToolButton *expandButton() const { return m_expand; }
    QLabel *delayText() const { return m_delayText; }
    QPushButton *button(const QString &objectName) const;
    AppSlider *sizeSlider() const { return m_size; }
    AppSlider *positionSlider() const { return m_position; }
    QCheckBox *boldSwitch() const { return m_bold; }
    QLabel *assOverrideText() const { return m_assText; }

    void refresh();
    QCoro::Task<> pickAndAddSubtitle();
    QCoro::Task<> editSubtitleDelay();
    QCoro::Task<> pickAssOverride();

private:
    void rebuildTracks();

    PlayNetworkController &m_playback;
    NetworkTracksController &m_tracks;
    Dialogs m_dialogs;
    bool m_expanded = true;
    QString m_tracksKey;
    QToolButton *m_expand;
    QWidget *m_trackList;
    QLabel *m_delayText;
    AppSlider *m_size;
    QLabel *m_sizeText;
    AppSlider *m_position;
    QLabel *m_positionText;
    QCheckBox *m_bold;
    QLabel *m_assText;
};

// The touch layout's audio sheet: the audio entries as they were when it opened, the current one
// checked; a tap closes the sheet, then selects the entry.
class AudioTracksSheet : public BottomSheet
{
    Q_OBJECT
public:
    AudioTracksSheet(PlayNetworkController &playback, QWidget *parent);

    const QList<PageTrack> &entries() const { return m_entries; }
    QList<QPushButton *> rows() const { return m_rows; }

private:
    QList<PageTrack> m_entries;
    QList<QPushButton *> m_rows;
};

} // namespace tavimo
