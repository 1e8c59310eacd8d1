// The continue-watching list of the active server: loads, merges and played marks.
#include "state/server_content.h"

#include <QPointer>

#include "core/errors.h"
#include "core/sort_by_key.h"
#include "core/trim_text.h"
#include "server_api/services/emby_api.h"
#include "state/app_state.h"
#include "state/continue_watching_rules.h"

#include <QSet>

#include <algorithm>

namespace tavimo {

namespace {

// Builds the continue-watching list from the server's resume and next-up answers, merges it with
// the list in memory and adjusts that list when an item is marked played or unplayed.
// loadContinueWatching chooses between the held list, a running load and a new one, and
// runContinueWatchingFetch stores what was fetched. Both a new fetch and a mark raise
// m_continueWatchingGeneration, and a fetch with an outdated number returns its list without
// storing it. For an episode marked played, the following one is sought in the series' episodes
// first and in next-up second.
constexpr int nextUpLimit = 60;
constexpr int seriesNextUpLimit = 10;
constexpr int episodePageSize = 200;
// Compared with the start index after each page: 25 full pages reach 5000, which is not past the
// end, so a 26th is still read and at most 5200 items are fetched.
constexpr int episodePagingEnd = 5000;

// The type is compared trimmed and without regard to case, so "Episode" and "episode " both count.
bool isEpisode(const MediaItem &item) { return trimText(item.type).toLower() == u"episode"; }

QList<MediaItem> unplayed(const QList<MediaItem> &items)
{
    QList<MediaItem> out;
    for (const MediaItem &item : items) {
        if (!item.played)
            out.append(item);
    }
    return out;
}

} // namespace

// Without force a filled list is returned as it is, and an empty one joins a running load or
// starts one. With force a running load is joined unless forceNewRequest is set, which starts
// another beside it. Without credentials the held list is returned, whatever the flags.
QCoro::Task<QList<MediaItem>> ServerContent::loadContinueWatching(bool force, bool forceNewRequest)
{
    const QList<MediaItem> snapshot = continueWatching();
    const std::optional<ActiveCredentials> credentials = m_state.activeCredentials();
    if (!credentials)
        co_return snapshot;
    const bool joinRunning = force ? !forceNewRequest : snapshot.isEmpty();
    if (!force && !snapshot.isEmpty())
        co_return snapshot;
    if (joinRunning && m_continueWatchingLoad) {
        const SharedLoad<QList<MediaItem>> running = *m_continueWatchingLoad;
        QList<MediaItem> result = co_await running.wait();
        co_return result;
    }

    // Raising the number first means that an older fetch still running can no longer store its
    // result over this one.
    const quint64 generation = ++m_continueWatchingGeneration;
    const SharedLoad<QList<MediaItem>> load =
        SharedLoad<QList<MediaItem>>::start(runContinueWatchingFetch(generation, snapshot, *credentials));
    m_continueWatchingLoad = load;
    const QPointer<ServerContent> self(this); // the desktop home starts this load without waiting
    std::optional<QList<MediaItem>> result;
    std::exception_ptr failure;
    try {
        result = co_await load.wait();
    } catch (...) {
        // Kept instead of rethrown at once, so that the finished load is cleared from
        // m_continueWatchingLoad first; otherwise later calls would join a load that has already
        // failed.
        failure = std::current_exception();
    }
    // With the object gone nobody needs the error, so the caller gets the result or the earlier
    // list.
    if (!self)
        co_return result.value_or(snapshot);
    // A forced new request may have put its own load here meanwhile, and that one must stay
    // joinable.
    if (m_continueWatchingLoad && *m_continueWatchingLoad == load)
        m_continueWatchingLoad.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return *result;
}

// An error from the fetch passes through to the waiting callers before anything is stored, so the
// held list survives a failed refresh.
QCoro::Task<QList<MediaItem>> ServerContent::runContinueWatchingFetch(quint64 generation, QList<MediaItem> snapshot,
                                                                      ActiveCredentials credentials)
{
    const QPointer<ServerContent> self(this);
    auto fetch = fetchContinueWatching(credentials);
    QList<MediaItem> fetched = co_await std::move(fetch);
    if (!self)
        co_return fetched;
    // A newer fetch, a played mark or another server took over: hand back the raw list only.
    if (generation != m_continueWatchingGeneration || !m_state.stillCurrent(credentials))
        co_return fetched;
    // The merge uses the list as it was when the load began. That is still the right base here,
    // since a mark or newer fetch would have raised the generation and ended this one above.
    const QList<MediaItem> result = snapshot.isEmpty() ? fetched : mergeContinueWatching(snapshot, fetched);
    m_continueWatching = result;
    // Must follow the assignment, because it writes the list it reads back from the member.
    persistContinueWatchingCache();
    m_state.notify();
    co_return result;
}

// The resume request has to succeed, and its error reaches the caller. Next-up only adds to the
// list, so its failure is ignored and the resume entries are returned alone.
QCoro::Task<QList<MediaItem>> ServerContent::fetchContinueWatching(ActiveCredentials credentials)
{
    auto api = contentApi(credentials);
        auto inProgress = api->fetchContinueWatching(credentials.baseUrl, credentials.token, credentials.userId);
        const PagedResult<MediaItem> resume = co_await std::move(inProgress);
    QList<MediaItem> nextUp;
    try {
            auto nextUpPage = api->fetchNextUp(credentials.baseUrl, credentials.token, credentials.userId, nextUpLimit);
            const PagedResult<MediaItem> page = co_await std::move(nextUpPage);
        nextUp = unplayed(page.items);
    } catch (...) {
    }
    QList<MediaItem> result;
    // Resume entries go in first and so stand ahead of next-up, which is added only while the list
    // is below the limit.
    appendContinueWatchingEntries(result, unplayed(resume.items));
    if (result.size() < continueWatchingLimit)
        appendContinueWatchingEntries(result, nextUp);
    co_return result;
}

// Works on a copy of the list and stores it at the end. Unplayed puts the item back, a played
// episode gives way to the next one if there is one, and other played items are just removed.
QCoro::Task<> ServerContent::updateContinueWatchingAfterPlaybackMark(MediaItem item, bool played)
{
    const QPointer<ServerContent> self(this); // a page starts this without waiting and may go first
    // Raised before the first wait, so that a fetch begun before the mark cannot bring the old
    // state back.
    ++m_continueWatchingGeneration;
    const std::optional<ActiveCredentials> credentials = m_state.activeCredentials();
    QList<MediaItem> work = continueWatching();
    const auto matchesItem = [&item](const MediaItem &entry) { return isSameContinueWatchingEntry(entry, item); };
    const auto found = std::find_if(work.cbegin(), work.cend(), matchesItem);
    // The position is taken before anything is removed, so that the next episode can appear where
    // the marked one stood.
    const std::optional<qsizetype> index =
        found == work.cend() ? std::nullopt : std::optional<qsizetype>(found - work.cbegin());
    const QString itemId = trimText(item.id);

    if (!played) {
        // An entry already listed is replaced in its place with the newly marked data; an item not
        // listed goes to the front.
        if (index)
            work[*index] = item;
        else
            work.prepend(item);
    } else if (isEpisode(item)) {
        std::optional<MediaItem> next;
        if (credentials) {
            auto fromSeries = tryResolveNextEpisodeAfterLatestPlayedEpisode(*credentials, item, itemId);
            next = co_await std::move(fromSeries);
            if (!self)
                co_return;
            if (!next) {
                auto fromNextUp = tryResolveNextUpAfterEpisode(*credentials, item, itemId);
                next = co_await std::move(fromNextUp);
                if (!self)
                    co_return;
            }
        }
        if (next) {
            const QString nextId = trimText(next->id);
            // Removes the marked entry and also whatever already stands for the next episode, by
            // id or by the entry rule, so that the insertion below does not list it twice.
            work.removeIf([&](const MediaItem &entry) {
                const QString id = trimText(entry.id);
                return (!id.isEmpty() && !nextId.isEmpty() && id == nextId) || matchesItem(entry)
                    || isSameContinueWatchingEntry(entry, *next);
            });
            // The removals may have made the list shorter than the old position: if the marked
            // entry was at index 3 of 4, three remain and the next episode goes to the end. If the
            // marked item was not listed, it goes to the front.
            work.insert(index ? std::min(*index, work.size()) : 0, *next);
        } else {
            work.removeIf(matchesItem);
        }
    } else {
        work.removeIf(matchesItem);
    }

    // The mark was made on a server that is no longer active: its list is not this one.
    if (credentials && !m_state.stillCurrent(*credentials))
        co_return;
    m_continueWatching = normalizeContinueWatching(work);
    persistContinueWatchingCache();
    m_state.notify();
}

// Reads the series page by page, then drops repeated ids and sorts. An error on a page ends the
// whole read, so callers do not get a partial list.
QCoro::Task<QList<MediaItem>> ServerContent::fetchSeriesEpisodesForContinueWatching(ActiveCredentials credentials,
                                                                                    QString seriesId)
{
    const QString series = trimText(seriesId);
    if (series.isEmpty())
        co_return QList<MediaItem>{};
    auto api = contentApi(credentials);
    QList<MediaItem> collected;
    int startIndex = 0;
    while (true) {
        EmbyItemsQuery query;
        query.includeItemTypes = QStringLiteral("Episode");
        query.limit = episodePageSize;
        query.parentId = series;
        query.recursive = true;
        query.excludeFolders = true;
        query.startIndex = startIndex;
        query.sortBy = QStringLiteral("ParentIndexNumber,IndexNumber");
        query.sortOrder = QStringLiteral("Ascending");
        // UserData carries the played state in the Emby API, which the search for the next episode
        // depends on.
        query.fields = QStringLiteral("Overview,ParentId,SeriesId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,"
                                      "ImageTags,PrimaryImageTag,ThumbImageTag,ParentThumbImageTag,"
                                      "SeriesPrimaryImageTag,BackdropImageTags,UserData");
        auto request = api->fetchItems(credentials.baseUrl, credentials.token, credentials.userId, query);
        const PagedResult<MediaItem> page = co_await std::move(request);
        for (const MediaItem &episode : page.items) {
            if (!trimText(episode.id).isEmpty() && isEpisode(episode))
                collected.append(episode);
        }
        // Advances by what the server sent, not by what was kept, because the server's offset also
        // counts the items filtered out above.
        startIndex += int(page.items.size());
        // A short page or a reached total ends the loop. With 450 episodes the pages hold 200, 200
        // and 50, and the third ends it; with 400 the total is met after the second, which saves
        // an empty request.
        if (page.items.isEmpty() || page.items.size() < episodePageSize || startIndex >= page.totalRecordCount
            || collected.size() >= page.totalRecordCount || startIndex > episodePagingEnd)
            break;
    }
    QList<MediaItem> unique;
    QSet<QString> seen;
    for (const MediaItem &episode : std::as_const(collected)) {
        const QString id = trimText(episode.id);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        unique.append(episode);
    }
    // The caller takes the first episode that fits, so the order has to hold across all pages and
    // not rest on the server's sorting.
    sortByKey(unique, episodeOrderKey);
    co_return unique;
}

// Finds the furthest episode that is played or just marked and returns the first unplayed one
// after it. If episode 5 was already played and episode 2 is marked now, the answer is 6, not 3.
// No series id, a failed fetch or nothing left to play gives no value.
QCoro::Task<std::optional<MediaItem>> ServerContent::tryResolveNextEpisodeAfterLatestPlayedEpisode(
    ActiveCredentials credentials, MediaItem item, QString itemId)
{
    const QString seriesId = trimText(item.seriesId.value_or(QString()));
    if (seriesId.isEmpty())
        co_return std::nullopt;
    QList<MediaItem> episodes;
    try {
        auto seriesEpisodes = fetchSeriesEpisodesForContinueWatching(credentials, seriesId);
        episodes = co_await std::move(seriesEpisodes);
    } catch (...) {
        co_return std::nullopt;
    }
    // The marked episode counts as played whatever the server says, since its answer may not show
    // the mark yet.
    const auto isMarked = [&itemId](const MediaItem &e) { return trimText(e.id) == itemId; };
    std::optional<MediaItem> latest;
    for (const MediaItem &episode : std::as_const(episodes)) {
        if ((episode.played || isMarked(episode)) && (!latest || compareEpisodeOrder(episode, *latest) >= 0))
            latest = episode;
    }
    // If the list holds neither a played episode nor the marked one, the marked item itself sets
    // the position.
    const MediaItem reference = latest.value_or(item);
    for (const MediaItem &episode : std::as_const(episodes)) {
        if (compareEpisodeOrder(episode, reference) > 0 && !episode.played && !isMarked(episode))
            co_return episode;
    }
    co_return std::nullopt;
}

// Asks next-up for this series alone and then, if that fails or brings no match, the general
// next-up list. Errors in either request are treated as no match.
QCoro::Task<std::optional<MediaItem>> ServerContent::tryResolveNextUpAfterEpisode(ActiveCredentials credentials,
                                                                                  MediaItem item, QString itemId)
{
    const QString seriesId = trimText(item.seriesId.value_or(QString()));
    const QString seriesName = trimText(item.seriesName);
    if (seriesId.isEmpty() && seriesName.isEmpty())
        co_return std::nullopt;
    // Accepts unplayed entries of the same series other than the marked item. Series ids decide
    // when both sides have one; names are compared only when an id is missing, so two series of
    // the same name with different ids are kept apart.
    const auto matches = [&](const MediaItem &e) {
        const QString id = trimText(e.id);
        if (e.played || id.isEmpty() || id == itemId)
            return false;
        const QString entrySeries = trimText(e.seriesId.value_or(QString()));
        if (!seriesId.isEmpty() && !entrySeries.isEmpty())
            return entrySeries == seriesId;
        if (!trimText(e.seriesName).isEmpty())
            return trimText(e.seriesName) == seriesName;
        return false;
    };
    auto api = contentApi(credentials);
    if (!seriesId.isEmpty()) {
        try {
            auto nextUpPage = api->fetchNextUp( credentials.baseUrl, credentials.token, credentials.userId, seriesNextUpLimit, seriesId);
            const PagedResult<MediaItem> page = co_await std::move(nextUpPage);
            const auto hit = std::find_if(page.items.cbegin(), page.items.cend(), matches);
            if (hit != page.items.cend())
                co_return *hit;
        } catch (...) {
        }
    }
    try {
            auto nextUpPage = api->fetchNextUp(credentials.baseUrl, credentials.token, credentials.userId, nextUpLimit);
            const PagedResult<MediaItem> page = co_await std::move(nextUpPage);
        const auto hit = std::find_if(page.items.cbegin(), page.items.cend(), matches);
        if (hit != page.items.cend())
            co_return *hit;
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace tavimo
