// The open player's events: subscriptions, preferred tracks, position and buffering, errors and
// the network speed readout.
#include "app/pages/local_playback/local_player_state.h"

#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "core/app_diagnostics_logger.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/track_preferences.h"
#include "state/app_state.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// Negative, NaN and infinite times become 0, which also keeps llround away from values it cannot
// convert. 1.5 gives 1500000.
Micros fromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return Micros(0);
    return Micros(static_cast<qint64>(std::llround(seconds * 1'000'000.0)));
}

qint64 wholeMs(Micros value)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

// Takes over the raw pointer and deletes it only once dispose() has finished. As a free function
// it uses nothing of the player state, which may be gone by then.
QCoro::Task<> disposeThumbnails(MpvThumbnailGenerator *generator)
{
    QCoro::Task<> disposing = generator->dispose();
    co_await std::move(disposing);
    delete generator;
}

} // namespace

LocalPlayerState::LocalPlayerState(AppState &appState, bool fullScreen, Clock &clock,
                                   std::shared_ptr<PlayerService> service, QObject *parent)
    : QObject(parent), m_appState(appState), m_fullScreen(fullScreen), m_clock(clock), m_service(std::move(service))
{
}

LocalPlayerState::~LocalPlayerState() = default;

const AppSettings &LocalPlayerState::settings() const
{
    return m_appState.settings();
}

// The flag stops coroutines that are still sleeping or polling when they resume, and a timer id of
// 0 makes a pending tick stale.
void LocalPlayerState::dispose()
{
    m_disposed = true;
    m_netSpeedTimer = 0;
    cancelSubscriptions();
    releaseThumbnailGenerator();
}

bool LocalPlayerState::playerOpen() const
{
    return m_service->player() && m_service->controller();
}

bool LocalPlayerState::isPlaying() const
{
    return m_service->isPlaying();
}

// Reads mpv's speed property as text. A closed player, a missing or unreadable value and a rate of
// 0 or less all count as normal speed.
double LocalPlayerState::currentRate() const
{
    if (!playerOpen())
        return 1.0;
    bool ok = false;
    const double rate = m_service->player()->propertyString(u"speed"_qs).value_or(QString()).toDouble(&ok);
    return ok && std::isfinite(rate) && rate > 0 ? rate : 1.0;
}

void LocalPlayerState::setThumbnailGenerator(std::unique_ptr<MpvThumbnailGenerator> generator)
{
    m_thumbnailGenerator = std::move(generator);
}

// release() empties the member at once, so a second call does nothing and a new generator can be
// set while the old one is still being disposed.
void LocalPlayerState::releaseThumbnailGenerator()
{
    if (m_thumbnailGenerator)
        startGuarded(disposeThumbnails(m_thumbnailGenerator.release()));
}

// The screen's copy changes immediately; the stored setting follows through the guarded task.
void LocalPlayerState::turnOffAnime4k()
{
    m_anime4kPreset = Anime4kPreset::Off;
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
}

void LocalPlayerState::refreshTracks()
{
    if (MpvPlayer *player = m_service->player())
        m_tracks = player->tracks();
}

// The cursor must be moved here: with m_position already at the target, the next onPosition() sees
// no jump. After seeking from 10 s to 60 s, a report of 60.1 s is compared with 60 s and would not
// sync by itself.
void LocalPlayerState::seeked(Micros target)
{
    m_position = target;
    m_danmaku->syncCursor(target);
}

// Comments stand still while the picture does, so this has to run whenever buffering or the
// playing state changes.
void LocalPlayerState::updateDanmakuPause()
{
    m_danmaku->applyPauseState(m_buffering || !m_service->isPlaying());
}

