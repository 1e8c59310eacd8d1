/*
 * Builds the route list for the panel and moves the playing server to another base URL. A switch
 * stores the new route, reopens the stream and waits for a picture; if none comes,
 * restorePrevious() stores the old route again and reopens with the saved selection. The work runs
 * in coroutines, and the controller can be destroyed while one is suspended, so each holds a
 * QPointer to it and checks that after a co_await before touching members. changed() tells
 * listeners to read the state again.
 */
#include "app/pages/network_playback/playback_routes_controller.h"

#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QPointer>
#include <QSet>

namespace tavimo {

PlaybackRoutesController::PlaybackRoutesController(PlaybackSwitchHost &playback, MediaVersionsController &versions,
                                                   QObject *parent)
    : QObject(parent), m_playback(playback), m_versions(versions)
{
}

QString PlaybackRoutesController::serverId() const
{
    return m_playback.server().serverId();
}

// With a server id the remark is looked up for that server, otherwise by the URL alone.
std::optional<QString> PlaybackRoutesController::remarkOf(const QString &url) const
{
    const QString id = serverId();
    if (!id.isEmpty())
        return m_playback.appState().serverEditor().serverDomainRemark(id, url);
    return m_playback.appState().serverEditor().domainRemark(url);
}

void PlaybackRoutesController::rememberHistory(const QString &urlIn)
{
    const QString url = urlIn.trimmed();
    if (url.isEmpty())
        return;
    // Removing before prepending keeps each URL once, newest first: with A, B, C in the list,
    // leaving C gives C, A, B. Beyond historyLimit the oldest drops out.
    m_history.removeAll(url);
    m_history.prepend(url);
    while (m_history.size() > historyLimit)
        m_history.removeLast();
}

QCoro::Task<QList<RouteEntry>> PlaybackRoutesController::resolveEntries(bool forceRefresh)
{
    AppState &state = m_playback.appState();
    QPointer<PlaybackRoutesController> self(this);
    const QString id = serverId();
    // No server id counts as the active server, whose domains the app state already holds; another
    // server has to be asked through its own adapter.
    const bool active = id.isEmpty() || id == state.activeServerId().value_or(QString());
    QList<DomainInfo> custom;
    for (const CustomDomain &d : id.isEmpty() ? state.serverEditor().customDomains() : state.serverEditor().customDomainsOfServer(id))
        custom.append(DomainInfo{d.name, d.url});
    QList<DomainInfo> server;
    if (active) {
        if (forceRefresh || state.domains().isEmpty()) {
            // A failed refresh is swallowed, and the domains the state holds are used.
            try {
                QCoro::Task<> refreshing = state.serverSessions().refreshDomains();
                co_await std::move(refreshing);
            } catch (...) {
            }
            if (!self)
                co_return {};
        }
        server = state.domains();
    } else if (const std::optional<ServerAccess> access = m_playback.server().access()) {
        // A failed fetch leaves only the custom and earlier routes in the list instead of failing
        // it.
        try {
            QCoro::Task<QList<DomainInfo>> fetching = access->adapter->fetchDomains(access->session);
            server = co_await std::move(fetching);
        } catch (...) {
            server.clear();
        }
        if (!self)
            co_return {};
    }
    const QString current = m_playback.server().baseUrl().trimmed();
    // Seeded with the listed routes and the current one, so that an earlier route is added only if
    // it appears nowhere else.
    QSet<QString> known;
    for (const QList<DomainInfo> *list : {&custom, &server})
        for (const DomainInfo &d : *list)
            known.insert(d.url);
    known.insert(current);
    QList<DomainInfo> recentAndCustom;
    int number = 0;
    for (const QString &entry : std::as_const(m_history)) {
        const QString url = entry.trimmed();
        if (url.isEmpty() || known.contains(url))
            continue;
        // Counts the routes shown, not their places in the history: with A current, B custom and
        // the history A, B, C, only C is added, as number 1.
        ++number;
        recentAndCustom.append(DomainInfo{u"上次线路 " + QString::number(number), url});
        known.insert(url);
        if (number >= historyLimit)
            break;
    }
    recentAndCustom.append(custom);
    co_return buildRouteEntries(m_playback.server().baseUrl(), recentAndCustom, server);
}

void PlaybackRoutesController::requestEntries(bool forceRefresh)
{
    m_requested = true;
    m_loading = true;
    // Marks this request as the newest; the result of an older one still under way is dropped when
    // it arrives.
    const quint64 generation = ++m_loadGeneration;
    repaint();
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone once this method
    // returns.
    auto run = [](QPointer<PlaybackRoutesController> self, bool force, quint64 generation) -> QCoro::Task<> {
        std::optional<QString> failure;
        QList<RouteEntry> entries;
        try {
            QCoro::Task<QList<RouteEntry>> resolving = self->resolveEntries(force);
            entries = co_await std::move(resolving);
        } catch (const std::exception &e) {
            failure = shownFailureText(e, FailureLanguage::zh, u"playback");
        }
        // An outdated request must not clear m_loading either, as the newer one is still running.
        if (!self || generation != self->m_loadGeneration)
            co_return;
        self->m_loading = false;
        self->m_entriesError = failure;
        // After a failure the previous list stays, next to the error.
        if (!failure)
            self->m_entries = entries;
        self->repaint();
    };
    startGuarded(run(this, forceRefresh, generation));
}

QCoro::Task<> PlaybackRoutesController::switchRoute(QString url)
{
    url = url.trimmed();
    const QString previous = m_playback.server().baseUrl().trimmed();
    const QString id = serverId();
    // Nothing happens for an empty or unchanged URL, without a server id, or while another switch
    // runs.
    if (url.isEmpty() || url == previous || id.isEmpty() || m_switching)
        co_return;
    QPointer<PlaybackRoutesController> self(this);
    // Taken now because m_playback can't be reached through a destroyed controller, while the old
    // route may still have to be put back then. The app state must outlive this coroutine.
    AppState *state = &m_playback.appState();
    m_switching = true;
    repaint();
    m_playback.repaint();
    // Entered before the outcome is known. If the old route is restored it is the current one
    // again, and resolveEntries() leaves it out.
    rememberHistory(previous);
    // Read before the reopen, since both the new stream and a restored one are resumed from it.
    const std::chrono::microseconds position = m_versions.positionToKeep();
    m_playback.keepPosition(position);
    Saved saved{m_playback.selection(), previous};
    saved.selection.skipHistoryResumeOnce = true;

    bool applied = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<> updating = state->serverEditor().updateServerRoute(id, url);
        co_await std::move(updating);
        // From here on the server has the new route, so a later failure has something to undo.
        applied = true;
        if (!self || m_playback.disposed()) {
            if (self)
                m_switching = false;
            co_return;
        }
        m_playback.server().refreshProfile();
        // The new route starts from a default selection; the old one is kept in `saved` for the
        // way back.
        StreamSelection fresh;
        fresh.skipHistoryResumeOnce = true;
        QCoro::Task<> opening = m_playback.reopenWith(std::move(fresh));
        co_await std::move(opening);
        bool picture = false;
        if (self && !m_playback.disposed()) {
            QCoro::Task<bool> waiting = m_versions.waitForVideoSignal(pictureWait);
            picture = co_await std::move(waiting);
        }
        // `self` is tested first, as the other conditions reach through the controller. A player
        // that is ready but shows no picture within pictureWait counts as failed too.
        if (!self || m_playback.disposed() || m_playback.failed() || !m_playback.playerReady() || !picture) {
            if (self) {
                QCoro::Task<> restoring = restorePrevious(saved, position, noPictureText.toString());
                co_await std::move(restoring);
            } else {
                // The page is gone: its server still gets the old route back.
                try {
                    QCoro::Task<> back = state->serverEditor().updateServerRoute(id, saved.baseUrl);
                    co_await std::move(back);
                } catch (...) {
                }
            }
            if (self) {
                m_switching = false;
                repaint();
                m_playback.repaint();
            }
            co_return;
        }
        QCoro::Task<> resuming = m_versions.resumeAfterSwitch(position);
        co_await std::move(resuming);
    } catch (const std::exception &e) {
        // Only noted here, because a co_await is not allowed inside a catch block; the restore
        // follows below.
        failure = shownFailureText(e, FailureLanguage::zh, u"playback");
    }
    if (failure) {
        // If storing the route itself threw, the old one was never replaced and nothing is put
        // back. The empty message keeps restorePrevious() silent, so that only the notice below
        // appears.
        if (applied && self) {
            QCoro::Task<> restoring = restorePrevious(saved, position, QString());
            co_await std::move(restoring);
        }
        if (self && !m_playback.disposed())
            m_playback.notify(failedPrefix + *failure);
    }
    if (self) {
        m_switching = false;
        repaint();
        m_playback.repaint();
    }
}

// Stores the old route, then reopens and resumes. A failure to store it doesn't stop the reopen,
// and on a disposed page only the route and profile are put back. A blank message shows no notice.
QCoro::Task<> PlaybackRoutesController::restorePrevious(Saved saved, std::chrono::microseconds position, QString message)
{
    QPointer<PlaybackRoutesController> self(this);
    AppState *state = &m_playback.appState();
    const QString id = serverId();
    try {
        QCoro::Task<> back = state->serverEditor().updateServerRoute(id, saved.baseUrl);
        co_await std::move(back);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_playback.server().refreshProfile();
    if (m_playback.disposed())
        co_return;
    QCoro::Task<> opening = m_playback.reopenWith(saved.selection);
    co_await std::move(opening);
    if (!self || m_playback.disposed())
        co_return;
    QCoro::Task<> resuming = m_versions.resumeAfterSwitch(position);
    co_await std::move(resuming);
    if (!self || m_playback.disposed())
        co_return;
    if (!message.trimmed().isEmpty())
        m_playback.notify(message.trimmed());
}

} // namespace tavimo
