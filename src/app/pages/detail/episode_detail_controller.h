#pragma once

#include "app/pages/detail/detail_item_core.h"
#include "app/pages/detail/detail_page_services.h"
#include "server_api/services/chapter_info.h"
#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;

struct EpisodeDetailArgs
{
    MediaItem episode;
    std::optional<ServerProfile> server; // none: the active server
    bool isTv = false;
};

struct EpisodeDetailState : DetailItemCoreState
{
    MediaItem episode;
    quint64 loadSeq = 0;
    std::optional<PlaybackInfoResult> playbackInfo;
    std::optional<MediaItem> detail;
    QList<ChapterInfo> chapters;
    std::optional<QString> seriesId;
    QString seriesName;
    std::optional<QString> seriesEpisodesError;
    bool loadingSeriesEpisodes = false;

    const MediaItem &shown() const { return detail ? *detail : episode; }
};

// The episode page: only the newest load applies, the series' seasons and episodes load beside
// it, the next episode is preloaded, and the choices are remembered for the whole series.
class EpisodeDetailController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView favoriteKeyPrefix = u"episode_detail_local_favorite_";
    static constexpr QStringView syntheticSeasonName = u"全部剧集";

    EpisodeDetailController(EpisodeDetailArgs args, AppState &appState, DetailPageServices services = {},
                            QObject *parent = nullptr);

    const EpisodeDetailArgs &args() const { return m_args; }
    const EpisodeDetailState &state() const { return m_s; }
    AppState &appState() const { return m_appState; }
    std::optional<ServerAccess> access() const;

    void start();
    QCoro::Task<> load();
    QCoro::Task<> loadLocalFavorite();
    QString favoriteKey() const;
    QCoro::Task<> toggleLocalFavorite();
    QCoro::Task<> toggleEpisodePlayedMark();
    // The resume position when the detail has one and is not played, else none.
    std::optional<std::chrono::microseconds> resumePosition() const;
    QCoro::Task<> playCurrentEpisode(std::optional<std::chrono::microseconds> startPosition);
    QCoro::Task<> refreshProgressAfterReturn();
    // Shows another episode of the series in place; nothing for a blank id or the shown one.
    void switchEpisode(const MediaItem &episode);

    // The other episodes of the series: the selected season (else the first), its label, its
    // episodes from the cache or the server, and the season picker's answer.
    std::optional<MediaItem> selectedSeason() const;
    QString selectedSeasonLabel() const;
    QCoro::Task<QList<MediaItem>> episodesForSeason(MediaItem season);
    QCoro::Task<> chooseSeason(QString seasonId);
    QCoro::Task<> openSeason(MediaItem season);
    // The episode picker's row: "5. Finale", or "第5集" without a name.
    static QString pickerEpisodeLabel(const MediaItem &episode, int position);
    QVariantMap pluginParams(const MediaItem &item) const;

    // The server id the series choices are remembered under; blank when none.
    QString rememberServerId() const;
    std::optional<QJsonObject> currentMediaSource() const;
    // A version choice keeps both tracks and is remembered as the source's server position.
    void chooseMediaSource(const QString &id);
    // The TV version picker's choice: both tracks return to the server's default; the version's
    // server position is remembered for the series, the remembered tracks are left alone.
    void chooseMediaSourceResettingTracks(const QString &id);
    void chooseAudio(std::optional<int> index);
    void chooseSubtitle(std::optional<int> index);

    static MediaItem syntheticSeason(const QString &seriesId, const QString &seriesName, bool hasImage);

    // What is preloaded after an episode: the next one of its season, else the first of the
    // next season (never for the synthetic season), else nothing.
    struct NextPreload
    {
        std::optional<QString> episodeId;
        std::optional<QString> nextSeasonId;
        bool operator==(const NextPreload &) const = default;
    };
    static NextPreload nextPreloadTarget(const QList<MediaItem> &episodes, const QString &currentId,
                                         const QList<MediaItem> &seasons, const QString &seasonId, bool synthetic);

    // Opens the page of one member of the cast.
    QCoro::Task<> openPerson(MediaPerson person);

signals:
    void changed();
    void snackBar(const QString &text);

private:
    QCoro::Task<> loadSeriesEpisodes(ServerAccess access, MediaItem detail, quint64 seq, QString seriesId,
                                     QString seriesName);
    QCoro::Task<> preloadEpisode(ServerAccess access, std::optional<int> audio, QString itemId, quint64 seq,
                                 std::optional<int> subtitle, std::optional<QString> sourceId);
    QCoro::Task<> preloadNextSeason(ServerAccess access, QString seasonId, quint64 seq);
    bool latest(quint64 seq) const { return m_s.loadSeq == seq; }

    EpisodeDetailArgs m_args;
    AppState &m_appState;
    DetailPageServices m_services;
    EpisodeDetailState m_s;
    DetailItemCore m_core;
};

} // namespace tavimo