// Clears what belongs to the previous file before the next one is attached. Resetting the two
// preferred-track flags lets the language preferences apply again, and dropping the subscriptions
// keeps late events of the old playback from filling the fresh values.
void LocalPlayerState::resetForFileStart(bool networkSource, QString fileName)
{
    m_fileName = std::move(fileName);
    m_error.reset();
    m_preferredAudioApplied = false;
    m_preferredSubtitleApplied = false;
    m_buffering = false;
    m_isNetworkSource = networkSource;
    m_tracks.clear();
    m_videoParams.clear();
    m_position = Micros(0);
    m_duration = Micros(0);
    // Without a last refresh time the first position report of the new file repaints at once.
    m_lastPositionRefreshAtMs.reset();
    cancelSubscriptions();
    m_bufferedPosition = Micros(0);
    m_bufferSampleAtMs.reset();
    m_bufferSampleValue = Micros(0);
    m_bufferFillRate.reset();
    m_netSpeedTimer = 0;
    m_netSpeedPolling = false;
    m_netSpeedBytesPerSecond.reset();
}

void LocalPlayerState::cancelSubscriptions()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    // The position connection is kept outside the list, so it needs its own disconnect.
    // Disconnecting one that was never made does no harm.
    disconnect(m_positionSubscription);
}

void LocalPlayerState::attachPlayer()
{
    m_tracks = m_service->player()->tracks();
    maybeApplyPreferredTracks();
    MpvPlayer *player = m_service->player();
    if (!player)
        return;
    // The track subscription ends with its player.
    connect(player, &MpvPlayer::tracksChanged, this, [this, player] {
        // A player that has been replaced may still emit; its tracks must not overwrite those of
        // the current one.
        if (m_service->player() != player)
            return;
        m_tracks = player->tracks();
        maybeApplyPreferredTracks();
        repaint();
    });
    m_subscriptions.append(connect(m_service.get(), &PlayerService::playerError, this, &LocalPlayerState::onPlayerError));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferingChanged, this, &LocalPlayerState::onBuffering));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferChanged, this, &LocalPlayerState::onBuffered));
    m_subscriptions.append(connect(player, &MpvPlayer::playingChanged, this, [this] {
        updateDanmakuPause();
        repaint();
    }));
}

// Needs an open player and runs once per file start. A second call without cancelSubscriptions()
// would leave the first position connection in place with its handle lost, and each report would
// be handled twice.
void LocalPlayerState::followPlayer()
{
    MpvPlayer *player = m_service->player();
    m_videoParams = player->videoParams();
    m_subscriptions.append(connect(player, &MpvPlayer::videoParamsChanged, this, [this, player] {
        m_videoParams = player->videoParams();
        repaint();
    }));
    m_positionSubscription = connect(player, &MpvPlayer::positionChanged, this, &LocalPlayerState::onPosition);
    updateDanmakuPause();
}

QList<PlayerTrack> LocalPlayerState::tracksOfType(QStringView type) const
{
    QList<PlayerTrack> out;
    std::copy_if(m_tracks.cbegin(), m_tracks.cend(), std::back_inserter(out),
                 [type](const PlayerTrack &t) { return t.type == type; });
    return out;
}

// Each preference gets one attempt per file. The flag is set whether or not a track matched, so a
// later track change does not override what was chosen in the meantime.
void LocalPlayerState::maybeApplyPreferredTracks()
{
    MpvPlayer *player = m_service->player();
    if (!player || !m_service->controller())
        return;
    const AppSettings &s = settings();
    if (!m_preferredAudioApplied) {
        if (const auto pick = pickPreferredAudioTrack(tracksOfType(u"audio"), s.preferredAudioLang))
            player->setPropertyString(u"aid"_qs, QString::number(pick->id));
        m_preferredAudioApplied = true;
    }
    if (!m_preferredSubtitleApplied) {
        // Subtitles turned off are an explicit choice and set sid to "no". A language without a
        // matching track leaves sid as the player has it.
        if (isSubtitleOffPreference(s.preferredSubtitleLang)) {
            player->setPropertyString(u"sid"_qs, u"no"_qs);
        } else if (const auto pick = pickPreferredSubtitleTrack(tracksOfType(u"sub"), s.preferredSubtitleLang)) {
            player->setPropertyString(u"sid"_qs, QString::number(pick->id));
        }
        m_preferredSubtitleApplied = true;
    }
}

