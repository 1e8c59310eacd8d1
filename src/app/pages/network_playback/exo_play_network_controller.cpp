/*
 * Holds the state behind a playback page that has no player to drive: start() resolves the server
 * and runs open(), which resets the per-open state and ends in an error text. The view pulls its
 * state through getters after changed(), while snackBar() and replaceWithMpvPage() carry messages
 * and the way out. The coroutines hold a QPointer to this object and test it with m_disposed after
 * a suspension, before touching members again. dispose() ends the page once and sends the stop
 * report.
 */
#include "app/pages/network_playback/exo_play_network_controller.h"

#include "core/guarded_task.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace tavimo {

// The TV bars read m_args.isTv, not args, because args has already been moved from; this relies on
// m_args being declared before m_tvBars.
ExoPlayNetworkController::ExoPlayNetworkController(AppState &appState, PlayNetworkPageArgs args, Options options,
                                                   QObject *parent)
    : QObject(parent), m_appState(appState), m_args(std::move(args)), m_options(std::move(options)),
      m_tvBars(new TvBarsController(appState, m_args.isTv, this)), m_audioStreamIndex(m_args.audioStreamIndex),
      m_subtitleStreamIndex(m_args.subtitleStreamIndex)
{
    connect(m_tvBars, &TvBarsController::changed, this, &ExoPlayNetworkController::changed);
    // Made here as well as in open(), so danmaku() has an object to return before start() runs.
    makeDanmaku();
}

ExoPlayNetworkController::~ExoPlayNetworkController()
{
    dispose();
}

// A fresh danmaku state per open: no sources, no choice, no heat map, not paused and the
// appearance copied from the settings again.
void ExoPlayNetworkController::makeDanmaku()
{
    // Works on a copy, so the configured dialogs are still in m_options for the next open.
    NetworkDanmakuController::Hooks hooks = m_options.danmakuDialogs;
    hooks.title = m_args.title;
    hooks.itemId = m_args.itemId;
    hooks.lastPosition = [this] { return m_lastPosition; };
    // The heat map and the online load's duration need the platform player.
    hooks.playerDuration = [] { return Micros(0); };
    hooks.resolveAccess = [this] { return m_serverAccess; };
    hooks.pageAccess = [this] { return m_serverAccess; };
    if (m_danmaku) {
        // dispose() stops the old state at once, while deleteLater() keeps the object valid until
        // the event loop runs, in case one of its own calls is still on the stack.
        m_danmaku->dispose();
        m_danmaku->deleteLater();
    }
    m_danmaku = new NetworkDanmakuController(m_appState, std::move(hooks), this);
    connect(m_danmaku, &NetworkDanmakuController::changed, this, &ExoPlayNetworkController::changed);
    connect(m_danmaku, &NetworkDanmakuController::snackBar, this, &ExoPlayNetworkController::snackBar);
}

QString ExoPlayNetworkController::serverId() const
{
    // The page's own server wins over the app's active one; with neither, the id is empty and
    // chooseVersion() stores nothing.
    if (m_args.server && !m_args.server->id.isEmpty())
        return m_args.server->id;
    return m_appState.activeServerId().value_or(QString());
}

bool ExoPlayNetworkController::remoteKeysActive() const
{
    return m_args.isTv || m_appState.settings().forceRemoteControlKeys;
}

void ExoPlayNetworkController::start()
{
    // Access comes before open(), since the danmaku hooks, versionList() and reportStopped() all
    // read m_serverAccess.
    m_serverAccess = resolveServerAccess(m_appState, m_args.server);
    m_args.restoreSeriesStreams(m_appState, serverId(), m_audioStreamIndex, m_subtitleStreamIndex);
    startGuarded(open());
}

QCoro::Task<> ExoPlayNetworkController::open()
{
    QPointer self(this);
    m_error.reset();
    m_loading = true;
    // Each open is a new playback, so it may report its own stop and must not reuse the session
    // and source ids of the one before.
    m_stopReported = false;
    m_playSessionId.reset();
    m_mediaSourceId.reset();
    m_controlsVisible = true;
    makeDanmaku();
    // Moving the player out first makes hasPlayer() false while the old one is still shutting
    // down.
    if (auto player = std::move(m_player))
        co_await player->dispose();
    // self is tested first, because m_disposed can't be read once the object is gone.
    if (!self || m_disposed)
        co_return;
    // Listeners see two states: loading without an error here, then the error with loading off.
    emit changed();
    // No platform video player exists here; the version switch's resume is left unused.
    m_error = u"Exception: "_qs + unsupportedText.toString();
    m_versionResumePosition.reset();
    m_loading = false;
    emit changed();
}

void ExoPlayNetworkController::showNotSupported(const QString &feature)
{
    if (!m_disposed)
        emit snackBar(notSupportedPrefix.toString() + feature);
}

QCoro::Task<> ExoPlayNetworkController::switchCore()
{
    // Saving the setting suspends, so the page may be gone before the signal is due.
    QPointer self(this);
    // Only a platform player learns a position, so no forced progress is stored here: a stored
    // position is never replaced by zero.
    const Micros position = m_lastPosition;
    co_await m_appState.playbackSettings().setPlayerCore(PlayerCore::Mpv);
    if (!self || m_disposed)
        co_return;
    PlayNetworkPageArgs next;
    next.title = m_args.title;
    next.itemId = m_args.itemId;
    next.server = m_args.server;
    next.isTv = m_args.isTv;
    next.seriesId = m_args.seriesId;
    // Zero means no known position and is passed as no start position; 90 s is passed as
    // 90,000,000 µs.
    next.startPosition = position > Micros(0) ? std::optional<Micros>(position) : std::nullopt;
    // The user's choice comes first, then the opened version, then the one the page was started
    // with.
    next.mediaSourceId = m_selectedMediaSourceId ? m_selectedMediaSourceId
                         : m_mediaSourceId      ? m_mediaSourceId
                                                : m_args.mediaSourceId;
    next.audioStreamIndex = m_audioStreamIndex;
    next.subtitleStreamIndex = m_subtitleStreamIndex;
    emit replaceWithMpvPage(next);
}

