/*
 * Loads what a detail page shows in stages and signals after each one, so the page fills up while
 * later requests are still running. load goes from cached seasons to the item's detail, then to
 * seasons, an episode preview, playback information and similar items. Each load takes a new
 * generation number, and after each wait it stops if the object is gone or a newer load has begun.
 * Seasons are also kept in the settings store under a key per server and series, with an access
 * time that decides when an entry expires.
 */
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"

#include "core/clock.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/guarded_task.h"
#include "core/sort_by_key.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavimo {

namespace {

// Shared by all view models of the process and held in memory only, so the first load of each run
// purges.
std::optional<qint64> s_lastPurgeAtMs;

// Types are compared trimmed and in lower case, so "Season" and "season " are the same.
QString itemTypeOf(const MediaItem &item) { return item.type.trimmed().toLower(); }

qint64 nowMs(const Clock &clock) { return clock.nowMs(); }

// Compares the serialised form of the items, position by position; the same seasons in another
// order count as different.
bool sameItems(const QList<MediaItem> &a, const QList<MediaItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].toJson().toCompactJson() != b[i].toJson().toCompactJson())
            return false;
    return true;
}

// The season lists are the server's, copied to open a series sooner: a disk that will not take
// them is no news for the user.
SettingsStore &seasonCacheStore(SettingsStore &store)
{
    store.addQuietKeyPrefix(DesktopDetailViewModel::seasonsCachePrefix.toString());
    return store;
}

void writeEntry(SettingsStore &store, const QString &key, qint64 now, const QList<MediaItem> &seasons)
{
    QList<OrderedJsonObject> items;
    for (const MediaItem &s : seasons)
        items.append(s.toJson());
    OrderedJsonObject entry;
    // Both saving and reading an entry come through here, so reading a live entry renews its
    // lifetime.
    entry.insert(u"lastAccessAtMs"_qs, QJsonValue(now));
    entry.insert(u"items"_qs, items);
    store.setString(key, entry.toCompactJson());
}

bool entryAlive(const QJsonObject &entry, qint64 now)
{
    // A missing or unreadable time counts as 0 and makes the entry dead. An age of exactly the
    // lifetime is still alive.
    const qint64 last = DesktopDetailViewModel::readIntOpt(entry.value(u"lastAccessAtMs")).value_or(0);
    return last >= 1 && now - last <= DesktopDetailViewModel::seasonsCacheTtlMs;
}

MediaItem syntheticSeason(const QString &id, const QString &name, const QString &seriesId, const QString &seriesName,
                          qint64 number, bool hasImage)
{
    MediaItem season;
    season.id = id;
    season.name = name;
    season.type = u"Season"_qs;
    season.seriesId = seriesId;
    season.seriesName = seriesName;
    season.seasonName = name;
    // Sets the number that seasonNumber looks at first, and the series id that resolveSeriesId
    // reads.
    season.parentIndexNumber = number;
    season.hasImage = hasImage;
    season.parentId = seriesId;
    return season;
}

} // namespace

// The given item is the detail on show until load replaces it; m_initialItem keeps it as the
// starting point of each load.
DesktopDetailViewModel::DesktopDetailViewModel(AppState &appState, MediaItem item, std::optional<ServerProfile> server)
    : m_appState(appState), m_server(std::move(server)), m_initialItem(item), m_detail(std::move(item))
{
}

Clock &DesktopDetailViewModel::clock() const { return m_appState.clock(); }

void DesktopDetailViewModel::notify()
{
    // Requests still under way may finish after release; their results then raise no signal.
    if (!m_released)
        emit changed();
}

void DesktopDetailViewModel::release()
{
    m_released = true;
}

void DesktopDetailViewModel::toggleFavorite()
{
    m_isFavorite = !m_isFavorite;
    notify();
}

void DesktopDetailViewModel::setSeasonsIfDifferent(const QList<MediaItem> &seasons)
{
    if (sameItems(seasons, m_seasons))
        return;
    m_seasons = seasons;
    notify();
}

