/*
 * Keeps a library's genre and year lists current through three background jobs: a filter reload, a
 * page-by-page year scan and a check of the item total and newest item. A changed library forces a
 * reload, and a reload whose key still holds may start the scan. Each job has a pending number,
 * nonzero while it runs, and remembers the key it began with; a result is dropped when server or
 * item types have changed since. Accepted results go to the members, are announced by changed()
 * and are merged into the stored cache.
 */
#include "app/pages/library/library_filter_lists.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "state/server_access.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tavimo {

LibraryFilterLists::LibraryFilterLists(AppState &appState, QString parentId, const LibraryItemsFilters &filters,
                                       Clock &clock, QObject *parent)
    : QObject(parent), m_appState(appState), m_parentId(std::move(parentId)), m_filters(filters), m_clock(clock)
{
    // The lists are the server's, copied to open the next visit sooner: a disk that will not
    // take them is no news for the user.
    m_appState.settingsStore().addQuietKeyPrefix(libraryGenresCachePrefix.toString());
}

qint64 LibraryFilterLists::nowMs() const
{
    return m_clock.nowMs();
}

// Names the entry in the settings store, while serverGenresKey tags the lists held in memory; both
// are built from the same server, library and item types.
QString LibraryFilterLists::genresCacheKey() const
{
    return libraryGenresCacheKey(m_appState.activeServerId(), m_parentId, libraryItemTypes(m_filters.seriesStatus));
}

// Worked out afresh on each call, with the filters read through a reference. Comparing it before
// and after a wait therefore shows whether the server or the item types changed meanwhile.
QString LibraryFilterLists::serverGenresKey() const
{
    return libraryServerGenresKey(m_appState.activeServerId(), m_parentId, libraryItemTypes(m_filters.seriesStatus));
}

bool LibraryFilterLists::isGenresCacheFresh() const
{
    return tavimo::isGenresCacheFresh(m_genresFetchedAtMs, m_availableYears.has_value(), nowMs());
}

bool LibraryFilterLists::isYearsCacheFresh() const
{
    return tavimo::isYearsCacheFresh(m_yearsFetchedAtMs, nowMs());
}

// A missing or undecodable entry leaves the current lists untouched.
void LibraryFilterLists::restoreCache()
{
    const auto text = m_appState.settingsStore().getString(genresCacheKey());
    if (!text)
        return;
    const auto cache = decodeLibraryGenresCache(*text);
    if (!cache)
        return;
    m_availableGenres = cache->genres;
    m_availableYears = cache->years;
    m_genresFetchedAtMs = cache->fetchedAt;
    m_yearsFetchedAtMs = cache->yearsFetchedAt;
    m_libraryTotal = cache->libraryTotal;
    m_libraryLatestItemId = cache->libraryLatestItemId;
    m_librarySignatureAtMs = cache->librarySignatureAt;
    // Marks the restored lists as belonging to the current key, so that maybeReloadServerGenres
    // can skip the fetch while they are fresh.
    m_loadedGenresKey = serverGenresKey();
    emit changed();
}

// Reads, merges and writes back, because the jobs fill in different fields: the year scan sets
// only the years and their time, the library check only its three signature fields.
void LibraryFilterLists::persistGenresCache(const LibraryGenresCache &update)
{
    SettingsStore &store = m_appState.settingsStore();
    const QString key = genresCacheKey();
    store.setString(key, mergeLibraryGenresCache(store.getString(key).value_or(QString()), update));
}

// `force` bypasses the freshness test but not a running load.
void LibraryFilterLists::maybeReloadServerGenres(bool force)
{
    std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    if (!access)
        return;
    const QString key = serverGenresKey();
    if (!force && key == m_loadedGenresKey && (m_availableGenres || m_availableYears) && isGenresCacheFresh())
        return;
    if (m_pendingGenresLoad) {
        // A single flag, so several requests during one load end in one further reload.
        m_genresReloadQueued = true;
        return;
    }
    m_genresLoading = true;
    emit changed();
    // The counter is shared by the three jobs and incremented before use, so 0 can stand for idle.
    // The number must be set before the start, since the coroutine reads it in its first line.
    m_pendingGenresLoad = ++m_operationCounter;
    startGuarded(runGenresReload(std::move(*access), key));
}