QCoro::Task<QJsonArray> ExoPlayNetworkController::versionList()
{
    // Only a non-empty list is kept, so after a failure or an empty answer the next call asks the
    // server again.
    if (!m_mediaSources.isEmpty())
        co_return m_mediaSources;
    if (!m_serverAccess) {
        emit snackBar(noVersionsText.toString());
        co_return {};
    }
    QPointer self(this);
    // The copies live in the coroutine frame, so the request doesn't depend on members while it is
    // suspended.
    const ServerAccess access = *m_serverAccess;
    const QString itemId = m_args.itemId;
    QJsonArray sources;
    ++m_playbackInfoRequests;
    try {
        const PlaybackInfoResult info = co_await access.adapter->fetchPlaybackInfo(access.session, itemId, true);
        for (const QJsonValue &v : info.mediaSources)
            if (v.isObject())
                sources.append(v);
    } catch (...) {
        // A failed request counts as an empty list and gets the same message below.
        sources = {};
    }
    if (!self || m_disposed)
        co_return {};
    m_mediaSources = sources;
    if (sources.isEmpty())
        emit snackBar(noVersionsText.toString());
    co_return sources;
}

QString ExoPlayNetworkController::currentVersionId() const
{
    // The opened version outranks the chosen one, the reverse of switchCore(); open() clears the
    // former, so the choice then shows.
    return m_mediaSourceId.value_or(m_selectedMediaSourceId.value_or(QString()));
}

QCoro::Task<> ExoPlayNetworkController::chooseVersion(QString answer)
{
    const QString id = answer.trimmed();
    // Choosing the current version again changes nothing and doesn't reopen.
    if (id.isEmpty() || id == currentVersionId() || m_disposed)
        co_return;
    const QString series = m_args.seriesId.value_or(QString()).trimmed();
    const QString server = serverId().trimmed();
    if (!series.isEmpty() && !server.isEmpty()) {
        // The server's own order, not the sheet's sorted one.
        for (int i = 0; i < m_mediaSources.size(); ++i)
            if (m_mediaSources.at(i).toObject().value(u"Id"_qs).toString() == id) {
                // The list position is stored, not the id: with ids a, b, c, choosing c stores 2.
                // The save isn't awaited, so it doesn't hold up the reopening.
                startGuarded(m_appState.seriesOverrides().setSeriesMediaSourceIndex(i, server, series));
                break;
            }
    }
    m_selectedMediaSourceId = id;
    // Stream indexes count within one version's streams and would point at other tracks in the new
    // one.
    m_audioStreamIndex.reset();
    m_subtitleStreamIndex.reset();
    m_versionResumePosition = m_lastPosition;
    emit changed();
    co_await open();
}

QString ExoPlayNetworkController::orientationText(OrientationMode mode)
{
    switch (mode) {
    case OrientationMode::Landscape:
        return u"锁定横屏"_qs;
    case OrientationMode::Portrait:
        return u"锁定竖屏"_qs;
    case OrientationMode::Auto:
        // Auto shares the final return, which also covers a value outside the enum.
        break;
    }
    return u"自动旋转"_qs;
}

void ExoPlayNetworkController::cycleOrientationMode()
{
    m_orientationMode = m_orientationMode == OrientationMode::Auto        ? OrientationMode::Landscape
                        : m_orientationMode == OrientationMode::Landscape ? OrientationMode::Portrait
                                                                          : OrientationMode::Auto;
    emit changed();
    if (!m_disposed)
        emit snackBar(orientationText(m_orientationMode));
}

QCoro::Task<> ExoPlayNetworkController::reportStopped()
{
    if (m_stopReported)
        co_return;
    // Set before the first suspension, so a second call during the report returns at once.
    m_stopReported = true;
    const Micros position = m_lastPosition;
    // Without a platform player no position is known: reporting zero would wipe the server's
    // resume point, so nothing is sent.
    if (position <= Micros(0) || !m_serverAccess)
        co_return;
    // From here on only locals are used, so the report can finish after the controller is
    // destroyed.
    const ServerAccess access = *m_serverAccess;
    const QString itemId = m_args.itemId;
    // A tick is a tenth of a microsecond: 90 s is 90,000,000 µs, or 900,000,000 ticks.
    const qint64 ticks = position.count() * 10;
    if (m_playSessionId && m_mediaSourceId) {
        const QString source = *m_mediaSourceId;
        const QString session = *m_playSessionId;
        try {
            co_await access.adapter->reportPlaybackStopped(access.session, itemId, source, session, ticks);
        } catch (...) {
        }
    }
    // Has its own try block, so the position is still sent when the stop report fails or lacks its
    // ids.
    try {
        co_await access.adapter->updatePlaybackPosition(access.session, itemId, ticks);
    } catch (...) {
    }
}

void ExoPlayNetworkController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_danmaku->dispose();
    startGuarded(reportStopped());
    // The player is a parameter of a lambda without captures, so the coroutine frame owns it until
    // its shutdown ends.
    if (auto player = std::move(m_player))
        startGuarded([](std::unique_ptr<PlatformVideoPlayer> p) -> QCoro::Task<> { co_await p->dispose(); }(
            std::move(player)));
}

} // namespace tavimo
