#pragma once

#include "app/pages/network_playback/subtitle_streams.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class MpvPlayer;
class NetworkPlaybackHost;

// Audio and subtitle tracks of the network playback page: the first choice of an open, the
// server's external subtitles handed to the player, the subtitle style sent as libmpv options,
// and the choices of the subtitle and audio panels. The style lives as long as the page.
class NetworkTracksController : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds trackListWait{800};
    static constexpr QStringView noPlayerText = u"当前未开始播放";
    static constexpr QStringView noPathText = u"无法读取字幕文件路径";
    static constexpr QStringView addFailedPrefix = u"添加字幕失败：";
    static constexpr double subtitleBorderSize = 2.2;
    static constexpr int subtitleShadowOffset = 1;

    explicit NetworkTracksController(NetworkPlaybackHost &playback, QObject *parent = nullptr);

    // A new open: its tracks are chosen afresh.
    void onOpenStarted();

    const PageTracks &tracks() const { return m_tracks; }
    bool initialAudioApplied() const { return m_initialAudioApplied; }
    bool initialSubtitleApplied() const { return m_initialSubtitleApplied; }

    // ---- the open sequence's steps
    // Server subtitles into the player; true when the stream of the subtitle index was added
    // and selected. Never throws.
    QCoro::Task<bool> injectServerSubtitles();
    QCoro::Task<> applySubtitleOptions();
    void maybeApplyInitialTracks(const PageTracks &tracks);
    // Takes the player's tracks, makes the first choice and follows later track lists.
    void followPlayerTracks(MpvPlayer *player);
    void setInitialSubtitleApplied(bool applied) { m_initialSubtitleApplied = applied; }

    // ---- what the panels read and do
    // The player's current audio and subtitle track ids ("no" when off); none without a player.
    std::optional<QString> currentAudioId() const;
    std::optional<QString> currentSubtitleId() const;
    // Applies the subtitle choice rule and selects the entry.
    void chooseSubtitle(const PageTrack &track);
    // Selects the entry; the page's audio index stays as it was.
    void chooseAudio(const PageTrack &track);
    // Selects the entry, and later opens ask the server for that audio stream.
    void chooseAudioStream(const PageTrack &track, std::optional<int> streamIndex);
    // Adds a subtitle file from disk. The panel keeps the subtitle index; the sheet clears it.
    QCoro::Task<> addSubtitleFile(QString path, bool clearSubtitleIndex = false);

    // ---- style
    double subtitleDelaySeconds() const { return m_delaySeconds; }
    double subtitleFontSize() const { return m_fontSize; }
    int subtitlePosition() const { return m_position; }
    bool subtitleBold() const { return m_bold; }
    bool subtitleAssOverride() const { return m_assOverride; }
    // Each change repaints and sends the options at once; the touch sheet's size, position and
    // weight (apply false) wait for the next time the options are sent.
    void setSubtitleDelaySeconds(double seconds);
    void setSubtitleFontSize(double size, bool apply = true);
    void setSubtitlePosition(int position, bool apply = true);
    void setSubtitleBold(bool bold, bool apply = true);
    void setSubtitleAssOverride(bool force);

    // The touch sheet's delay: steps of 0.1 s and typed values, both within -60..60 s.
    static constexpr double sheetDelayLimit = 60.0;
    static double steppedDelay(double current, double step);
    // The trimmed text as a decimal number with a point, clamped; none for anything else.
    static std::optional<double> parseDelayEntry(const QString &text);

    // The option values as sent: "sub-delay" with three decimals, size and margin clamped.
    static QString delayText(double seconds);
    static double clampedFontSize(double size);
    static int marginFor(int position);

signals:
    void changed();

private:
    bool playerUsable() const;
    MpvPlayer *player() const;
    void select(QStringView property, const PageTrack &track);
    void repaint() { emit changed(); }

    NetworkPlaybackHost &m_playback;
    PageTracks m_tracks;
    bool m_initialAudioApplied = false;
    bool m_initialSubtitleApplied = false;
    QMetaObject::Connection m_trackSubscription;

    double m_delaySeconds = 0.0;
    double m_fontSize = 32.0;
    int m_position = 5;
    bool m_bold = false;
    bool m_assOverride = false;
};

} // namespace tavimo
