#pragma once

#include "player/player_track.h"
#include "prefs/anime4k_preferences.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tavimo {

class LocalPlayerState;

// The subtitle, audio and Anime4K choices of the local screen, as its side panels and sheets
// offer them: the tracks, the subtitle options sent to the player, an added subtitle file and
// the Anime4K preset.
class LocalTrackPanels : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView notStartedText = u"当前未开始播放";
    static constexpr QStringView subtitlePathUnreadableText = u"无法读取字幕文件路径";
    static constexpr QStringView subtitleAddFailedPrefix = u"添加字幕失败：";
    static constexpr QStringView anime4kInitFailedText = u"Anime4K 初始化失败";

    // `pickSubtitle` chooses one subtitle file, or none when dismissed.
    LocalTrackPanels(LocalPlayerState &state, std::function<QCoro::Task<std::optional<QString>>()> pickSubtitle,
                     QObject *parent = nullptr);

    static QString subtitleTrackTitle(const PlayerTrack &track);
    static QString subtitleTrackSubtitle(const PlayerTrack &track);
    static QString audioTrackTitle(const PlayerTrack &track);
    static QString anime4kLabel(Anime4kPreset preset);
    static QString anime4kDescription(Anime4kPreset preset);
    // The typed delay: trimmed decimal text, none when it does not read as a number.
    static std::optional<double> parseSubtitleDelay(const QString &text);

    // ---- tracks
    QList<PlayerTrack> tracksOfType(QStringView type) const;
    // The player's selected track of a type, none when off or no player.
    std::optional<qint64> selectedTrackId(QStringView type) const;
    // Selects a subtitle track by id; none turns subtitles off.
    void selectSubtitleTrack(std::optional<qint64> id);
    void selectAudioTrack(qint64 id);
    QCoro::Task<> pickAndAddSubtitle();
    QCoro::Task<> addSubtitleFile(QString path);

    // ---- subtitle options
    double subtitleDelaySeconds() const { return m_subtitleDelaySeconds; }
    double subtitleFontSize() const { return m_subtitleFontSize; }
    int subtitlePosition() const { return m_subtitlePosition; }
    bool subtitleBold() const { return m_subtitleBold; }
    bool subtitleAssOverride() const { return m_subtitleAssOverride; }
    // `apply` false changes only the overlay's copy (the sheet's sliders); true also sends it to the player.
    void setSubtitleDelay(double seconds, bool apply = true);
    void stepSubtitleDelay(double delta);
    void setSubtitleFontSize(double size, bool apply = true);
    void setSubtitlePosition(int position, bool apply = true);
    void setSubtitleBold(bool bold, bool apply = true);
    void setSubtitleAssOverride(bool force);
    void setSubtitleOptions(double delaySeconds, double fontSize, int position, bool bold, bool assOverride);
    // Sends the options to the open player, each on its own.
    QCoro::Task<> applyMpvSubtitleOptions();

    // ---- Anime4K
    QCoro::Task<> applyAnime4kFromPanel(Anime4kPreset preset);
    QCoro::Task<> applyAnime4kFromSheet(Anime4kPreset preset);

private:
    // The options changed: sent to the player when `apply`, and the view repaints.
    void subtitleOptionsChanged(bool apply);
    // A preset failed: Anime4K goes off, also in the settings.
    void anime4kFailed();

    LocalPlayerState &m_state;
    std::function<QCoro::Task<std::optional<QString>>()> m_pickSubtitle;
    double m_subtitleDelaySeconds = 0.0;
    double m_subtitleFontSize = 32.0;
    int m_subtitlePosition = 5;
    bool m_subtitleBold = false;
    bool m_subtitleAssOverride = false;
};

} // namespace tavimo