QCoro::Task<> LibraryFilterLists::runGenresReload(ServerAccess access, QString key)
{
    const quint64 id = m_pendingGenresLoad;
    QPointer<LibraryFilterLists> self(this);
    std::optional<LibraryFilterOptions> result;
    try {
        QCoro::Task<LibraryFilterOptions> fetching =
            access.adapter->fetchAvailableFilters(access.session, libraryItemTypes(m_filters.seriesStatus), m_parentId);
        result = co_await std::move(fetching);
    } catch (const std::exception &) {
        // Not shown: the spinner goes and the scan still runs.
    }
    // The object may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self)
        co_return;
    if (serverGenresKey() == key) {
        if (result) {
            const qint64 now = nowMs();
            const QList<int> &y = result->years;
            // Years sent by the server replace the old ones and are stamped now. If it sends none
            // under the same key, a known list such as 2021, 2020 stays with its old time; under a
            // new key the empty list is taken and left without a time.
            const bool takeNew = !y.isEmpty() || key != m_loadedGenresKey || !m_availableYears;
            const std::optional<QList<int>> keptYears = takeNew ? std::optional(y) : m_availableYears;
            std::optional<qint64> yearsAt;
            if (!y.isEmpty())
                yearsAt = now;
            else if (key == m_loadedGenresKey)
                yearsAt = m_yearsFetchedAtMs;
            m_availableGenres = result->genres;
            m_availableYears = keptYears;
            m_yearsFetchedAtMs = yearsAt;
            m_genresFetchedAtMs = now;
            m_loadedGenresKey = key;
            // Cleared before the signal, so listeners see the new lists and the end of loading
            // together.
            m_genresLoading = false;
            emit changed();
            LibraryGenresCache update;
            update.genres = result->genres;
            update.years = keptYears;
            update.fetchedAt = now;
            update.yearsFetchedAt = yearsAt;
            update.libraryTotal = m_libraryTotal;
            update.libraryLatestItemId = m_libraryLatestItemId;
            update.librarySignatureAt = m_librarySignatureAtMs;
            persistGenresCache(update);
        } else {
            m_genresLoading = false;
            emit changed();
        }
        // Reached after a failed fetch too, so the years can still come from the items.
        maybeScanYearsFromServer(key);
    }
    // Has to be cleared before the queued reload below, which would otherwise find a load pending
    // and only queue itself again.
    if (m_pendingGenresLoad == id)
        m_pendingGenresLoad = 0;
    // Still set only when the key changed during the fetch and the result was dropped.
    if (m_genresLoading) {
        m_genresLoading = false;
        emit changed();
    }
    if (m_genresReloadQueued) {
        m_genresReloadQueued = false;
        maybeReloadServerGenres(true);
    }
    emit backgroundWorkEnded();
}

// Does nothing for an outdated key, for years that are still fresh or while another scan runs.
void LibraryFilterLists::maybeScanYearsFromServer(const QString &key)
{
    if (key != serverGenresKey() || (m_availableYears && isYearsCacheFresh()) || m_pendingYearsScan)
        return;
    std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    if (!access)
        return;
    m_yearsScanning = true;
    emit changed();
    m_pendingYearsScan = ++m_operationCounter;
    startGuarded(runYearsScan(std::move(*access), key));
}

