/*
 * Runs the loads behind a desktop home page and keeps the little state that page needs beyond what
 * AppState holds: a loading flag, an error, the favourite ids and the items whose played mark is
 * in flight. Libraries and media lists are read from AppState on each call, so they are not copied
 * into members. start() launches the first round, and bootstrap(true) is the refresh path
 * afterwards. Coroutines that touch members wait, check through a QPointer that the controller
 * still exists, then emit changed() so listeners read the new values.
 */
#include "app/desktop_ui/pages/desktop_library_controller.h"

#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace tavimo {

namespace {
// Pads to at least two digits and never cuts: 7 gives 07, 120 stays 120.
QString pad2(qint64 n) { return QString::number(n).rightJustified(2, u'0'); }
} // namespace

DesktopLibraryController::DesktopLibraryController(AppState &appState, DesktopHomeTab tab, DesktopUiLanguage language,
                                                   QObject *parent)
    : QObject(parent), m_appState(appState), m_tab(tab), m_language(language)
{
}

QString DesktopLibraryController::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(m_language, english, chinese);
}

void DesktopLibraryController::start()
{
    // Read before the first load starts, since that load may itself fill the cache. Only a list
    // that was there beforehand is requested a second time with force.
    const bool cached = m_appState.content().hasCachedContinueWatching();
    startGuarded(loadContinueWatching(false, false));
    if (cached)
        startGuarded(loadContinueWatching(true, true));
    restoreFavoriteIds();
    startGuarded(bootstrap(false));
}

