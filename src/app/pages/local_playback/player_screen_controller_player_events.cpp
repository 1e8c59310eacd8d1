// The open player's events: subscriptions, preferred tracks, subtitle options, position and
// buffering, errors and the network speed readout.
#include "app/pages/local_playback/player_screen_controller.h"

#include "app/pages/local_playback/local_playback_format.h"
#include "core/app_diagnostics_logger.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/track_preferences.h"
#include "state/app_state.h"

#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// NaN, infinite and negative input becomes zero, since llround has no usable result for values
// that are not finite. 1.5 seconds gives 1,500,000 microseconds.
Micros fromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return Micros(0);
    return Micros(static_cast<qint64>(std::llround(seconds * 1'000'000.0)));
}

// Cuts toward zero instead of rounding: 1999 microseconds count as 1 ms.
qint64 wholeMs(Micros value)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(value).count();
}

} // namespace

// Needs an open player: without one it returns before connecting anything, the service's error
// signal included.
void PlayerScreenController::subscribeToPlayer()
{
    MpvPlayer *player = m_service->player();
    if (!player)
        return;
    // The track subscription ends with its player.
    connect(player, &MpvPlayer::tracksChanged, this, [this, player] {
        // A signal from a player that the service has since replaced must not overwrite the tracks
        // of the new one.
        if (m_service->player() != player)
            return;
        m_tracks = player->tracks();
        maybeApplyPreferredTracks();
        repaint();
    });
    // This signal comes from the service, which is not tied to one player, so the connection does
    // not end when a player goes away. Its handle is kept in m_subscriptions with those of the
    // buffering and playing signals.
    m_subscriptions.append(connect(m_service.get(), &PlayerService::playerError, this, &PlayerScreenController::onPlayerError));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferingChanged, this, &PlayerScreenController::onBuffering));
    m_subscriptions.append(connect(player, &MpvPlayer::bufferChanged, this, &PlayerScreenController::onBuffered));
    m_subscriptions.append(connect(player, &MpvPlayer::playingChanged, this, [this] {
        updateDanmakuPause();
        repaint();
    }));
}

// Runs on every track change, but the two flags let each preference act once. Without them a track
// the user picked later would be replaced by the preferred one at the next change.
void PlayerScreenController::maybeApplyPreferredTracks()
{
    MpvPlayer *player = m_service->player();
    if (!player || !m_service->controller())
        return;
    const AppSettings &settings = m_appState.settings();
    if (!m_preferredAudioApplied) {
        QList<PlayerTrack> audio;
        for (const PlayerTrack &t : std::as_const(m_tracks))
            if (t.type == u"audio")
                audio.append(t);
        // When nothing matches the preferred language no property is set, and the player keeps its
        // own choice of track.
        if (const auto pick = pickPreferredAudioTrack(audio, settings.preferredAudioLang))
            player->setPropertyString(u"aid"_qs, QString::number(pick->id));
        // Set even when no track matched: the first list seen with a player and controller present
        // settles the matter, and tracks that appear later do not reopen it.
        m_preferredAudioApplied = true;
    }
    if (!m_preferredSubtitleApplied) {
        // Turning subtitles off is a preference of its own. Merely skipping the selection would
        // leave the player free to show a track it chose itself.
        if (isSubtitleOffPreference(settings.preferredSubtitleLang)) {
            player->setPropertyString(u"sid"_qs, u"no"_qs);
        } else {
            QList<PlayerTrack> subtitles;
            for (const PlayerTrack &t : std::as_const(m_tracks))
                if (t.type == u"sub")
                    subtitles.append(t);
            if (const auto pick = pickPreferredSubtitleTrack(subtitles, settings.preferredSubtitleLang))
                player->setPropertyString(u"sid"_qs, QString::number(pick->id));
        }
        m_preferredSubtitleApplied = true;
    }
}