QCoro::Task<> LibraryFilterLists::runYearsScan(ServerAccess access, QString key)
{
    const quint64 id = m_pendingYearsScan;
    QPointer<LibraryFilterLists> self(this);
    QSet<int> years;
    // Only the last page's ids: enough to see a server send the same page again, without
    // holding an id for every item of a large library.
    QSet<QString> lastPageIds;
    int start = 0;
    bool complete = false;
    try {
        while (true) {
            // Checked before each page, so a change of server or item types stops the scan early;
            // `complete` stays false and the years gathered are discarded.
            if (!self || serverGenresKey() != key)
                break;
            FetchItemsOptions options;
            options.excludeFolders = true;
            options.fields = u"ProductionYear,PremiereDate"_qs;
            options.parentId = m_parentId;
            options.startIndex = start;
            QCoro::Task<PagedResult<MediaItem>> fetching = access.adapter->fetchItems(
                access.session, libraryItemTypes(m_filters.seriesStatus), scanPageSize, options);
            const PagedResult<MediaItem> page = co_await std::move(fetching);
            if (!self)
                break;
            bool brought = false;
            QSet<QString> pageIds;
            pageIds.reserve(page.items.size());
            for (const MediaItem &item : page.items) {
                // A production year of at least 1 wins; otherwise itemYear is asked, and an item
                // for which it gives nothing adds no year.
                if (item.productionYear && *item.productionYear >= 1)
                    years.insert(int(*item.productionYear));
                else if (const auto y = itemYear(item))
                    years.insert(*y);
                // An item without an id counts as new, because it cannot be recognised as a
                // repeat.
                if (item.id.isEmpty() || !lastPageIds.contains(item.id))
                    brought = true;
                pageIds.insert(item.id);
            }
            lastPageIds = std::move(pageIds);
            if (page.items.isEmpty()) {
                complete = true;
                break;
            }
            // Advances by what actually arrived, not by scanPageSize: a server that sends only 200
            // items per page is asked for 0, 200, 400 and so on, without gaps.
            start += int(page.items.size());
            // A server that ignores the start index sends the same items again; without this the
            // scan would never end.
            if (!brought) {
                complete = true;
                break;
            }
            // A total of 0 is taken as unknown, and the scan goes on until an empty or repeated
            // page. With a total of 1200 and pages of 500, start runs 500, 1000, 1200 and the
            // third page is the last.
            if (!(page.totalRecordCount == 0 || start < page.totalRecordCount)) {
                complete = true;
                break;
            }
        }
    } catch (const std::exception &) {
        // A failure on any page drops the whole scan, so a partial list never replaces the known
        // years.
        complete = false;
    }
    if (!self)
        co_return;
    if (complete && serverGenresKey() == key) {
        QList<int> list(years.begin(), years.end());
        // Newest year first.
        std::sort(list.begin(), list.end(), std::greater<int>());
        const qint64 now = nowMs();
        m_availableYears = list;
        m_yearsFetchedAtMs = now;
        m_loadedGenresKey = key;
        emit changed();
        LibraryGenresCache update;
        update.years = list;
        update.yearsFetchedAt = now;
        persistGenresCache(update);
    }
    if (m_pendingYearsScan == id)
        m_pendingYearsScan = 0;
    // Cleared whatever the outcome, including a scan stopped by a changed key.
    m_yearsScanning = false;
    emit changed();
    emit backgroundWorkEnded();
}

// A call during a running check is dropped, not queued.
void LibraryFilterLists::checkLibraryChangedAndMaybeReloadGenres()
{
    if (m_pendingLibraryCheck)
        return;
    std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    if (!access)
        return;
    m_pendingLibraryCheck = ++m_operationCounter;
    startGuarded(runLibraryCheck(std::move(*access), serverGenresKey()));
}

QCoro::Task<> LibraryFilterLists::runLibraryCheck(ServerAccess access, QString key)
{
    const quint64 id = m_pendingLibraryCheck;
    // The old signature is copied before the wait and compared with the answer afterwards.
    const std::optional<qint64> previousTotal = m_libraryTotal;
    const std::optional<QString> previousLatest = m_libraryLatestItemId;
    QPointer<LibraryFilterLists> self(this);
    std::optional<PagedResult<MediaItem>> page;
    try {
        FetchItemsOptions options;
        options.excludeFolders = false;
        options.parentId = m_parentId;
        // Sorted newest first with a page size of 1, so one small request yields both the total
        // and the latest id.
        options.sortBy = u"DateCreated"_qs;
        options.sortOrder = u"Descending"_qs;
        QCoro::Task<PagedResult<MediaItem>> fetching =
            access.adapter->fetchItems(access.session, libraryItemTypes(m_filters.seriesStatus), 1, options);
        page = co_await std::move(fetching);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // Cleared before changed() is emitted, so libraryCheckRunning() already reads false for its
    // listeners.
    if (m_pendingLibraryCheck == id)
        m_pendingLibraryCheck = 0;
    if (page && serverGenresKey() == key) {
        const qint64 total = page->totalRecordCount;
        const QString latest = page->items.isEmpty() ? QString() : page->items.first().id;
        // Without earlier values the first check only records them. Going from 120 to 121 items
        // counts as a change, and so does one item removed and a newer one added: the total stays
        // 120, but the latest id differs.
        const bool libraryChanged =
            (previousTotal && *previousTotal != total) || (previousLatest && *previousLatest != latest);
        m_libraryTotal = total;
        m_libraryLatestItemId = latest;
        m_librarySignatureAtMs = nowMs();
        emit changed();
        LibraryGenresCache update;
        update.libraryTotal = m_libraryTotal;
        update.libraryLatestItemId = m_libraryLatestItemId;
        update.librarySignatureAt = m_librarySignatureAtMs;
        persistGenresCache(update);
        // Forced, because lists that are still fresh by age would otherwise be kept despite the
        // change.
        if (libraryChanged)
            maybeReloadServerGenres(true);
    }
    emit backgroundWorkEnded();
}

} // namespace tavimo