QCoro::Task<> DesktopDetailViewModel::load(bool forceRefresh)
{
    // A plain call while a load is running is ignored. A forced one goes ahead and replaces the
    // running load through the new generation.
    if (m_released || (m_loading && !forceRefresh))
        co_return;
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_episodesLoading = false;
    m_error.clear();
    notify();

    SettingsStore &store = m_appState.settingsStore();
    // Comes before the cache is read, so expired entries are already gone when a purge is due.
    purgeExpiredSeasonCache(store, clock());

    const std::optional<ServerAccess> access = resolveServerAccess(m_appState, m_server);
    if (!access) {
        if (current(generation)) {
            m_loading = false;
            m_episodesLoading = false;
            m_error = u"No active media server session"_qs;
            notify();
        }
        co_return;
    }
    m_access = access;
    // The sources of the last answer stay on show until the new one lands: a reload (back from
    // playback, a refresh) is for the same item, and the server may take its time to answer.

    QPointer<DesktopDetailViewModel> self(this);
    try {
        // The profile given to this page comes before the active server. An empty id switches the
        // cache off for this load but not the requests.
        const QString serverId = (m_server ? m_server->id : m_appState.activeServerId().value_or(QString())).trimmed();
        const QString initialSeriesId = resolveSeriesId(m_initialItem);

        // The cache read is synchronous; the detail request starts right after it.
        std::optional<QList<MediaItem>> cached;
        if (!forceRefresh && !serverId.isEmpty() && !initialSeriesId.isEmpty())
            cached = restoreSeasonsFromCache(store, clock(), initialSeriesId, serverId);
        // Shown at once, before the first request is made. The cached list stays in use unless it
        // is empty or the load is forced.
        if (cached && !cached->isEmpty()) {
            m_seasons = *cached;
            notify();
        }

        const MediaItem initial = m_initialItem;
        // The arguments are taken by value so that the coroutine owns them while it waits. If the
        // request fails, the item the page was opened with is used as the detail, and the later
        // stages still run.
        const auto fetchDetail = [](ServerAccess a, MediaItem fallback) -> QCoro::Task<MediaItem> {
            try {
                QCoro::Task<MediaItem> request = a.adapter->fetchItemDetail(a.session, fallback.id);
                co_return co_await std::move(request);
            } catch (const std::exception &) {
                co_return fallback;
            }
        };
        QCoro::Task<MediaItem> detailRequest = fetchDetail(*access, initial);
        MediaItem detail = co_await std::move(detailRequest);
        // self has to be tested first: if the object was destroyed during the wait, current()
        // would be called on a dead object. The same holds for each such check below.
        if (!self || !current(generation))
            co_return;
        m_detail = detail;
        m_people = detail.people;
        notify();
        const QString type = itemTypeOf(detail);
        const bool isMovie = type == u"movie", isSeries = type == u"series", isSeason = type == u"season",
                   isEpisode = type == u"episode";

        // Runs while seasons and episodes are fetched; a dropped task finishes on its own.
        const auto fetchInfo = [](ServerAccess a, QString id) -> QCoro::Task<std::optional<PlaybackInfoResult>> {
            try {
                QCoro::Task<PlaybackInfoResult> request = a.adapter->fetchPlaybackInfo(a.session, id);
                co_return co_await std::move(request);
            } catch (const std::exception &) {
                co_return std::nullopt;
            }
        };
        std::optional<QCoro::Task<std::optional<PlaybackInfoResult>>> infoRequest;
        // The request starts here and is awaited only after the episode stage, so the two overlap.
        // Other types have no request and clear the old information there.
        if (isMovie || isEpisode)
            infoRequest.emplace(fetchInfo(*access, detail.id));

        // The detail may name a series that the initial item did not, for example an episode
        // opened without its series id. Only then is the cache worth a second look, under the new
        // id.
        const QString seriesId = resolveSeriesId(detail);
        QList<MediaItem> working = cached.value_or(QList<MediaItem>());
        if (working.isEmpty() && !forceRefresh && !serverId.isEmpty() && !seriesId.isEmpty()
            && seriesId != initialSeriesId) {
            const std::optional<QList<MediaItem>> again = restoreSeasonsFromCache(store, clock(), seriesId, serverId);
            if (again && !again->isEmpty()) {
                m_seasons = *again;
                working = *again;
                notify();
            }
        }

        if (forceRefresh || working.isEmpty()) {
            if (!seriesId.isEmpty()) {
                QList<MediaItem> fetched;
                try {
                    QCoro::Task<PagedResult<MediaItem>> request = access->adapter->fetchSeasons(access->session, seriesId);
                    const PagedResult<MediaItem> page = co_await std::move(request);
                    // Other entries in the answer are skipped; only items of type season count.
                    for (const MediaItem &item : page.items)
                        if (itemTypeOf(item) == u"season")
                            fetched.append(item);
                } catch (const std::exception &) {
                    fetched.clear();
                }
                if (!self || !current(generation))
                    co_return;
                fetched = sortSeasons(fetched);
                // An empty or failed answer is neither shown as the season list nor written to the
                // cache.
                if (!fetched.isEmpty()) {
                    m_seasons = fetched;
                    working = fetched;
                    notify();
                    if (!serverId.isEmpty())
                        persistSeasonsToCache(store, clock(), fetched, seriesId, serverId);
                }
            }
        } else if (!working.isEmpty()) {
            working = sortSeasons(working);
            // Signals only if the sorted list differs from the one already on show.
            setSeasonsIfDifferent(working);
        }

        // No seasons were found although the series is known, so a list of one is built from the
        // detail. A season lists itself, and an episode gives its parent id and season name. A
        // series gets a single season numbered 1.
        if (working.isEmpty() && !seriesId.isEmpty()) {
            if (isSeason) {
                working = {detail};
            } else if (isEpisode && !detail.parentId.value_or(QString()).trimmed().isEmpty()) {
                // Without a season number the episode is put in season 1; without a season name
                // the number makes the name, as in "第1季".
                const qint64 number = detail.parentIndexNumber.value_or(1);
                const QString name = detail.seasonName.trimmed().isEmpty()
                    ? QString(u"第"_qs + QString::number(number) + u"季"_qs)
                    : detail.seasonName.trimmed();
                MediaItem season = syntheticSeason(detail.parentId->trimmed(), name, seriesId, detail.seriesName,
                                                   number, detail.hasImage);
                working = {season};
            } else if (isSeries) {
                // This season carries the series id as its own id, which is what turns on the
                // fallback parent for the preview below.
                working = {syntheticSeason(seriesId, u"第1季"_qs, seriesId, detail.name, 1, detail.hasImage)};
            }
            if (!working.isEmpty())
                setSeasonsIfDifferent(working);
        }

        QString previewSeasonId;
        // A season previews its own episodes and an episode those of its parent. Otherwise the
        // first season of the sorted list is taken. If the id ends up empty, no episodes are
        // requested.
        if (isSeason)
            previewSeasonId = detail.id;
        else if (isEpisode)
            previewSeasonId = detail.parentId.value_or(QString());
        else if (!working.isEmpty())
            previewSeasonId = working.first().id;
        else if (isSeries)
            previewSeasonId = detail.id;
        else
            previewSeasonId = detail.parentId.value_or(QString());
        previewSeasonId = previewSeasonId.trimmed();

        if (isMovie || previewSeasonId.isEmpty()) {
            m_episodesLoading = false;
        } else {
            m_episodesLoading = true;
            notify();
            std::optional<QString> fallbackParent;
            // Here the id names a series rather than a season, so a season lookup may come back
            // empty; the series is then searched for episodes directly.
            if (isSeries && previewSeasonId == seriesId)
                fallbackParent = seriesId;
            QCoro::Task<QList<MediaItem>> preview = fetchEpisodePreview(*access, previewSeasonId, fallbackParent);
            QList<MediaItem> episodes = co_await std::move(preview);
            if (!self || !current(generation))
                co_return;
            m_episodes = episodes;
            notify();
            if (!episodes.isEmpty()) {
                m_episodesLoading = false;
                notify();
            } else {
                // The retry is not awaited, so load goes on to playback information and similar
                // items. m_episodesLoading stays true meanwhile, and the retry clears it when it
                // ends.
                startGuarded(retryLoadEpisodes(*access, generation, previewSeasonId, fallbackParent));
            }
        }

        if (infoRequest) {
            std::optional<PlaybackInfoResult> info = co_await std::move(*infoRequest);
            if (!self || !current(generation))
                co_return;
            // A failed request arrives as an empty value and does not stop the load.
            m_playbackInfo = std::move(info);
        } else {
            m_playbackInfo.reset();
        }

        QList<MediaItem> similar;
        if (const QString id = detail.id.trimmed(); !id.isEmpty()) {
            try {
                QCoro::Task<PagedResult<MediaItem>> request = access->adapter->fetchSimilar(access->session, id, similarLimit);
                // A failure here only empties the list; it does not reach the outer handler and
                // sets no error text.
                similar = (co_await std::move(request)).items;
            } catch (const std::exception &) {
                similar.clear();
            }
        }
        if (!self || !current(generation))
            co_return;
        m_similar.clear();
        // Entries without an id and the item itself are left out.
        for (const MediaItem &item : similar)
            if (!item.id.trimmed().isEmpty() && item.id != detail.id)
                m_similar.append(item);
    } catch (const std::exception &) {
        if (!self || !current(generation))
            co_return;
        // The exception is current only inside this handler, so the text is made here. Detail and
        // seasons set before the failure stay on show.
        m_error = desktopFailureText(std::current_exception(),
                                     desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage));
        m_playbackInfo.reset();
        m_episodesLoading = false;
    }
    // Reached after success and failure alike. A load that has been replaced must not clear the
    // loading flag of its successor.
    if (!self || !current(generation))
        co_return;
    m_loading = false;
    notify();
}

