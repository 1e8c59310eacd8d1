// Content of the active server: item pages, home sections, their per-server stored caches and
// media statistics.
#include "state/server_content.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/ordered_json_object.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"
#include "state/app_state.h"
#include "state/state_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <cmath>

namespace tavimo {

namespace {

// Fetches item pages, home sections and media counts from the active server, keeps them in memory
// and stores the libraries, home and continue-watching data per server. A load copies the
// credentials, sends its requests through one reused client and, after waiting, checks that this
// object still exists and the server is unchanged before it stores the answer. Overlapping calls
// to loadHome or loadMediaStats wait on one running load. On a change of server,
// dropPerServerContent and resetPerServerCaches clear the old state, and restoreServerCaches fills
// it from stored JSON so that getters can answer before the network does.
constexpr QStringView contentLogCategory = u"servers";
// Section keys are this prefix plus the library id, so library 7 has the key "lib_7". Saving the
// home cache cuts the prefix off again to find the library's total.
constexpr QStringView sectionPrefix = u"lib_";

// Compact JSON text of the items, each with its keys in the written order.
QString itemsToJson(const QList<MediaItem> &items)
{
    QList<OrderedJsonObject> out;
    out.reserve(items.size());
    for (const MediaItem &item : items)
        out.append(item.toJson());
    return OrderedJsonObject::compactArray(out);
}

// Asks for a single item, because the wanted number is the total record count that comes with the
// page. The arguments are taken by value since the coroutine may still need them after the
// caller's own are gone. A failed request gives no value instead of an error, so the totals of the
// other types stay usable.
QCoro::Task<std::optional<qint64>> quickTotal(std::shared_ptr<EmbyApi> api, QString baseUrl, QString token,
                                              QString userId, QString itemType)
{
    try {
        EmbyItemsQuery query;
        query.includeItemTypes = itemType;
        query.limit = 1;
        query.recursive = true;
        query.startIndex = 0;
        auto itemsPage = api->fetchItems(baseUrl, token, userId, query);
        const PagedResult<MediaItem> page = co_await std::move(itemsPage);
        co_return page.totalRecordCount;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// A key built without a server id is the bare prefix, such as "serverHomeCache_v1:", so one entry
// for each kind of cache matches the keys of all servers.
ServerContent::ServerContent(AppState &state, SettingsStore &store) : m_state(state), m_store(store)
{
    // Copies of what the server gives, rewritten on every visit to the home: a disk that will
    // not take them costs only a slower next start, which is no news for the user.
    for (const QString &cache : {librariesCacheKey({}), homeCacheKey({}), continueWatchingCacheKey({})})
        m_store.addQuietKeyPrefix(cache);
}

ServerContent::~ServerContent() = default;

// Reuses the held client while the key and the HTTP configuration generation both match, and
// otherwise replaces it. Token and user id are not part of the key, because they are passed with
// each request. Callers hold the returned pointer themselves, so a replacement does not end a
// client that is still in use.
std::shared_ptr<EmbyApi> ServerContent::contentApi(const ActiveCredentials &credentials)
{
    // The line breaks keep the parts apart, so that "a" with "bc" and "ab" with "c" do not join
    // into the same key.
    const QString key = credentials.baseUrl + u'\n' + credentials.apiPrefix + u'\n'
        + QString::number(int(credentials.serverType)) + u'\n' + m_state.deviceId();
    const quint64 generation = TavimoHttpClientFactory::configGeneration();
    if (!m_contentApi.api || m_contentApi.key != key || m_contentApi.configGeneration != generation)
        m_contentApi = {key, generation,
                        m_state.makeEmbyApi(credentials.baseUrl, credentials.apiPrefix, credentials.serverType)};
    return m_contentApi.api;
}

// Leaves the running home load and the statistics to resetPerServerCaches. A continue-watching
// fetch still under way learns from stillCurrent that its server was left, and then does not store
// its list.
void ServerContent::dropPerServerContent()
{
    m_itemsCache.clear();
    m_itemTotals.clear();
    m_homeSections.clear();
    m_continueWatching.reset();
    m_continueWatchingLoad.reset();
    // Its idle connections belong to the server being left; loads under way keep their own.
    m_contentApi = {};
}

// With the handles gone, the next call starts a load for the new server instead of joining one
// begun for the old. The old loads check the server themselves before they store anything.
void ServerContent::resetPerServerCaches()
{
    m_homeLoad.reset();
    m_mediaStats.reset();
    m_mediaStatsLoad.reset();
}

// Without a text the key is removed, so an emptied list does not come back from the store at the
// next start.
void ServerContent::writeCache(const QString &key, const std::optional<QString> &text)
{
    const bool ok = text ? m_store.setString(key, *text) : m_store.remove(key);
    if (!ok)
        AppDiagnosticsLogger::instance().warn(contentLogCategory, u"Server cache not written", {{QStringLiteral("key"), key}});
}

// ---- Items

QCoro::Task<> ServerContent::loadItems(QString parentId, QString includeItemTypes, int limit, int startIndex,
                                       QString sortBy, QString sortOrder, QStringList genres, QList<int> years,
                                       std::optional<double> minCommunityRating, std::optional<bool> isPlayed,
                                       std::optional<bool> isFavorite, QStringList seriesStatus)
{
    const std::optional<ActiveCredentials> credentials = m_state.activeCredentials();
    if (!credentials)
        throw AppError(QStringLiteral("No server selected"));
    auto api = contentApi(*credentials);
    EmbyItemsQuery query;
    query.includeItemTypes = includeItemTypes;
    query.limit = limit;
    query.parentId = parentId;
    query.startIndex = startIndex;
    query.recursive = true;
    query.excludeFolders = false;
    query.sortBy = sortBy;
    query.sortOrder = sortOrder;
    query.genres = genres;
    query.years = years;
    query.minCommunityRating = minCommunityRating;
    query.isPlayed = isPlayed;
    query.isFavorite = isFavorite;
    query.seriesStatus = seriesStatus;
    // Pages start this without waiting and may be gone, with their state, before it answers.
    const QPointer<ServerContent> self(this);
    // The request and the check after it use the same copy of the credentials, so the answer is
    // judged against the server it was asked from.
    auto itemsPage = api->fetchItems(credentials->baseUrl, credentials->token, credentials->userId, query);
    const PagedResult<MediaItem> page = co_await std::move(itemsPage);
    // The pointer is tested first, because m_state is reached through this object and must not be
    // read once it is gone.
    if (!self || !m_state.stillCurrent(*credentials))
        co_return; // answered for a server that is no longer active
    // Lists are kept by parent id alone, so a first page loaded with another filter or sort order
    // replaces the list held for that parent.
    QList<MediaItem> &cached = m_itemsCache[parentId];
    // A page from index 0 starts the list over, later pages are appended. With 50 items of 250 the
    // list reserves 250 places at once; a claimed total of 3,000,000 reserves only 100,000.
    if (startIndex == 0) {
        cached.clear();
        cached.reserve(std::max(page.items.size(), itemListCapacity(page.totalRecordCount)));
    }
    cached.append(page.items);
    m_itemTotals.insert(parentId, page.totalRecordCount);
    m_state.notify();
}

// ---- Home sections

QCoro::Task<> ServerContent::loadHome(bool force)
{
    // A running load is joined even when force is set. The handle is copied because m_homeLoad may
    // be reset or replaced during the wait.
    if (m_homeLoad) {
        const SharedLoad<void> running = *m_homeLoad;
        co_await running.wait();
        co_return;
    }
    // Sections restored from the store count as loaded too, so once a cache has filled them only a
    // forced load asks the server again.
    if (!force && !m_homeSections.isEmpty())
        co_return;
    const QPointer<ServerContent> self(this); // entering a server starts this load without waiting
    const SharedLoad<void> load = SharedLoad<void>::start(loadHomeInternal(force));
    // Stored before the wait, so that calls arriving meanwhile find this load and join it.
    m_homeLoad = load;
    co_await load.wait();
    if (!self)
        co_return;
    // After a change of server m_homeLoad may already hold a newer load, which this one must not
    // clear.
    if (m_homeLoad && *m_homeLoad == load)
        m_homeLoad.reset();
}

// Asks for the libraries one after another and publishes each section as it arrives. The server is
// checked before and after each request, because it can change during any wait.
QCoro::Task<> ServerContent::loadHomeInternal(bool force)
{
    const QPointer<ServerContent> self(this);
    const std::optional<ActiveCredentials> credentials = m_state.activeCredentials();
    if (!credentials)
        co_return;
    auto api = contentApi(*credentials);
    // A copy, since the state's own list may be replaced while the loop waits for an answer.
    const QList<LibraryInfo> libraries = m_state.m_libraries;
    QSet<QString> current;
    for (const LibraryInfo &library : libraries)
        current.insert(library.id);
    // A forced load first drops the sections of libraries that no longer exist: with libraries 1
    // and 2 left, "lib_3" goes and "lib_1" stays until its new page arrives.
    if (force) {
        m_homeSections.removeIf([&current](const auto &entry) {
            return entry.key().startsWith(sectionPrefix) && !current.contains(entry.key().mid(sectionPrefix.size()));
        });
    }

    for (const LibraryInfo &library : libraries) {
        // A late answer must never land in another server's sections or home cache.
        if (!self || !m_state.stillCurrent(*credentials))
            co_return;
        try {
            const std::optional<ActiveCredentials> now = m_state.activeCredentials();
            if (!now)
                throw AppError(QStringLiteral("No server selected"));
            EmbyItemsQuery query;
            query.includeItemTypes = QStringLiteral("Series,Movie");
            query.limit = homeSectionLimit;
            query.parentId = library.id;
            query.recursive = true;
            query.excludeFolders = false;
            query.sortBy = QStringLiteral("DateCreated");
            auto request = api->fetchItems(now->baseUrl, now->token, now->userId, query);
            const PagedResult<MediaItem> page = co_await std::move(request);
            if (!self || !m_state.stillCurrent(*credentials))
                co_return;
            m_homeSections.insert(sectionPrefix + library.id, page.items);
            m_itemTotals.insert(library.id, page.totalRecordCount);
            // Notifying here shows each section as soon as it is loaded, without waiting for the
            // slower libraries.
            m_state.notify();
        } catch (...) {
            // One library's failure keeps its previous section; the next library follows.
        }
    }
    // The loop's own check does not cover a change during the last request that failed, and the
    // cache key below is taken from whichever server is active now.
    if (!self || !m_state.stillCurrent(*credentials))
        co_return;
    persistHomeCache();
    m_state.notify();
}

// ---- Stored caches

void ServerContent::persistLibrariesCache()
{
    if (!m_state.m_activeServerId)
        return;
    QList<OrderedJsonObject> array;
    for (const LibraryInfo &library : std::as_const(m_state.m_libraries))
        array.append(library.toJson());
    writeCache(librariesCacheKey(*m_state.m_activeServerId), OrderedJsonObject::compactArray(array));
}

// Writes an object with "sections", the item lists by section key, and "totals", the record counts
// by bare library id. restoreHomeFromCache reads the same shape, so the two must change together.
void ServerContent::persistHomeCache()
{
    if (!m_state.m_activeServerId)
        return;
    OrderedJsonObject sections;
    QJsonObject totals;
    for (auto it = m_homeSections.cbegin(); it != m_homeSections.cend(); ++it) {
        sections.insertJsonText(it.key(), itemsToJson(it.value()));
        if (!it.key().startsWith(sectionPrefix))
            continue;
        const QString libraryId = it.key().mid(sectionPrefix.size());
        // m_itemTotals also holds the totals of other parents opened through loadItems; only those
        // of libraries with a home section are stored.
        if (m_itemTotals.contains(libraryId))
            totals.insert(libraryId, m_itemTotals.value(libraryId));
    }
    OrderedJsonObject cache;
    cache.insert(QStringLiteral("sections"), sections);
    cache.insert(QStringLiteral("totals"), totals);
    writeCache(homeCacheKey(*m_state.m_activeServerId), cache.toCompactJson());
}

void ServerContent::persistContinueWatchingCache()
{
    if (!m_state.m_activeServerId)
        return;
    const QList<MediaItem> list = continueWatching();
    if (list.isEmpty()) {
        writeCache(continueWatchingCacheKey(*m_state.m_activeServerId), std::nullopt);
        return;
    }
    // At most the first 20 entries are stored; the list in memory keeps its full length.
    writeCache(continueWatchingCacheKey(*m_state.m_activeServerId), itemsToJson(list.mid(0, 20)));
}

// Fills the members without notifying. A part whose stored text is missing or unreadable is passed
// over and does not keep the others from being restored.
void ServerContent::restoreServerCaches(const QString &serverId)
{
    restoreLibrariesFromCache(serverId);
    restoreHomeFromCache(serverId);
    restoreContinueWatchingFromCache(serverId);
}

void ServerContent::restoreLibrariesFromCache(const QString &serverId)
{
    const QString text = m_store.getString(librariesCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    const std::optional<QJsonValue> decoded = state_text::decodeStoredJson(text);
    if (!decoded || !decoded->isArray())
        return;
    // Collected apart from the state's list, so that an entry that throws halfway leaves the
    // current libraries untouched.
    QList<LibraryInfo> kept;
    try {
        for (const QJsonValue &entry : decoded->toArray()) {
            if (!entry.isObject())
                continue;
            const LibraryInfo library = LibraryInfo::fromJson(entry.toObject());
            if (!trimText(library.id).isEmpty())
                kept.append(library);
        }
    } catch (const std::exception &) {
        return;
    }
    // A cache without one usable library does not wipe the list the state already has.
    if (!kept.isEmpty())
        m_state.m_libraries = kept;
}

void ServerContent::restoreHomeFromCache(const QString &serverId)
{
    const QString text = m_store.getString(homeCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    try {
        const std::optional<QJsonValue> decoded = state_text::decodeStoredJson(text);
        if (!decoded || !decoded->isObject())
            return;
        const QJsonObject cache = decoded->toObject();
        const QJsonValue sections = cache.value(QLatin1StringView("sections"));
        if (sections.isObject()) {
            const QJsonObject map = sections.toObject();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (!it.key().startsWith(sectionPrefix) || !it.value().isArray())
                    continue;
                QList<MediaItem> items;
                for (const QJsonValue &entry : it.value().toArray()) {
                    if (entry.isObject())
                        items.append(MediaItem::fromJson(entry.toObject()));
                }
                // Empty sections are left out. If no section is restored, m_homeSections stays
                // empty and an unforced loadHome still asks the server.
                if (!items.isEmpty())
                    m_homeSections.insert(it.key(), items);
            }
        }
        const QJsonValue totals = cache.value(QLatin1StringView("totals"));
        if (totals.isObject()) {
            const QJsonObject map = totals.toObject();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // JSON numbers are read as doubles, so a fraction is cut off: 41.9 becomes 41.
                // Values that are not numbers are skipped.
                if (it.value().isDouble())
                    m_itemTotals.insert(it.key(), qint64(std::trunc(it.value().toDouble())));
            }
        }
    } catch (const std::exception &) {
        // What was restored before the fault stays.
    }
}

void ServerContent::restoreContinueWatchingFromCache(const QString &serverId)
{
    const QString text = m_store.getString(continueWatchingCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    const std::optional<QJsonValue> decoded = state_text::decodeStoredJson(text);
    if (!decoded || !decoded->isArray())
        return;
    // Entries without an id are dropped, and the member is set only after the whole array was
    // read, so an error leaves it as it was.
    QList<MediaItem> items;
    try {
        for (const QJsonValue &entry : decoded->toArray()) {
            if (!entry.isObject())
                continue;
            MediaItem item = MediaItem::fromJson(entry.toObject());
            if (!trimText(item.id).isEmpty())
                items.append(item);
        }
    } catch (const std::exception &) {
        return;
    }
    if (!items.isEmpty())
        m_continueWatching = items;
}

// ---- Media statistics

QCoro::Task<MediaStats> ServerContent::loadMediaStats(bool forceRefresh)
{
    // A running load is joined even when a refresh is forced, so there is one set of count
    // requests at a time.
    if (m_mediaStatsLoad) {
        const SharedLoad<MediaStats> running = *m_mediaStatsLoad;
        MediaStats stats = co_await running.wait();
        co_return stats;
    }
    if (!forceRefresh && m_mediaStats) {
        MediaStats cached = *m_mediaStats;
        co_return cached;
    }
    const SharedLoad<MediaStats> load = SharedLoad<MediaStats>::start(runMediaStatsLoad(m_state.activeCredentials()));
    m_mediaStatsLoad = load;
    QPointer<ServerContent> self(this);
    // Stays empty when the load fails; the caller then gets a default MediaStats instead of an
    // error.
    std::optional<MediaStats> stats;
    try {
        stats = co_await load.wait();
    } catch (...) {
    }
    if (self && m_mediaStatsLoad && *m_mediaStatsLoad == load)
        m_mediaStatsLoad.reset();
    co_return stats.value_or(MediaStats{});
}

QCoro::Task<MediaStats> ServerContent::runMediaStatsLoad(std::optional<ActiveCredentials> credentials)
{
    // Noted before the first wait, so the comparison afterwards shows whether the active server
    // changed while the counts were loading.
    const quint64 generation = m_state.m_serverGeneration;
    // The answer may come after the state is gone (the app closing mid-load).
    QPointer<ServerContent> self(this);
    auto statsLoad = fetchMediaStats(credentials);
    const MediaStats stats = co_await std::move(statsLoad);
    // Numbers of a server that is no longer active are handed back but not kept.
    if (self && generation == m_state.m_serverGeneration)
        m_mediaStats = stats;
    co_return stats;
}

// Tries the server's single counts request first and falls back to three small item queries if it
// fails. After the first wait the body uses only its own copies and the client pointer, not this
// object, so it can finish after the object is gone.
QCoro::Task<MediaStats> ServerContent::fetchMediaStats(std::optional<ActiveCredentials> credentials)
{
    if (!credentials)
        co_return MediaStats{0, 0, 0};
    auto api = contentApi(*credentials);
    std::optional<ItemCounts> counts;
    try {
        auto countsLoad = api->fetchItemCounts(credentials->baseUrl, credentials->token, credentials->userId);
        counts = co_await std::move(countsLoad);
    } catch (...) {
    }
    if (counts)
        co_return MediaStats{counts->movieCount, counts->seriesCount, counts->episodeCount};

    // Started together, awaited in order.
    auto movies = quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Movie"));
    // QCoro tasks start running when they are created, so the three requests overlap and the whole
    // wait is about as long as the slowest. A type whose query failed is left without a count.
    auto series = quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Series"));
    auto episodes =
        quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Episode"));
    MediaStats stats;
    stats.movieCount = co_await std::move(movies);
    stats.seriesCount = co_await std::move(series);
    stats.episodeCount = co_await std::move(episodes);
    co_return stats;
}

} // namespace tavimo
