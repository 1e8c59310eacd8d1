#pragma once

#include "server_api/services/media_item.h"
#include "state/active_credentials.h"
#include "state/media_stats.h"
#include "state/shared_load.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class EmbyApi;
class SettingsStore;

// The content of the active server: item pages, home sections, the continue-watching list and
// the media statistics, with the home and continue-watching caches stored per server. A load
// answers only while the server it began for is still the active one; every change notifies
// through the state's changed().
class ServerContent : public QObject
{
    Q_OBJECT
public:
    ServerContent(AppState &state, SettingsStore &store);
    ~ServerContent() override;

    static QString librariesCacheKey(const QString &serverId) { return u"serverLibrariesCache_v1:" + serverId; }
    static QString homeCacheKey(const QString &serverId) { return u"serverHomeCache_v1:" + serverId; }
    static QString continueWatchingCacheKey(const QString &serverId)
    {
        return u"serverContinueWatchingCache_v1:" + serverId;
    }
    static constexpr int homeSectionLimit = 12;

    QList<MediaItem> getItems(const QString &parentId) const { return m_itemsCache.value(parentId); }
    qint64 getTotal(const QString &id) const { return m_itemTotals.value(id, 0); }
    // Room for a list that grows page by page towards total items: reserved once, so that no
    // page arrival moves thousands of items into freshly mapped memory. A server's claim is
    // bounded; past the bound the list grows as usual.
    static qsizetype itemListCapacity(qint64 total) { return qsizetype(std::clamp<qint64>(total, 0, 100'000)); }
    // Throws AppError "No server selected" without an active server with base URL, token and user.
    QCoro::Task<> loadItems(QString parentId, QString includeItemTypes, int limit, int startIndex, QString sortBy,
                            QString sortOrder, QStringList genres = {}, QList<int> years = {},
                            std::optional<double> minCommunityRating = {}, std::optional<bool> isPlayed = {},
                            std::optional<bool> isFavorite = {}, QStringList seriesStatus = {});
    // Section key "lib_" + library id.
    QList<MediaItem> getHome(const QString &sectionKey) const { return m_homeSections.value(sectionKey); }
    QStringList homeSectionKeys() const { return m_homeSections.keys(); }
    QCoro::Task<> loadHome(bool force);

    // ---- Continue watching
    QList<MediaItem> continueWatching() const { return m_continueWatching.value_or(QList<MediaItem>{}); }
    bool hasCachedContinueWatching() const { return !continueWatching().isEmpty(); }
    QCoro::Task<QList<MediaItem>> loadContinueWatching(bool force, bool forceNewRequest = false);
    QCoro::Task<> updateContinueWatchingAfterPlaybackMark(MediaItem item, bool played);

    // ---- Statistics
    QCoro::Task<MediaStats> loadMediaStats(bool forceRefresh = false);

    // ---- For the state when the active server changes
    // Drops the items, totals, home sections and continue-watching list of the server left.
    void dropPerServerContent();
    // Forgets the running home and statistics loads and the statistics.
    void resetPerServerCaches();
    // The active server's libraries changed: its item pages are stale.
    void dropItems() { m_itemsCache.clear(); }
    // Restores the libraries, home sections and continue-watching list stored for a server.
    void restoreServerCaches(const QString &serverId);
    // Stores the active server's libraries.
    void persistLibrariesCache();

private:
    // One client for the content loads of these credentials, kept while they and the HTTP
    // configuration stay: a client of its own per load would start and join an HTTP thread and
    // open a connection for every page of items.
    std::shared_ptr<EmbyApi> contentApi(const ActiveCredentials &credentials);
    void restoreLibrariesFromCache(const QString &serverId);
    void restoreHomeFromCache(const QString &serverId);
    void restoreContinueWatchingFromCache(const QString &serverId);
    void persistHomeCache();
    void persistContinueWatchingCache();
    // Caches are best effort: a failed write is logged, never raised.
    void writeCache(const QString &key, const std::optional<QString> &text);

    QCoro::Task<> loadHomeInternal(bool force);
    QCoro::Task<QList<MediaItem>> fetchContinueWatching(ActiveCredentials credentials);
    QCoro::Task<QList<MediaItem>> runContinueWatchingFetch(quint64 generation, QList<MediaItem> snapshot,
                                                          ActiveCredentials credentials);
    QCoro::Task<QList<MediaItem>> fetchSeriesEpisodesForContinueWatching(ActiveCredentials credentials,
                                                                        QString seriesId);
    QCoro::Task<std::optional<MediaItem>> tryResolveNextEpisodeAfterLatestPlayedEpisode(ActiveCredentials credentials,
                                                                                       MediaItem item, QString itemId);
    QCoro::Task<std::optional<MediaItem>> tryResolveNextUpAfterEpisode(ActiveCredentials credentials, MediaItem item,
                                                                      QString itemId);
    QCoro::Task<MediaStats> fetchMediaStats(std::optional<ActiveCredentials> credentials);
    QCoro::Task<MediaStats> runMediaStatsLoad(std::optional<ActiveCredentials> credentials);

    AppState &m_state;
    SettingsStore &m_store;
    QHash<QString, QList<MediaItem>> m_itemsCache;
    QHash<QString, qint64> m_itemTotals;
    struct ContentApi
    {
        QString key;
        quint64 configGeneration = 0;
        std::shared_ptr<EmbyApi> api;
    };
    ContentApi m_contentApi;
    QMap<QString, QList<MediaItem>> m_homeSections;
    std::optional<SharedLoad<void>> m_homeLoad;
    std::optional<QList<MediaItem>> m_continueWatching;
    std::optional<SharedLoad<QList<MediaItem>>> m_continueWatchingLoad;
    quint64 m_continueWatchingGeneration = 0;
    std::optional<MediaStats> m_mediaStats;
    std::optional<SharedLoad<MediaStats>> m_mediaStatsLoad;
};

} // namespace tavimo