// Sends the stored subtitle fields as a complete set, so every setter can share it. The fields
// have to be assigned before the call, because they are read here and not passed in.
QCoro::Task<> PlayerScreenController::applyMpvSubtitleOptions()
{
    MpvPlayer *player = m_service->player();
    if (!player || !m_service->controller() || m_service->isExternalPlayback())
        co_return;
    // The position is limited to 0 to 20 and then scaled by 5: 8 gives a margin of 40, and 25 is
    // first cut to 20 and gives 100.
    const int marginY = std::clamp(static_cast<int>(std::lround(std::clamp(m_subtitlePosition, 0, 20) * 5.0)), 0, 200);
    // mpv takes these as text. The delay keeps three decimals, so 0.3 is sent as "0.300", and a
    // font size of 72 is sent as 60.
    const QList<std::pair<QString, QString>> options{
        {u"sub-delay"_qs, QString::number(m_subtitleDelaySeconds, 'f', 3)},
        {u"sub-font-size"_qs, QString::number(std::clamp(m_subtitleFontSize, 12.0, 60.0))},
        {u"sub-margin-y"_qs, QString::number(marginY)},
        {u"sub-bold"_qs, m_subtitleBold ? u"yes"_qs : u"no"_qs},
        {u"sub-border-size"_qs, u"2.2"_qs},
        {u"sub-shadow-offset"_qs, u"1.0"_qs},
        {u"sub-ass-override"_qs, m_subtitleAssOverride ? u"force"_qs : u"no"_qs},
    };
    // Each on its own: one the player refuses leaves the others in place.
    for (const auto &[name, value] : options)
        player->setPropertyString(name, value);
}

// Assigns all five fields first and sends them once, where the single setters would each send the
// whole set.
void PlayerScreenController::setSubtitleOptions(double delaySeconds, double fontSize, int position, bool bold,
                                                bool assOverride)
{
    m_subtitleDelaySeconds = delaySeconds;
    m_subtitleFontSize = fontSize;
    m_subtitlePosition = position;
    m_subtitleBold = bold;
    m_subtitleAssOverride = assOverride;
    startGuarded(applyMpvSubtitleOptions());
    repaint();
}

// ---- player events

void PlayerScreenController::updateDanmakuPause()
{
    // Comments must stand still in either case: while the player waits for data, even though it
    // may still count as playing, and while it is not playing.
    m_danmaku->applyPauseState(m_buffering || !m_service->isPlaying());
}

// Called after a finished seek. onPosition notices larger jumps by itself, but a seek of a second
// or so stays within its limits and would leave the cursor where it was.
void PlayerScreenController::onSeeked(Micros target)
{
    m_danmaku->syncCursor(target);
}

void PlayerScreenController::onPosition(double seconds)
{
    const Micros previous = m_position;
    m_position = fromSeconds(seconds);
    // Small moves are normal progress; a larger one is treated as a jump. From 10 s, a report of
    // 12 s just continues, while 7.5 s or 13.5 s moves the cursor. This has to come before drain,
    // which would otherwise work from the old cursor.
    if (m_position < previous - 2s || m_position > previous + 3s)
        m_danmaku->syncCursor(m_position);
    m_danmaku->drain(m_position);
    const qint64 nowMs = m_clock.monotonicMs();
    // Position reports can come faster than the screen needs them. A repaint is due for the first
    // report, after the refresh interval, or when the position moved by a second or more. The
    // drain above is not held back by this.
    const bool due = !m_lastPositionRefreshAtMs || nowMs - *m_lastPositionRefreshAtMs >= positionRefreshInterval.count()
        || std::abs(wholeMs(m_position) - wholeMs(previous)) >= 1000;
    if (!due)
        return;
    m_lastPositionRefreshAtMs = nowMs;
    repaint();
}

// Both the start and the end of buffering discard the measured rate. With the sample time empty,
// the next onBuffered takes a new baseline instead of measuring across the change.
void PlayerScreenController::onBuffering(bool buffering)
{
    m_buffering = buffering;
    updateDanmakuPause();
    m_bufferFillRate.reset();
    m_bufferSampleAtMs.reset();
    m_bufferSampleValue = m_bufferedPosition;
    repaint();
}