// Asks for the episodes of the season first and, if that fails or finds none, for episodes under
// the fallback parent when one is given. Failures of either request give an empty list, which the
// caller treats as a reason to retry.
QCoro::Task<QList<MediaItem>> DesktopDetailViewModel::fetchEpisodePreview(ServerAccess access, QString seasonId,
                                                                          std::optional<QString> fallbackParent)
{
    seasonId = seasonId.trimmed();
    if (fallbackParent) {
        fallbackParent = fallbackParent->trimmed();
        if (fallbackParent->isEmpty())
            fallbackParent.reset();
    }
    if (seasonId.isEmpty())
        co_return {};
    QList<MediaItem> episodes;
    try {
        QCoro::Task<PagedResult<MediaItem>> request = access.adapter->fetchEpisodes(access.session, seasonId);
        // Sorted before it is cut, so the preview holds the first episodes in order and not the
        // first ones the server happened to send.
        episodes = sortEpisodes((co_await std::move(request)).items).mid(0, episodePreviewLimit);
    } catch (const std::exception &) {
        episodes.clear();
    }
    if (!episodes.isEmpty() || !fallbackParent)
        co_return episodes;
    try {
        FetchItemsOptions options;
        options.parentId = *fallbackParent;
        options.sortBy = u"IndexNumber"_qs;
        options.sortOrder = u"Ascending"_qs;
        QCoro::Task<PagedResult<MediaItem>> request =
            access.adapter->fetchItems(access.session, u"Episode"_qs, episodeFallbackFetchLimit, options);
        // The server sorts by episode number alone, which mixes the seasons of a series; sorting
        // again puts the season number first.
        co_return sortEpisodes((co_await std::move(request)).items).mid(0, episodePreviewLimit);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<> DesktopDetailViewModel::retryLoadEpisodes(ServerAccess access, quint64 generation, QString seasonId,
                                                        std::optional<QString> fallbackParent)
{
    QPointer<DesktopDetailViewModel> self(this);
    Clock *time = &clock();
    // Each round waits first and then asks again, and the first answer with episodes ends the
    // loop. Both waits are followed by the check, since a newer load or the end of the object can
    // fall into either.
    for (const int seconds : episodeRetryDelaysSeconds) {
        QCoro::Task<> waiting = time->sleep(std::chrono::seconds(seconds));
        co_await std::move(waiting);
        if (!self || !current(generation))
            co_return;
        QCoro::Task<QList<MediaItem>> preview = fetchEpisodePreview(access, seasonId, fallbackParent);
        QList<MediaItem> episodes = co_await std::move(preview);
        if (!self || !current(generation))
            co_return;
        if (!episodes.isEmpty()) {
            m_episodes = episodes;
            m_episodesLoading = false;
            notify();
            co_return;
        }
    }
    // All delays are used up without a result: the page stops showing the loading state and the
    // episode list stays empty.
    m_episodesLoading = false;
    notify();
}

// ---- Orders and readers

qint64 DesktopDetailViewModel::seasonNumber(const MediaItem &season)
{
    // The parent number comes before the item's own; with neither, the season counts as 0.
    return season.parentIndexNumber.value_or(season.indexNumber.value_or(0));
}

QList<MediaItem> DesktopDetailViewModel::sortSeasons(QList<MediaItem> seasons)
{
    // The name only decides between seasons with the same number.
    sortByKey(seasons, [](const MediaItem &s) { return std::pair(seasonNumber(s), s.name.toLower()); });
    return seasons;
}

QList<MediaItem> DesktopDetailViewModel::sortEpisodes(QList<MediaItem> episodes)
{
    sortByKey(episodes, [](const MediaItem &e) {
        // Season, then episode, then name: episode 10 of season 1 comes before episode 1 of season
        // 2.
        return std::tuple(e.parentIndexNumber.value_or(0), e.indexNumber.value_or(0), e.name.toLower());
    });
    return episodes;
}

QString DesktopDetailViewModel::resolveSeriesId(const MediaItem &item)
{
    const QString type = itemTypeOf(item);
    if (type == u"series")
        return item.id.trimmed();
    // An explicit series id is preferred. Only a season may fall back to its parent, because the
    // parent of an episode is used as its season in load.
    if (const QString series = item.seriesId.value_or(QString()).trimmed(); !series.isEmpty())
        return series;
    if (type == u"season")
        return item.parentId.value_or(QString()).trimmed();
    return {};
}

std::optional<qint64> DesktopDetailViewModel::readIntOpt(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // Fractions are rounded to the nearest whole number, halves away from zero: 2.5 gives 3.
        return qint64(std::llround(d));
    }
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? u"true"_qs : u"false"_qs;
    else
        text = QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                               : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    bool ok = false;
    // Only text that is a whole number passes: " 42 " gives 42, while "4.2", booleans, arrays and
    // objects give none.
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// ---- Season cache

QString DesktopDetailViewModel::seasonsCacheKey(const QString &seriesId, const QString &serverId)
{
    // Both ids are trimmed so that saving and reading with padded ids meet at the same entry, in
    // the form prefix, server, colon, series.
    return seasonsCachePrefix + serverId.trimmed() + u':' + seriesId.trimmed();
}

std::optional<QList<MediaItem>> DesktopDetailViewModel::restoreSeasonsFromCache(SettingsStore &store,
                                                                                const Clock &clock,
                                                                                const QString &seriesId,
                                                                                const QString &serverId)
{
    seasonCacheStore(store);
    if (seriesId.trimmed().isEmpty() || serverId.trimmed().isEmpty())
        return std::nullopt;
    const QString key = seasonsCacheKey(seriesId, serverId);
    const QString text = store.getString(key).value_or(QString());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        const qint64 now = nowMs(clock);
        // Expired or malformed entries are removed on sight, so the next call finds nothing to
        // parse.
        if (!doc.isObject() || !entryAlive(doc.object(), now) || !doc.object().value(u"items").isArray()) {
            store.remove(key);
            return std::nullopt;
        }
        QList<MediaItem> kept;
        for (const QJsonValue &v : doc.object().value(u"items").toArray()) {
            if (!v.isObject())
                continue;
            const MediaItem item = MediaItem::fromJson(v.toObject());
            // Items without an id or of another type are dropped one by one; the entry survives as
            // long as one season is left.
            if (item.id.trimmed().isEmpty() || itemTypeOf(item) != u"season")
                continue;
            kept.append(item);
        }
        if (kept.isEmpty()) {
            store.remove(key);
            return std::nullopt;
        }
        // Writes back only the kept seasons with the present time, which gives the entry another
        // full lifetime.
        writeEntry(store, key, now, kept);
        return sortSeasons(kept);
    } catch (const std::exception &) {
        store.remove(key);
        return std::nullopt;
    }
}

void DesktopDetailViewModel::persistSeasonsToCache(SettingsStore &store, const Clock &clock,
                                                   const QList<MediaItem> &seasons, const QString &seriesId,
                                                   const QString &serverId)
{
    // An empty list is not stored, so it cannot replace an earlier entry that has seasons.
    if (seriesId.trimmed().isEmpty() || serverId.trimmed().isEmpty() || seasons.isEmpty())
        return;
    writeEntry(seasonCacheStore(store), seasonsCacheKey(seriesId, serverId), nowMs(clock), seasons);
}

void DesktopDetailViewModel::purgeExpiredSeasonCache(SettingsStore &store, const Clock &clock)
{
    const qint64 now = nowMs(clock);
    // At most one scan per interval, however many pages are opened; the first call of a run has no
    // earlier time and goes ahead.
    if (s_lastPurgeAtMs && now - *s_lastPurgeAtMs <= seasonsCachePurgeIntervalMs)
        return;
    s_lastPurgeAtMs = now;
    seasonCacheStore(store);
    for (const QString &key : store.keys()) {
        // The store holds other settings as well, and only keys with the season prefix may be
        // removed.
        if (!key.startsWith(seasonsCachePrefix))
            continue;
        const QString text = store.getString(key).value_or(QString());
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Checks only that the entry is an object and still alive; its items are examined when
        // restoreSeasonsFromCache reads it.
        if (text.trimmed().isEmpty() || !doc.isObject() || !entryAlive(doc.object(), now))
            store.remove(key);
    }
}

std::optional<qint64> DesktopDetailViewModel::lastSeasonCachePurgeAtMs() { return s_lastPurgeAtMs; }

// Makes the next purge run whatever the interval says.
void DesktopDetailViewModel::forgetSeasonCachePurge() { s_lastPurgeAtMs.reset(); }

} // namespace tavimo
