#pragma once

#include "app/pages/network_playback/subtitle_streams.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;

// The TV layout's status bars: the bottom bar's panel (0 playback row, 1 episodes, 2 subtitles,
// 3 audio, 4 player core), the pending focus placement of a freshly opened panel, the chips'
// effects and the bars' texts. Installed as an event filter, it takes the remote's panel keys.
class TvBarsController : public QObject
{
    Q_OBJECT
public:
    enum Panel { PlaybackRow = 0, Episodes = 1, Subtitles = 2, Audio = 3, Core = 4 };
    static constexpr int panelCount = 5;

    TvBarsController(AppState &appState, bool isTv, QObject *parent = nullptr);

    int panel() const { return m_panel; }
    std::optional<int> focusRequest() const { return m_focusRequest; }
    void setControlsVisible(bool visible);
    bool controlsVisible() const { return m_controlsVisible; }

    void cyclePanel(bool forward);
    void setPanel(int index);
    // A panel's first build with the controls shown takes the focus once; later builds leave it.
    bool takeFocusRequest(int panel);

    // ---- chips
    // The audio index follows the entry's id read as a number (none for "auto" and "no"); the
    // player selects that entry.
    void chooseAudio(const PageTrack &track);
    static std::optional<int> audioIndexFor(const PageTrack &track);
    // "关闭": subtitles off, remembered as -1.
    void chooseSubtitlesOff();
    void chooseMpvCore();
    const std::optional<int> &audioStreamIndex() const { return m_audioStreamIndex; }
    const std::optional<int> &subtitleStreamIndex() const { return m_subtitleStreamIndex; }
    void setStreamIndexes(std::optional<int> audio, std::optional<int> subtitle);

    // ---- texts
    static QString titleText(const QString &title, const QString &seriesId, const QVariantMap &episodeItem);
    static QString fmtTime(const QDateTime &time);
    static QString fmtNetSpeedMb(std::optional<double> bytesPerSecond);
    static QString timeText(std::chrono::microseconds position, std::chrono::microseconds duration);
    static QString audioTrackTitle(const PageTrack &track);
    // Position of the first entry with the current track's id; none when it is not listed (the
    // first chip then takes the focus).
    static std::optional<int> audioFocusIndex(const QList<PageTrack> &audio, const std::optional<QString> &currentId);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void changed();
    void focusPlayPauseRequested();
    void episodesRequested();
    void audioTrackChosen(const tavimo::PageTrack &track);
    void subtitlesOffChosen();
    void showControlsRequested();

private:
    AppState &m_appState;
    const bool m_isTv;
    int m_panel = PlaybackRow;
    std::optional<int> m_focusRequest;
    bool m_controlsVisible = true;
    std::optional<int> m_audioStreamIndex;
    std::optional<int> m_subtitleStreamIndex;
};

} // namespace tavimo