void PlayerScreenController::onBuffered(double seconds)
{
    // The buffered position is kept up to date even when no speed is measured, since onBuffering
    // uses it as its sample value.
    m_bufferedPosition = fromSeconds(seconds);
    if (!m_appState.settings().showBufferSpeed || !m_buffering)
        return;
    const int intervalMs = LocalPlaybackFormat::refreshIntervalMs(m_appState.settings().bufferSpeedRefreshSeconds);
    const qint64 nowMs = m_clock.monotonicMs();
    // One point gives no rate, so the first report only sets the baseline.
    if (!m_bufferSampleAtMs) {
        m_bufferSampleAtMs = nowMs;
        m_bufferSampleValue = m_bufferedPosition;
        m_bufferFillRate.reset();
        repaint();
        return;
    }
    const qint64 elapsedMs = nowMs - *m_bufferSampleAtMs;
    // The old sample is kept here, so the next report measures over the longer span since that
    // sample.
    if (elapsedMs < intervalMs)
        return;
    const qint64 gainedMs = wholeMs(m_bufferedPosition) - wholeMs(m_bufferSampleValue);
    // The rate is media time gained per unit of real time: 3000 ms of media in 1500 ms gives 2.0.
    // If the buffered position went backwards, there is no meaningful rate and none is shown.
    if (elapsedMs > 0 && gainedMs >= 0)
        m_bufferFillRate = static_cast<double>(gainedMs) / static_cast<double>(elapsedMs);
    else
        m_bufferFillRate.reset();
    m_bufferSampleAtMs = nowMs;
    m_bufferSampleValue = m_bufferedPosition;
    repaint();
}

void PlayerScreenController::onPlayerError(const QString &text)
{
    // The log gets a summary of the source address and a masked message, because either can carry
    // private parts of a network URL.
    AppDiagnosticsLogger::instance().warn(logCategory, u"Player emitted error",
                                          {{u"fileName"_qs, currentEntry() ? currentEntry()->name : QString()},
                                           {u"source"_qs, AppDiagnosticsLogger::summarizeUrl(m_selectedUrl)},
                                           {u"message"_qs, maskLogText(text)}});
    const QString lower = text.toLower();
    // Shader trouble is recognised by words in the message, in any letter case, and only while a
    // preset is on. It turns Anime4K off and returns without setting m_error; other messages
    // become the screen's error.
    if ((lower.contains(u"glsl") || lower.contains(u"shader")) && m_anime4kPreset != Anime4kPreset::Off) {
        m_anime4kPreset = Anime4kPreset::Off;
        startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
        if (MpvPlayer *player = m_service->player())
            startGuarded(Anime4k::clear(player));
        emit snackBar(anime4kFailedText.toString(), snackDuration);
        repaint();
        return;
    }
    m_error = maskLogText(text);
    repaint();
}

// ---- network speed

void PlayerScreenController::scheduleNetSpeedTick()
{
    // Cancelled before the checks, so the paths that return without arming leave no earlier timer
    // running.
    cancelTimer(NetSpeedTimer);
    if (!m_isNetworkSource)
        return;
    if (playerOpen() && !m_service->isExternalPlayback()) {
        armTimer(NetSpeedTimer,
                 std::chrono::milliseconds(LocalPlaybackFormat::refreshIntervalMs(m_appState.settings().bufferSpeedRefreshSeconds)));
        return;
    }
    // A speed left over from earlier playback is removed, with a repaint only if one was being
    // shown.
    if (m_netSpeedBytesPerSecond) {
        m_netSpeedBytesPerSecond.reset();
        repaint();
    }
}

QCoro::Task<> PlayerScreenController::pollNetSpeed()
{
    // The query waits for an answer, so a second poll could start in the meantime; the flag turns
    // it away.
    if (m_netSpeedPolling)
        co_return;
    if (!playerOpen() || m_service->isExternalPlayback()) {
        if (m_netSpeedBytesPerSecond) {
            m_netSpeedBytesPerSecond.reset();
            repaint();
        }
        co_return;
    }
    QPointer<PlayerScreenController> self(this);
    m_netSpeedPolling = true;
    // The device counter has no value on this platform: the player's input rate stands in.
    std::optional<double> rate;
    try {
        QCoro::Task<std::optional<double>> querying = m_service->queryNetworkInputRateBytesPerSecond();
        rate = co_await std::move(querying);
    } catch (...) {
        // The flag has to be cleared on failure as well, or every later poll would return at the
        // guard above. The error itself is passed on to the caller.
        if (self)
            m_netSpeedPolling = false;
        throw;
    }
    if (!self)
        co_return;
    m_netSpeedPolling = false;
    // Without a usable rate the readout is emptied, so that an old speed does not stay on screen.
    if (!rate || !std::isfinite(*rate)) {
        if (m_netSpeedBytesPerSecond) {
            m_netSpeedBytesPerSecond.reset();
            repaint();
        }
        co_return;
    }
    // The previous value is passed in along with the new one for smoothing; after a reset there is
    // none, and smoothing starts afresh.
    m_netSpeedBytesPerSecond = LocalPlaybackFormat::smoothSpeed(m_netSpeedBytesPerSecond, *rate);
    repaint();
}

} // namespace tavimo
