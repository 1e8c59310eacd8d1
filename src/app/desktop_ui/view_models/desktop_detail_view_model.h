#pragma once

#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"
#include "state/server_access.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>

#include <optional>

namespace tavimo {

class AppState;
class Clock;
class SettingsStore;

// Everything one desktop detail shows of a movie, series, season or episode: the item, the
// seasons of its series, a preview of the current season's episodes, its people, similar items
// and, for what plays, its playback information. The workspace owns one per opened detail and
// releases it when it leaves; a released model notifies nobody and drops late results. The
// seasons of each series are kept per server in the settings store, so that a load can show them
// before the server answers.
class DesktopDetailViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView seasonsCachePrefix{"desktopSeasonsCache_v1:"};
    static constexpr qint64 seasonsCacheTtlMs = 604'800'000; // 7 days after the last use
    static constexpr qint64 seasonsCachePurgeIntervalMs = 21'600'000;
    static constexpr int episodePreviewLimit = 24;
    static constexpr int episodeFallbackFetchLimit = 200;
    static constexpr int similarLimit = 36;
    static constexpr int episodeRetryDelaysSeconds[] = {1, 2, 4, 8, 16};

    DesktopDetailViewModel(AppState &appState, MediaItem item, std::optional<ServerProfile> server = {});

    AppState &appState() const { return m_appState; }
    const std::optional<ServerProfile> &server() const { return m_server; }
    const MediaItem &initialItem() const { return m_initialItem; }
    const MediaItem &detail() const { return m_detail; }
    const QList<MediaItem> &seasons() const { return m_seasons; }
    const QList<MediaItem> &episodes() const { return m_episodes; }
    const QList<MediaItem> &similar() const { return m_similar; }
    const QList<MediaPerson> &people() const { return m_people; }
    const std::optional<PlaybackInfoResult> &playbackInfo() const { return m_playbackInfo; }
    bool loading() const { return m_loading; }
    bool episodesLoading() const { return m_episodesLoading; }
    // Text of the last load failure; empty when there is none.
    const QString &error() const { return m_error; }
    bool isFavorite() const { return m_isFavorite; }
    const std::optional<ServerAccess> &access() const { return m_access; }
    bool released() const { return m_released; }

    // Without force, does nothing while a load runs; a forced load supersedes the running one.
    QCoro::Task<> load(bool forceRefresh = false);
    // Lives only in memory: nothing is stored and no server is called.
    void toggleFavorite();
    void release();

    // Season order: by the season number (parent index, else index, else 0), then the name in
    // lower case. Episode order: parent index, index, name in lower case.
    static QList<MediaItem> sortSeasons(QList<MediaItem> seasons);
    static QList<MediaItem> sortEpisodes(QList<MediaItem> episodes);
    static qint64 seasonNumber(const MediaItem &season);
    static QString resolveSeriesId(const MediaItem &item);
    static std::optional<qint64> readIntOpt(const QJsonValue &value);
    static QString seasonsCacheKey(const QString &seriesId, const QString &serverId);
    // Never fails: an unreadable, expired or empty entry is removed and gives none. A hit
    // refreshes the entry's last access.
    static std::optional<QList<MediaItem>> restoreSeasonsFromCache(SettingsStore &store, const Clock &clock,
                                                                   const QString &seriesId, const QString &serverId);
    static void persistSeasonsToCache(SettingsStore &store, const Clock &clock, const QList<MediaItem> &seasons,
                                      const QString &seriesId, const QString &serverId);
    // Removes expired and unreadable entries, at most once every 6 hours per process.
    static void purgeExpiredSeasonCache(SettingsStore &store, const Clock &clock);
    static std::optional<qint64> lastSeasonCachePurgeAtMs();
    static void forgetSeasonCachePurge(); // lets a test start as a fresh process

signals:
    void changed();

private:
    bool current(quint64 generation) const { return !m_released && generation == m_generation; }
    void notify();
    void setSeasonsIfDifferent(const QList<MediaItem> &seasons);
    QCoro::Task<QList<MediaItem>> fetchEpisodePreview(ServerAccess access, QString seasonId,
                                                      std::optional<QString> fallbackParent);
    QCoro::Task<> retryLoadEpisodes(ServerAccess access, quint64 generation, QString seasonId,
                                    std::optional<QString> fallbackParent);
    Clock &clock() const;

    AppState &m_appState;
    std::optional<ServerProfile> m_server;
    MediaItem m_initialItem;
    MediaItem m_detail;
    QList<MediaItem> m_seasons;
    QList<MediaItem> m_episodes;
    QList<MediaItem> m_similar;
    QList<MediaPerson> m_people;
    std::optional<PlaybackInfoResult> m_playbackInfo;
    bool m_loading = false;
    bool m_episodesLoading = false;
    QString m_error;
    bool m_isFavorite = false;
    std::optional<ServerAccess> m_access;
    bool m_released = false;
    quint64 m_generation = 0;
};

} // namespace tavimo