QCoro::Task<> DesktopLibraryController::loadContinueWatching(bool force, bool forceNewRequest)
{
    QPointer<DesktopLibraryController> self(this);
    // A count rather than a flag: start() can have two loads running, and the first to end must
    // not clear the loading state of the other.
    ++m_continueLoads;
    std::exception_ptr failure;
    try {
        co_await m_appState.content().loadContinueWatching(force, forceNewRequest);
    } catch (...) {
        // Held until the count is lowered; leaving from here would keep continueRailLoading() true
        // for as long as the list stays empty.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    --m_continueLoads;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

void DesktopLibraryController::setRefreshToken(int token)
{
    const bool first = !m_refreshToken;
    // A repeated token does nothing, so the same value may be passed again freely.
    if (!first && *m_refreshToken == token)
        return;
    m_refreshToken = token;
    if (!first)
        startGuarded(bootstrap(true));
}

bool DesktopLibraryController::hasCachedHomeContent() const
{
    // One filled section is enough. Hidden libraries count too, since this walks the unfiltered
    // list.
    for (const LibraryInfo &library : m_appState.libraries())
        if (!m_appState.content().getHome(u"lib_"_qs + library.id).isEmpty())
            return true;
    return false;
}

QCoro::Task<> DesktopLibraryController::bootstrap(bool force)
{
    QPointer<DesktopLibraryController> self(this);
    // With a cached section, an unforced run starts without the loading state, so that content can
    // stay on show.
    m_loading = force || !hasCachedHomeContent();
    m_error.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        if (m_appState.libraries().isEmpty() || force)
            co_await m_appState.serverSessions().refreshLibraries();
        if (!self)
            co_return;
        co_await m_appState.content().loadHome(force);
        if (!self)
            co_return;
        // Started without waiting: m_loading drops without it, and its failure does not reach
        // m_error.
        if (force)
            startGuarded(loadContinueWatching(true, true));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = desktopFailureText(failure, m_language);
    m_loading = false;
    emit changed();
}

QList<LibraryInfo> DesktopLibraryController::visibleLibraries() const
{
    QList<LibraryInfo> out;
    for (const LibraryInfo &library : m_appState.libraries())
        if (!m_appState.isLibraryHidden(library.id))
            out << library;
    return out;
}

std::optional<QString> DesktopLibraryController::shownError() const
{
    if (m_error && !m_error->trimmed().isEmpty())
        return m_error;
    if (!m_appState.error().trimmed().isEmpty() && visibleLibraries().isEmpty())
        return m_appState.error();
    return std::nullopt;
}

QList<MediaItem> DesktopLibraryController::applyActiveTabFilter(const QList<MediaItem> &items) const
{
    if (m_tab == DesktopHomeTab::home)
        return items;
    QList<MediaItem> out;
    for (const MediaItem &item : items)
        if (m_favorites.contains(item.id))
            out << item;
    return out;
}

QList<MediaItem> DesktopLibraryController::librarySection(const QString &libraryId) const
{
    return m_appState.content().getHome(u"lib_"_qs + libraryId);
}

bool DesktopLibraryController::continueRailLoading() const
{
    return m_continueLoads > 0 && m_appState.content().continueWatching().isEmpty();
}

QString DesktopLibraryController::formatTicksShort(qint64 ticks)
{
    if (ticks <= 0)
        return u"00:00"_qs;
    const qint64 seconds = ticks / 10'000'000;
    const qint64 hours = seconds / 3600;
    // These are total minutes; the hours are taken off only in the long form. 36,610,000,000 ticks
    // are 3661 seconds, so 1 hour, 61 total minutes and 1 second, shown as 01:01:01.
    const qint64 minutes = seconds / 60;
    const qint64 secs = seconds % 60;
    if (hours == 0)
        return pad2(minutes) + u':' + pad2(secs);
    return pad2(hours) + u':' + pad2(minutes - 60 * hours) + u':' + pad2(secs);
}

QString DesktopLibraryController::continueTitle(const MediaItem &item)
{
    if (item.type.trimmed().toLower() == u"episode" && !item.seriesName.trimmed().isEmpty())
        return item.seriesName.trimmed();
    const QString name = item.name.trimmed();
    return name.isEmpty() ? u"--"_qs : name;
}

QString DesktopLibraryController::continueSubtitle(const MediaItem &item)
{
    const QString position = formatTicksShort(item.playbackPositionTicks);
    if (item.type.trimmed().toLower() != u"episode")
        return position;
    // A missing or negative number becomes 0, which drops the season and episode part; one above
    // 999 shows as 999. Season 2, episode 5 at 754 seconds gives "S02E05 | 12:34".
    const qint64 season = std::clamp<qint64>(item.parentIndexNumber.value_or(0), 0, 999);
    const qint64 episode = std::clamp<qint64>(item.indexNumber.value_or(0), 0, 999);
    if (season > 0 && episode > 0)
        return u'S' + pad2(season) + u'E' + pad2(episode) + u" | "_qs + position;
    return position;
}

// Access and item are taken by value because the coroutine is still running after the caller's own
// copies may be gone.
QCoro::Task<> DesktopLibraryController::toggleContinueWatchingPlayed(ServerAccess access, MediaItem item)
{
    if (m_busy.contains(item.id))
        co_return;
    QPointer<DesktopLibraryController> self(this);
    const bool played = !item.played;
    // Entered before the first wait, so a second call for the same item returns early. It is
    // released below after success and failure alike.
    m_busy.insert(item.id);
    emit changed();
    std::optional<QString> failure;
    try {
        QCoro::Task<> marking = markPlayedAndRefresh(m_appState, access, item, played, /*listFailureCounts=*/false);
        co_await std::move(marking);
    } catch (...) {
        failure = desktopFailureText(std::current_exception(), m_language);
    }
    if (!self)
        co_return;
    if (failure)
        emit message(pick(u"Failed to update: "_qs, u"标记失败："_qs) + *failure, 4000);
    else
        emit message(played ? pick(u"Marked as watched"_qs, u"已标记为已播放"_qs)
                            : pick(u"Marked as unwatched"_qs, u"已标记为未播放"_qs),
                     playedMessageMs);
    m_busy.remove(item.id);
    emit changed();
}

QCoro::Task<> DesktopLibraryController::markPlayedAndRefresh(AppState &appState, ServerAccess access, MediaItem item,
                                                             bool played, bool listFailureCounts)
{
    const QPointer<AppState> state(&appState);
    // A failure here goes straight to the caller, and neither the list nor the home is refreshed.
    QCoro::Task<> marking = access.adapter->updatePlaybackPosition(access.session, item.id, 0, played);
    co_await std::move(marking);
    if (!state)
        co_return;
    try {
        QCoro::Task<> updating = state->content().updateContinueWatchingAfterPlaybackMark(item, played);
        co_await std::move(updating);
    } catch (...) {
        // The server holds the mark either way.
        if (listFailureCounts && state)
            throw;
    }
    // Not awaited, so the caller can report the mark without waiting for the home to reload.
    if (state)
        startGuarded(state->content().loadHome(true));
}

// The key follows the server active at the time of the call; without one, the ids are kept under
// the suffix "none".
QString DesktopLibraryController::favoriteStorageKey(const AppState &appState)
{
    return u"desktopFavoriteIds_v1:"_qs + appState.activeServerId().value_or(u"none"_qs);
}

void DesktopLibraryController::restoreFavoriteIds()
{
    // Collected in a fresh set that replaces the one in memory: ids are trimmed, blank entries
    // dropped and duplicates merged.
    QSet<QString> ids;
    for (const QString &entry : m_appState.settingsStore().getStringList(favoriteStorageKey(m_appState)).value_or(QStringList{})) {
        const QString id = entry.trimmed();
        if (!id.isEmpty())
            ids.insert(id);
    }
    m_favorites = ids;
    emit changed();
}

void DesktopLibraryController::persistFavoriteIds()
{
    QStringList list(m_favorites.cbegin(), m_favorites.cend());
    // QSet has no fixed order; sorting makes equal sets store equal lists.
    std::sort(list.begin(), list.end());
    m_appState.settingsStore().setStringList(favoriteStorageKey(m_appState), list);
}

void DesktopLibraryController::toggleFavorite(const QString &itemId)
{
    // remove() returns true only if the id was present, so an id is either taken out or put in,
    // never both.
    if (!m_favorites.remove(itemId))
        m_favorites.insert(itemId);
    emit changed();
    persistFavoriteIds();
}

} // namespace tavimo
