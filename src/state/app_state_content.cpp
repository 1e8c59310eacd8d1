// Content of the active server: item pages, home sections, their per-server stored caches,
// media statistics and the per-series playback overrides.
#include "state/app_state.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/ordered_json_object.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "server_api/services/emby_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <cmath>

namespace tavimo {

namespace {

// Fetches item pages, home sections and media counts for the active server, keeps them in memory,
// and saves part of them as JSON in the settings store under keys made per server. Network loads
// take the credentials or the server generation before they wait and compare them afterwards, so a
// late answer is not kept for another server. Home and statistics loads are shared: a caller
// arriving during a load waits for that one. The restore methods fill the same members from the
// store without a request. Series playback choices live in a map by server and series, and the
// whole map is rewritten after a change.
constexpr QStringView contentLogCategory = u"servers";
// A home section's key is this prefix plus the library id: library 42 has the section "lib_42",
// and cutting off the prefix gives back "42", the key of its total in m_itemTotals.
constexpr QStringView sectionPrefix = u"lib_";

// None means the text did not parse. Otherwise the result is an array or an object, and callers
// must check which, because valid JSON can still have the wrong shape.
std::optional<QJsonValue> decodeStored(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Compact JSON text of the items, each with its keys in the written order.
QString itemsToJson(const QList<MediaItem> &items)
{
    QList<OrderedJsonObject> out;
    out.reserve(items.size());
    for (const MediaItem &item : items)
        out.append(item.toJson());
    return OrderedJsonObject::compactArray(out);
}

// Asks for a single item, because only the page's total is of interest. A failure becomes none
// instead of an exception, so one failed count does not spoil the others. The arguments are taken
// by value, so the coroutine owns them while it waits.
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

// Text is written under the key, and none removes the key. A refused write is only logged, because
// a cache can be fetched again and the load that filled it should not fail for it.
void AppState::writeCache(const QString &key, const std::optional<QString> &text)
{
    const bool ok = text ? m_store.setString(key, *text) : m_store.remove(key);
    if (!ok)
        AppDiagnosticsLogger::instance().warn(contentLogCategory, u"Server cache not written", {{QStringLiteral("key"), key}});
}

// ---- Items

QCoro::Task<> AppState::loadItems(QString parentId, QString includeItemTypes, int limit, int startIndex,
                                  QString sortBy, QString sortOrder, QStringList genres, QList<int> years,
                                  std::optional<double> minCommunityRating, std::optional<bool> isPlayed,
                                  std::optional<bool> isFavorite, QStringList seriesStatus)
{
    // The credentials are copied here and serve twice: for the request, and after the wait to tell
    // whether the answer still belongs to the active server.
    const std::optional<ActiveCredentials> credentials = activeCredentials();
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
    const QPointer<AppState> self(this);
    auto itemsPage = api->fetchItems(credentials->baseUrl, credentials->token, credentials->userId, query);
    const PagedResult<MediaItem> page = co_await std::move(itemsPage);
    // The self check must come first, since stillCurrent() reads members of a state that may be
    // gone.
    if (!self || !stillCurrent(*credentials))
        co_return; // answered for a server that is no longer active
    // The reference is taken after the wait; one taken earlier could dangle if the cache changed
    // in the meantime.
    QList<MediaItem> &cached = m_itemsCache[parentId];
    // Start index 0 begins the list anew, and any other index appends. Loading 0 and then 50 with
    // a limit of 50 gives up to 100 items. Pages must therefore be requested in order and once
    // each, as nothing here sorts or removes duplicates.
    if (startIndex == 0) {
        cached.clear();
        cached.reserve(std::max(page.items.size(), itemListCapacity(page.totalRecordCount)));
    }
    cached.append(page.items);
    m_itemTotals.insert(parentId, page.totalRecordCount);
    notify();
}

// ---- Home sections

QCoro::Task<> AppState::loadHome(bool force)
{
    // A load already running is shared even by a forced call, which then starts none of its own.
    // The handle is copied because the first caller resets m_homeLoad when the load ends.
    if (m_homeLoad) {
        const SharedLoad<void> running = *m_homeLoad;
        co_await running.wait();
        co_return;
    }
    // Sections already in memory, including those restored from the cache, are enough for a call
    // without force.
    if (!force && !m_homeSections.isEmpty())
        co_return;
    const QPointer<AppState> self(this); // entering a server starts this load without waiting
    const SharedLoad<void> load = SharedLoad<void>::start(loadHomeInternal(force));
    m_homeLoad = load;
    co_await load.wait();
    if (!self)
        co_return;
    // Clears the field only if it still holds this load, so that a newer load stored during the
    // wait is not forgotten.
    if (m_homeLoad && *m_homeLoad == load)
        m_homeLoad.reset();
}

QCoro::Task<> AppState::loadHomeInternal(bool force)
{
    const QPointer<AppState> self(this);
    const std::optional<ActiveCredentials> credentials = activeCredentials();
    // Without a usable server this ends quietly, whereas loadItems() throws.
    if (!credentials)
        co_return;
    auto api = contentApi(*credentials);
    // The loop waits between libraries, and m_libraries may be replaced meanwhile. Iterating a
    // copy keeps the loop valid.
    const QList<LibraryInfo> libraries = m_libraries;
    QSet<QString> current;
    for (const LibraryInfo &library : libraries)
        current.insert(library.id);
    // A forced load drops the sections of libraries that are gone: with libraries 3 and 5, "lib_7"
    // is removed. Keys without the prefix stay.
    if (force) {
        m_homeSections.removeIf([&current](const auto &entry) {
            return entry.key().startsWith(sectionPrefix) && !current.contains(entry.key().mid(sectionPrefix.size()));
        });
    }

    for (const LibraryInfo &library : libraries) {
        // A late answer must never land in another server's sections or home cache.
        if (!self || !stillCurrent(*credentials))
            co_return;
        try {
            // Read again for each library, so each request carries the values of this moment.
            const std::optional<ActiveCredentials> now = activeCredentials();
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
            if (!self || !stillCurrent(*credentials))
                co_return;
            // Each library is published as soon as it arrives, so the home view fills step by step
            // instead of waiting for the slowest one.
            m_homeSections.insert(sectionPrefix + library.id, page.items);
            m_itemTotals.insert(library.id, page.totalRecordCount);
            notify();
        } catch (...) {
            // One library's failure keeps its previous section; the next library follows.
        }
    }
    if (!self || !stillCurrent(*credentials))
        co_return;
    // Written once after the loop, and also when some libraries failed; their previous sections
    // are then saved again with the new ones.
    persistHomeCache();
    notify();
}

// ---- Stored caches

void AppState::persistLibrariesCache()
{
    if (!m_activeServerId)
        return;
    QList<OrderedJsonObject> array;
    for (const LibraryInfo &library : std::as_const(m_libraries))
        array.append(library.toJson());
    writeCache(librariesCacheKey(*m_activeServerId), OrderedJsonObject::compactArray(array));
}

// Writes an object with two parts: "sections", the item lists by section key, and "totals", the
// item counts by bare library id. A library without a known total is left out of "totals".
void AppState::persistHomeCache()
{
    if (!m_activeServerId)
        return;
    OrderedJsonObject sections;
    QJsonObject totals;
    for (auto it = m_homeSections.cbegin(); it != m_homeSections.cend(); ++it) {
        // The list goes in as finished JSON text, which keeps the key order that itemsToJson()
        // wrote.
        sections.insertJsonText(it.key(), itemsToJson(it.value()));
        if (!it.key().startsWith(sectionPrefix))
            continue;
        const QString libraryId = it.key().mid(sectionPrefix.size());
        if (m_itemTotals.contains(libraryId))
            totals.insert(libraryId, m_itemTotals.value(libraryId));
    }
    OrderedJsonObject cache;
    cache.insert(QStringLiteral("sections"), sections);
    cache.insert(QStringLiteral("totals"), totals);
    writeCache(homeCacheKey(*m_activeServerId), cache.toCompactJson());
}

void AppState::persistContinueWatchingCache()
{
    if (!m_activeServerId)
        return;
    const QList<MediaItem> list = continueWatching();
    // An empty list removes the entry, so that the next restore does not bring back items that are
    // no longer there.
    if (list.isEmpty()) {
        writeCache(continueWatchingCacheKey(*m_activeServerId), std::nullopt);
        return;
    }
    // At most the first 20 items are saved: 25 become 20, and 3 stay 3.
    writeCache(continueWatchingCacheKey(*m_activeServerId), itemsToJson(list.mid(0, 20)));
}

// A missing or unreadable cache leaves its member untouched, and home entries are merged into the
// maps. Content of a previous server must therefore be dropped before this runs.
void AppState::restoreServerCaches(const QString &serverId)
{
    restoreLibrariesFromCache(serverId);
    restoreHomeFromCache(serverId);
    restoreContinueWatchingFromCache(serverId);
}

void AppState::restoreLibrariesFromCache(const QString &serverId)
{
    const QString text = m_store.getString(librariesCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    const std::optional<QJsonValue> decoded = decodeStored(text);
    if (!decoded || !decoded->isArray())
        return;
    // The list is built aside, so an exception halfway leaves m_libraries as it was.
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
    // An empty result does not replace libraries that are already in memory.
    if (!kept.isEmpty())
        m_libraries = kept;
}

void AppState::restoreHomeFromCache(const QString &serverId)
{
    const QString text = m_store.getString(homeCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    try {
        const std::optional<QJsonValue> decoded = decodeStored(text);
        if (!decoded || !decoded->isObject())
            return;
        const QJsonObject cache = decoded->toObject();
        const QJsonValue sections = cache.value(QLatin1StringView("sections"));
        if (sections.isObject()) {
            const QJsonObject map = sections.toObject();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // Only library sections are restored; a key without the prefix, or a value that is
                // not an array, is skipped and the rest is still read.
                if (!it.key().startsWith(sectionPrefix) || !it.value().isArray())
                    continue;
                QList<MediaItem> items;
                for (const QJsonValue &entry : it.value().toArray()) {
                    if (entry.isObject())
                        items.append(MediaItem::fromJson(entry.toObject()));
                }
                if (!items.isEmpty())
                    m_homeSections.insert(it.key(), items);
            }
        }
        const QJsonValue totals = cache.value(QLatin1StringView("totals"));
        if (totals.isObject()) {
            const QJsonObject map = totals.toObject();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // JSON numbers arrive as doubles, and the fraction is cut off: 12.7 becomes 12.
                // Values of other types are skipped.
                if (it.value().isDouble())
                    m_itemTotals.insert(it.key(), qint64(std::trunc(it.value().toDouble())));
            }
        }
    } catch (const std::exception &) {
        // What was restored before the fault stays.
    }
}

void AppState::restoreContinueWatchingFromCache(const QString &serverId)
{
    const QString text = m_store.getString(continueWatchingCacheKey(serverId)).value_or(QString());
    if (trimText(text).isEmpty())
        return;
    const std::optional<QJsonValue> decoded = decodeStored(text);
    if (!decoded || !decoded->isArray())
        return;
    QList<MediaItem> items;
    try {
        for (const QJsonValue &entry : decoded->toArray()) {
            if (!entry.isObject())
                continue;
            MediaItem item = MediaItem::fromJson(entry.toObject());
            // Items with a blank id are left out; the others keep their saved order.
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

QCoro::Task<MediaStats> AppState::loadMediaStats(bool forceRefresh)
{
    // Joining comes before the cache check, so a call made during a refresh gets the new numbers
    // rather than the old ones.
    if (m_mediaStatsLoad) {
        const SharedLoad<MediaStats> running = *m_mediaStatsLoad;
        MediaStats stats = co_await running.wait();
        co_return stats;
    }
    if (!forceRefresh && m_mediaStats) {
        MediaStats cached = *m_mediaStats;
        co_return cached;
    }
    // The credentials are read at this moment and travel with the load, which does not look them
    // up again.
    const SharedLoad<MediaStats> load = SharedLoad<MediaStats>::start(runMediaStatsLoad(activeCredentials()));
    m_mediaStatsLoad = load;
    QPointer<AppState> self(this);
    std::optional<MediaStats> stats;
    try {
        // A failure is swallowed here, and the caller receives a default MediaStats.
        stats = co_await load.wait();
    } catch (...) {
    }
    // The state may have gone during the wait, and the field may hold a newer load; only this
    // load's own handle is cleared.
    if (self && m_mediaStatsLoad && *m_mediaStatsLoad == load)
        m_mediaStatsLoad.reset();
    co_return stats.value_or(MediaStats{});
}

QCoro::Task<MediaStats> AppState::runMediaStatsLoad(std::optional<ActiveCredentials> credentials)
{
    // Taken before the first wait. If the generation goes from 4 to 5 while the request runs, the
    // numbers are returned to the caller but m_mediaStats stays unchanged.
    const quint64 generation = m_serverGeneration;
    // The answer may come after the state is gone (the app closing mid-load).
    QPointer<AppState> self(this);
    auto statsLoad = fetchMediaStats(credentials);
    const MediaStats stats = co_await std::move(statsLoad);
    // Numbers of a server that is no longer active are handed back but not kept.
    if (self && generation == m_serverGeneration)
        m_mediaStats = stats;
    co_return stats;
}

QCoro::Task<MediaStats> AppState::fetchMediaStats(std::optional<ActiveCredentials> credentials)
{
    // Without a server the counts are real zeros, unlike the missing values that failed requests
    // leave below.
    if (!credentials)
        co_return MediaStats{0, 0, 0};
    // The API object is made before the first wait. After that the coroutine uses only its own
    // copies and a free function, so it can finish even when the state is gone.
    auto api = contentApi(*credentials);
    std::optional<ItemCounts> counts;
    // One request for all the counts is tried first. An exception leaves counts empty and leads to
    // the three separate requests below.
    try {
        auto countsLoad = api->fetchItemCounts(credentials->baseUrl, credentials->token, credentials->userId);
        counts = co_await std::move(countsLoad);
    } catch (...) {
    }
    if (counts)
        co_return MediaStats{counts->movieCount, counts->seriesCount, counts->episodeCount};

    // Started together, awaited in order.
    auto movies = quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Movie"));
    // QCoro tasks begin to run when they are called, so this request is under way before the movie
    // count is awaited.
    auto series = quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Series"));
    auto episodes =
        quickTotal(api, credentials->baseUrl, credentials->token, credentials->userId, QStringLiteral("Episode"));
    MediaStats stats;
    stats.movieCount = co_await std::move(movies);
    stats.seriesCount = co_await std::move(series);
    stats.episodeCount = co_await std::move(episodes);
    co_return stats;
}

// ---- Series playback overrides

QCoro::Task<> AppState::loadSeriesPlaybackOverrides()
{
    // Cleared before reading, so missing, blank or unreadable text leaves no overrides instead of
    // the earlier ones.
    m_seriesPlaybackOverrides.clear();
    const QString text = m_store.getString(seriesPlaybackOverridesKey).value_or(QString());
    if (trimText(text).isEmpty())
        co_return;
    const std::optional<QJsonValue> decoded = decodeStored(text);
    if (!decoded || !decoded->isObject())
        co_return;
    const QJsonObject servers = decoded->toObject();
    for (auto server = servers.begin(); server != servers.end(); ++server) {
        // A malformed entry ends the reading; what was read before it stays.
        if (!server.value().isObject())
            co_return;
        const QString serverId = trimText(server.key());
        const QJsonObject series = server.value().toObject();
        QMap<QString, SeriesPlaybackOverride> overrides;
        // The server's choices are gathered in a local map, which enters the member only when it
        // has entries and the server id is not blank.
        for (auto entry = series.begin(); entry != series.end(); ++entry) {
            if (!entry.value().isObject()) {
                // Entries of this server read before the malformed one are kept, just like the
                // servers read before it.
                if (!serverId.isEmpty() && !overrides.isEmpty())
                    m_seriesPlaybackOverrides.insert(serverId, overrides);
                co_return;
            }
            const QString seriesId = trimText(entry.key());
            const SeriesPlaybackOverride value = SeriesPlaybackOverride::fromJson(entry.value().toObject());
            // Blank series ids and empty overrides are dropped, so the map holds only entries that
            // say something.
            if (!seriesId.isEmpty() && !value.isEmpty())
                overrides.insert(seriesId, value);
        }
        if (!serverId.isEmpty() && !overrides.isEmpty())
            m_seriesPlaybackOverrides.insert(serverId, overrides);
    }
}

// Rewrites the whole map, or removes the key when no choice is left. A refused write throws,
// unlike in writeCache(), because these are the user's choices and cannot be fetched again.
void AppState::persistSeriesPlaybackOverrides()
{
    bool ok = true;
    if (m_seriesPlaybackOverrides.isEmpty()) {
        ok = m_store.remove(seriesPlaybackOverridesKey);
    } else {
        OrderedJsonObject servers;
        for (auto server = m_seriesPlaybackOverrides.cbegin(); server != m_seriesPlaybackOverrides.cend(); ++server) {
            OrderedJsonObject series;
            for (auto entry = server->cbegin(); entry != server->cend(); ++entry)
                series.insert(entry.key(), entry->toJson());
            servers.insert(server.key(), series);
        }
        ok = m_store.setString(seriesPlaybackOverridesKey, servers.toCompactJson());
    }
    if (!ok)
        throw AppError(m_stored.notSavedText(seriesPlaybackOverridesKey));
}

// Both ids are trimmed before the lookup, matching the trimmed keys made on loading. The result is
// a copy, so changing it does not alter the stored choice.
std::optional<SeriesPlaybackOverride> AppState::seriesPlaybackOverride(const QString &serverId,
                                                                       const QString &seriesId) const
{
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        return std::nullopt;
    const auto byServer = m_seriesPlaybackOverrides.constFind(server);
    if (byServer == m_seriesPlaybackOverrides.cend())
        return std::nullopt;
    const auto entry = byServer->constFind(series);
    return entry == byServer->cend() ? std::nullopt : std::optional<SeriesPlaybackOverride>(*entry);
}

std::optional<int> AppState::seriesMediaSourceIndex(const QString &serverId, const QString &seriesId) const
{
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    // None covers two cases: the series has no override, or it has one that does not set this
    // value.
    return value ? value->mediaSourceIndex : std::nullopt;
}

std::optional<int> AppState::seriesAudioStreamIndex(const QString &serverId, const QString &seriesId) const
{
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    return value ? value->audioStreamIndex : std::nullopt;
}

std::optional<int> AppState::seriesSubtitleStreamIndex(const QString &serverId, const QString &seriesId) const
{
    const auto value = seriesPlaybackOverride(serverId, seriesId);
    return value ? value->subtitleStreamIndex : std::nullopt;
}

QCoro::Task<> AppState::setSeriesMediaSourceIndex(std::optional<int> index, QString serverId, QString seriesId)
{
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        co_return;
    // Starts from the current override, so the audio and subtitle choices survive a change of the
    // media source.
    SeriesPlaybackOverride next = seriesPlaybackOverride(server, series).value_or(SeriesPlaybackOverride{});
    // A negative index counts as no choice: 2 is kept, and -1 becomes none.
    next.mediaSourceIndex = index && *index >= 0 ? index : std::nullopt;
    auto overrideUpdate = setSeriesPlaybackOverride(server, series, next);
    co_await std::move(overrideUpdate);
}

QCoro::Task<> AppState::setSeriesAudioStreamIndex(std::optional<int> index, QString serverId, QString seriesId)
{
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        co_return;
    SeriesPlaybackOverride next = seriesPlaybackOverride(server, series).value_or(SeriesPlaybackOverride{});
    // The index is stored as given, negative values included; only none clears the choice.
    next.audioStreamIndex = index;
    auto overrideUpdate = setSeriesPlaybackOverride(server, series, next);
    co_await std::move(overrideUpdate);
}

QCoro::Task<> AppState::setSeriesSubtitleStreamIndex(std::optional<int> index, QString serverId, QString seriesId)
{
    const QString server = trimText(serverId);
    const QString series = trimText(seriesId);
    if (server.isEmpty() || series.isEmpty())
        co_return;
    SeriesPlaybackOverride next = seriesPlaybackOverride(server, series).value_or(SeriesPlaybackOverride{});
    next.subtitleStreamIndex = index;
    auto overrideUpdate = setSeriesPlaybackOverride(server, series, next);
    co_await std::move(overrideUpdate);
}

// Expects ids that are already trimmed, as the three setters above pass them: the lookup trims
// them, but the changes to the map use them as they are.
QCoro::Task<> AppState::setSeriesPlaybackOverride(QString serverId, QString seriesId, SeriesPlaybackOverride next)
{
    // A missing override compares equal to an empty one, so clearing a choice that was never made
    // causes neither a write nor a notification.
    if (seriesPlaybackOverride(serverId, seriesId).value_or(SeriesPlaybackOverride{}) == next)
        co_return;
    if (next.isEmpty()) {
        auto byServer = m_seriesPlaybackOverrides.find(serverId);
        if (byServer != m_seriesPlaybackOverrides.end()) {
            byServer->remove(seriesId);
            // The server's entry goes with its last series. Without this, the map would not count
            // as empty and its key would stay in the store.
            if (byServer->isEmpty())
                m_seriesPlaybackOverrides.erase(byServer);
        }
    } else {
        m_seriesPlaybackOverrides[serverId].insert(seriesId, next);
    }
    // The write comes before the notification; if it throws, the caller's task fails and notify()
    // is not reached.
    persistSeriesPlaybackOverrides();
    notify();
}

} // namespace tavimo