// ---- player events

void LocalPlayerState::onPosition(double seconds)
{
    // The old position is kept to tell a jump from normal progress. From 10 s, a report between 8
    // s and 13 s only drains the comments; 13.5 s or 7 s moves the cursor first, so that drain()
    // starts from the new place.
    const Micros previous = m_position;
    m_position = fromSeconds(seconds);
    if (m_position < previous - 2s || m_position > previous + 3s)
        m_danmaku->syncCursor(m_position);
    m_danmaku->drain(m_position);
    const qint64 nowMs = m_clock.monotonicMs();
    // Comments are drained on every report, but repaints are held to the refresh interval. The
    // first report and a step of a second or more in either direction repaint without waiting.
    const bool due = !m_lastPositionRefreshAtMs || nowMs - *m_lastPositionRefreshAtMs >= positionRefreshInterval.count()
        || std::abs(wholeMs(m_position) - wholeMs(previous)) >= 1000;
    if (!due)
        return;
    m_lastPositionRefreshAtMs = nowMs;
    repaint();
}

void LocalPlayerState::onBuffering(bool buffering)
{
    m_buffering = buffering;
    updateDanmakuPause();
    // The fill rate is measured within one buffering phase, so both its start and its end discard
    // the old sample.
    m_bufferFillRate.reset();
    m_bufferSampleAtMs.reset();
    m_bufferSampleValue = m_bufferedPosition;
    repaint();
}

void LocalPlayerState::onBuffered(double seconds)
{
    // Stored before the early return, because onBuffering() takes it as the starting value of the
    // next sample.
    m_bufferedPosition = fromSeconds(seconds);
    if (!settings().showBufferSpeed || !m_buffering)
        return;
    const int intervalMs = LocalPlaybackFormat::refreshIntervalMs(settings().bufferSpeedRefreshSeconds);
    const qint64 nowMs = m_clock.monotonicMs();
    // The first report of a phase is only a baseline; a rate needs a second one at least the
    // refresh interval later.
    if (!m_bufferSampleAtMs) {
        m_bufferSampleAtMs = nowMs;
        m_bufferSampleValue = m_bufferedPosition;
        m_bufferFillRate.reset();
        repaint();
        return;
    }
    const qint64 elapsedMs = nowMs - *m_bufferSampleAtMs;
    if (elapsedMs < intervalMs)
        return;
    // The rate is media time gained per real time: 3000 ms gained in 1500 ms gives 2.0. If the
    // buffered position moved back, as after a seek, there is no meaningful rate and the value is
    // cleared.
    const qint64 gainedMs = wholeMs(m_bufferedPosition) - wholeMs(m_bufferSampleValue);
    if (elapsedMs > 0 && gainedMs >= 0)
        m_bufferFillRate = static_cast<double>(gainedMs) / static_cast<double>(elapsedMs);
    else
        m_bufferFillRate.reset();
    m_bufferSampleAtMs = nowMs;
    m_bufferSampleValue = m_bufferedPosition;
    repaint();
}

void LocalPlayerState::onPlayerError(const QString &text)
{
    AppDiagnosticsLogger::instance().warn(logCategory, u"Player emitted error",
                                          {{u"fileName"_qs, m_fileName},
                                           {u"source"_qs, AppDiagnosticsLogger::summarizeUrl(m_selectedUrl)},
                                           {u"message"_qs, maskLogText(text)}});
    const QString lower = text.toLower();
    // An error that mentions shaders while a preset is active is blamed on the preset: it is
    // switched off, the shaders are cleared and a short notice appears, but m_error stays unset.
    // With the preset off the same text is treated as an ordinary error.
    if ((lower.contains(u"glsl") || lower.contains(u"shader")) && m_anime4kPreset != Anime4kPreset::Off) {
        turnOffAnime4k();
        if (MpvPlayer *player = m_service->player())
            startGuarded(Anime4k::clear(player));
        snack(anime4kFailedText.toString());
        repaint();
        return;
    }
    m_error = maskLogText(text);
    repaint();
}

