/*
 * Carries out loading, favourite, played-mark, playback and season work on a state object it
 * refers to but does not own. State is written before the changed hook runs, so a listener reads
 * the new values. The object may vanish during a co_await, so its member coroutines keep a copy of
 * the owner pointer in their frame and test that copy before touching members again. A season
 * choice runs through selectedSeason to episodesForSeason, which fills the cache kept per season
 * id.
 */
#include "app/pages/detail/detail_item_core.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

namespace tavimo {

namespace {

// Uses nothing of DetailItemCore, so the refresh can go on after the controller is gone. The
// loaded list is dropped; awaiting the call lets its failure reach whoever runs this task.
QCoro::Task<> reloadContinueWatching(QPointer<AppState> appState)
{
    if (!appState)
        co_return;
    QCoro::Task<QList<MediaItem>> watching = appState->content().loadContinueWatching(true, true);
    co_await std::move(watching);
}

} // namespace

DetailItemCore::DetailItemCore(QObject *owner, AppState &appState, const DetailPageServices &services,
                               DetailItemCoreState &state, Hooks hooks)
    : m_owner(owner), m_appState(appState), m_services(services), m_s(state), m_hooks(std::move(hooks))
{
}

// With an access answered, loading is still true and the caller has to clear it once its load
// ends. With none, the error is set and loading is already false. Listeners hear of a failure
// twice: at the start and at the outcome.
std::optional<ServerAccess> DetailItemCore::beginLoad(const std::optional<ServerProfile> &server)
{
    m_s.loading = true;
    m_s.error.reset();
    m_hooks.changed();
    std::optional<QString> failure;
    std::optional<ServerAccess> access;
    // The access hook is asked just when the credentials are complete, which keeps the two reasons
    // apart: a blank token gives the not-connected text, full credentials without an access the
    // unsupported-server text.
    if (!detail_page::credentialsFor(m_appState, server).complete())
        failure = detail_page::notConnectedText.toString();
    else if (access = m_hooks.access(); !access)
        failure = detail_page::unsupportedServerText.toString();
    if (failure) {
        m_s.error = failure;
        m_s.loading = false;
        m_hooks.changed();
    }
    return access;
}

void DetailItemCore::loadLocalFavorite(const QString &key)
{
    // A key that was never stored reads as false; the loaded flag tells that answer from the false
    // the state starts with.
    m_s.localFavorite = m_appState.settingsStore().getBool(key).value_or(false);
    m_s.localFavoriteLoaded = true;
    m_hooks.changed();
}

void DetailItemCore::toggleLocalFavorite(const QString &key)
{
    const bool old = m_s.localFavorite;
    const bool next = !old;
    m_s.localFavorite = next;
    m_hooks.changed();
    // When storing fails, the old value returns, listeners are told a second time and the snack
    // bar is skipped.
    if (!m_appState.settingsStore().setBool(key, next)) {
        m_s.localFavorite = old;
        m_hooks.changed();
        return;
    }
    m_hooks.snackBar(next ? u"已加入本地收藏"_qs : u"已取消本地收藏"_qs);
}

QCoro::Task<> DetailItemCore::togglePlayedMark(QString itemId, bool played, std::function<void(MediaItem)> apply)
{
    // Turns away a second call while the first is still waiting for the server.
    if (m_s.markingPlayed)
        co_return;
    const std::optional<ServerAccess> access = m_hooks.access();
    if (!access) {
        m_hooks.snackBar(detail_page::notConnectedText.toString());
        co_return;
    }
    // A local copy, because after a wait m_owner itself may lie in a destroyed object.
    const QPointer<QObject> self = m_owner;
    const bool target = !played;
    // Raised after the access check, so that early return needs no reset. From here on, success
    // and failure both reach the reset at the end while the owner lives.
    m_s.markingPlayed = true;
    m_hooks.changed();
    try {
        // The update has to finish before the fetch, or the item read back could still carry the
        // old mark. Position 0 is sent in both directions. Between the two calls no owner test is
        // needed, as they use just the access and id held in the frame.
        co_await access->adapter->updatePlaybackPosition(access->session, itemId, 0, target);
        MediaItem fresh = co_await access->adapter->fetchItemDetail(access->session, itemId);
        if (!self)
            co_return;
        apply(std::move(fresh));
        // Neither refresh is awaited: the snack bar does not wait for them, and their later
        // failure does not count as a failed mark.
        startGuarded(reloadContinueWatching(&m_appState));
        startGuarded(m_appState.content().loadHome(true));
        m_hooks.snackBar(target ? u"已标记为已播放"_qs : u"已标记为未播放"_qs);
    } catch (...) {
        if (!self)
            co_return;
        m_hooks.snackBar(u"标记失败：" + shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail"));
    }
    m_s.markingPlayed = false;
    m_hooks.changed();
}

// Without a playNetwork function nothing happens, and afterReturn is not run either. Both
// parameters are held by value, so they last until the playback page is left.
QCoro::Task<> DetailItemCore::play(PlayNetworkPageArgs args, std::function<QCoro::Task<>()> afterReturn)
{
    if (!m_services.playNetwork)
        co_return;
    const QPointer<QObject> self = m_owner;
    QCoro::Task<> playing = m_services.playNetwork(std::move(args));
    co_await std::move(playing);
    if (!self)
        co_return;
    co_await afterReturn();
}

// With before 100 and reads of 100 and then 250, both items are applied and the second read ends
// the loop. Without a before value the first successful read ends it. If the position never moves,
// the waits add up to 350 + 300 + 300 = 950 ms, plus the reads.
QCoro::Task<> DetailItemCore::refreshProgress(QString itemId, std::optional<qint64> before,
                                              std::function<void(MediaItem)> apply)
{
    const std::optional<ServerAccess> access = m_hooks.access();
    if (!access)
        co_return;
    const QPointer<QObject> self = m_owner;
    Clock &clock = m_services.clockOr();
    for (int attempt = 0; attempt < refreshTries; ++attempt) {
        co_await clock.sleep(attempt == 0 ? firstRefreshDelay : laterRefreshDelay);
        if (!self)
            co_return;
        // A failed read leaves this empty and uses up one attempt; the user is not told.
        std::optional<MediaItem> fresh;
        try {
            fresh = co_await access->adapter->fetchItemDetail(access->session, itemId);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (!fresh)
            continue;
        // Taken out before the item is moved into apply.
        const qint64 position = fresh->playbackPositionTicks;
        apply(std::move(*fresh));
        m_hooks.changed();
        if (!before || position != *before)
            co_return;
    }
}

std::optional<MediaItem> DetailItemCore::selectedSeason() const
{
    if (m_s.seasons.isEmpty())
        return std::nullopt;
    // An id that matches no season, as may happen after the list changed, falls through to the
    // first season.
    if (m_s.selectedSeasonId && !m_s.selectedSeasonId->isEmpty())
        for (const MediaItem &season : m_s.seasons)
            if (season.id == *m_s.selectedSeasonId)
                return season;
    return m_s.seasons.first();
}

QString DetailItemCore::selectedSeasonLabel() const
{
    if (m_s.seasons.isEmpty())
        return u"选择季"_qs;
    // The index goes along so that a season with neither number nor name still gets a label.
    for (int i = 0; i < m_s.seasons.size(); ++i)
        if (m_s.selectedSeasonId && m_s.seasons[i].id == *m_s.selectedSeasonId)
            return seasonLabel(m_s.seasons[i], i);
    return seasonLabel(m_s.seasons.first(), 0);
}

QCoro::Task<QList<MediaItem>> DetailItemCore::episodesForSeason(MediaItem season)
{
    // Tests for the key and not for a filled list, so a season known to have no episodes is not
    // fetched again. An answer without access is not cached, and a fetch that throws leaves the
    // cache as it was.
    if (m_s.episodesBySeasonId.contains(season.id))
        co_return m_s.episodesBySeasonId.value(season.id);
    const std::optional<ServerAccess> access = m_hooks.access();
    if (!access)
        co_return QList<MediaItem>{};
    const QPointer<QObject> self = m_owner;
    const PagedResult<MediaItem> page = co_await access->adapter->fetchEpisodes(access->session, season.id);
    const QList<MediaItem> episodes = detail_page::orderedEpisodes(page.items);
    // Just the cache write needs a living owner; the episodes are answered either way.
    if (self)
        m_s.episodesBySeasonId.insert(season.id, episodes);
    co_return episodes;
}

QCoro::Task<std::optional<QList<MediaItem>>> DetailItemCore::chooseSeason(QString seasonId,
                                                                         std::function<void()> onSelect)
{
    if (seasonId.isEmpty() || seasonId == m_s.selectedSeasonId)
        co_return std::nullopt;
    const QPointer<QObject> self = m_owner;
    // The choice stays even when the load below fails. onSelect runs between this write and the
    // changed hook, so listeners see its effects together with the new id.
    m_s.selectedSeasonId = seasonId;
    if (onSelect)
        onSelect();
    m_hooks.changed();
    const std::optional<MediaItem> season = selectedSeason();
    if (!season)
        co_return std::nullopt;
    std::optional<QList<MediaItem>> episodes;
    try {
        QCoro::Task<QList<MediaItem>> loading = episodesForSeason(*season);
        episodes = co_await std::move(loading);
    } catch (...) {
        // The section shows the failure when it asks again.
    }
    if (!self)
        co_return std::nullopt;
    co_return episodes;
}

// The parent index wins over the season's own: parent 2 and index 5 give "第2季". Without numbers
// and with a blank name, position 2 gives "第3季", as positions count from 0.
QString DetailItemCore::seasonLabel(const MediaItem &season, int position)
{
    const std::optional<qint64> number = season.parentIndexNumber ? season.parentIndexNumber : season.indexNumber;
    if (number)
        return u"第"_qs + QString::number(*number) + u"季";
    const QString name = season.name.trimmed();
    return name.isEmpty() ? u"第"_qs + QString::number(position + 1) + u"季" : name;
}

} // namespace tavimo