// ---- network speed

void LocalPlayerState::armNetSpeedTick(std::chrono::milliseconds delay)
{
    // Every arming takes a new id, and only the latest counts. If timer 4 is still asleep when 5
    // is armed, 4 wakes, finds 5 in m_netSpeedTimer and ends.
    const quint64 id = ++m_timerSerial;
    m_netSpeedTimer = id;
    startGuarded(runNetSpeedTimer(QPointer<LocalPlayerState>(this), &m_clock, delay, id));
}

// Gets the state as a QPointer because it may be destroyed during the sleep. The clock is a plain
// pointer and has to live until the sleep is over.
QCoro::Task<> LocalPlayerState::runNetSpeedTimer(QPointer<LocalPlayerState> self, Clock *clock,
                                                 std::chrono::milliseconds delay, quint64 id)
{
    QCoro::Task<> sleeping = clock->sleep(delay);
    co_await std::move(sleeping);
    if (!self || self->m_disposed || self->m_netSpeedTimer != id)
        co_return;
    self->m_netSpeedTimer = 0;
    startGuarded(self->netSpeedTick());
}

// The next tick is armed only after the poll has finished, so a slow query stretches the gap
// between ticks instead of piling up queries.
QCoro::Task<> LocalPlayerState::netSpeedTick()
{
    QPointer<LocalPlayerState> self(this);
    QCoro::Task<> polling = pollNetSpeed();
    co_await std::move(polling);
    // self is tested first, since m_disposed may not be read once the object is gone.
    if (!self || m_disposed)
        co_return;
    scheduleNetSpeedTick();
}

// Decides whether the chain of ticks goes on. It ends for a local file, and also without an open
// player or during external playback, where the last speed is removed from the screen as well.
void LocalPlayerState::scheduleNetSpeedTick()
{
    m_netSpeedTimer = 0;
    if (!m_isNetworkSource)
        return;
    if (playerOpen() && !m_service->isExternalPlayback()) {
        armNetSpeedTick(std::chrono::milliseconds(LocalPlaybackFormat::refreshIntervalMs(settings().bufferSpeedRefreshSeconds)));
        return;
    }
    if (m_netSpeedBytesPerSecond) {
        m_netSpeedBytesPerSecond.reset();
        repaint();
    }
}

QCoro::Task<> LocalPlayerState::pollNetSpeed()
{
    // One query at a time: a call made while another is waiting returns without touching the shown
    // speed.
    if (m_netSpeedPolling)
        co_return;
    if (!playerOpen() || m_service->isExternalPlayback()) {
        if (m_netSpeedBytesPerSecond) {
            m_netSpeedBytesPerSecond.reset();
            repaint();
        }
        co_return;
    }
    QPointer<LocalPlayerState> self(this);
    m_netSpeedPolling = true;
    // The device counter has no value on this platform: the player's input rate stands in.
    std::optional<double> rate;
    try {
        QCoro::Task<std::optional<double>> querying = m_service->queryNetworkInputRateBytesPerSecond();
        rate = co_await std::move(querying);
    } catch (...) {
        // The flag has to be cleared before rethrowing, or every later poll would return at the
        // check above.
        if (self)
            m_netSpeedPolling = false;
        throw;
    }
    if (!self)
        co_return;
    m_netSpeedPolling = false;
    // No usable rate removes the shown speed, and repaints only if there was one. The next good
    // sample then starts the smoothing afresh.
    if (!rate || !std::isfinite(*rate)) {
        if (m_netSpeedBytesPerSecond) {
            m_netSpeedBytesPerSecond.reset();
            repaint();
        }
        co_return;
    }
    // With 100 shown and a sample of 200 the new value is 0.7 * 100 + 0.3 * 200 = 130, so single
    // spikes are damped.
    m_netSpeedBytesPerSecond = LocalPlaybackFormat::smoothSpeed(m_netSpeedBytesPerSecond, *rate);
    repaint();
}

} // namespace tavimo
