/*
 * Builds the parameter bundle that the phone layout's transport controls draw from and call back
 * into. Position, duration, rate, buffering and the like are read once, so they describe the
 * moment of the call and the bundle must be built again to show newer ones. The callbacks outlive
 * that call: each carries a copy of the screen's pointers and checks the transport before using
 * them, so a late tap after the screen has gone does nothing.
 */
#include "app/pages/local_playback/local_phone_controls.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_screen_chrome.h"
#include "app/pages/local_playback/local_transport.h"
#include "player/mpv_thumbnail_generator.h"

#include <QPointer>

#include <algorithm>

namespace tavimo {

namespace {

using Micros = std::chrono::microseconds;

// The parts of one screen live and go together: while the transport is there, so are the others.
struct Parts
{
    // The one guarded pointer stands in for all three, so test it before following state or
    // chrome.
    QPointer<LocalTransport> transport;
    LocalPlayerState *state;
    LocalScreenChrome *chrome;
};

// Runs `action` on the transport while the screen is there.
template <typename Action>
QCoro::Task<> act(Parts parts, Action action)
{
    // Both arguments are taken by value, so they live in the coroutine's frame while the action is
    // suspended.
    if (!parts.transport)
        co_return;
    QCoro::Task<> acting = action(*parts.transport);
    co_await std::move(acting);
}

// A step back or forward by the seconds the settings give, never before the start or beyond a known end.
QCoro::Task<> seekStep(Parts parts, bool forward)
{
    // A plain function, not a coroutine. If the transport is gone the target stays zero, but act()
    // then drops the seek, so nothing jumps to the start.
    Micros target{0};
    if (parts.transport) {
        parts.chrome->showControls();
        const Micros position = parts.state->position();
        const Micros duration = parts.state->duration();
        // With a 10 second step, going back from 4 s gives max(0, -6) = 0, and going forward from
        // 95 s in a 100 s file gives 105, cut to 100 below. A zero duration means unknown and
        // leaves the forward target uncut.
        target = forward ? position + std::chrono::seconds(parts.transport->seekForwardSeconds())
                         : std::max(Micros(0), position - std::chrono::seconds(parts.transport->seekBackSeconds()));
        if (forward && duration.count() > 0)
            target = std::min(target, duration);
    }
    return act(parts, [target](LocalTransport &t) { return t.seekTo(target); });
}

QCoro::Task<std::optional<QByteArray>> thumbnailAt(QPointer<MpvThumbnailGenerator> generator, Micros at)
{
    if (!generator)
        co_return std::nullopt;
    QCoro::Task<std::optional<QByteArray>> fetching = generator->getThumbnail(at);
    co_return co_await std::move(fetching);
}

} // namespace

PlaybackControlsParams localPhoneControlsParams(LocalPlayerState &state, LocalTransport &transport,
                                                LocalScreenChrome &chrome)
{
    const Parts parts{&transport, &state, &chrome};
    PlaybackControlsParams params;
    params.position = state.position();
    params.buffered = state.bufferedPosition();
    params.duration = state.duration();
    params.isPlaying = state.isPlaying();
    params.enabled = state.ready();
    params.rate = state.currentRate();
    params.onRateSelected = [parts](double rate) {
        if (parts.transport)
            parts.chrome->showControls();
        return act(parts, [rate](LocalTransport &t) { return t.setRate(rate); });
    };
    params.onSeek = [parts](Micros target) { return act(parts, [target](LocalTransport &t) { return t.seekTo(target); }); };
    params.onPlay = [parts] { return act(parts, [](LocalTransport &t) { return t.play(); }); };
    params.onPause = [parts] { return act(parts, [](LocalTransport &t) { return t.pause(); }); };
    params.onSeekBackward = [parts] { return seekStep(parts, false); };
    params.onSeekForward = [parts] { return seekStep(parts, true); };
    // These two are only what the controls show; seekStep() reads the seconds again at each tap.
    params.seekBackSeconds = transport.seekBackSeconds();
    params.seekForwardSeconds = transport.seekForwardSeconds();
    params.showSystemTime = transport.showSystemTimeInControls();
    params.showBattery = transport.showBatteryInControls();
    params.showBufferSpeed = transport.showBufferSpeed();
    params.buffering = state.buffering();
    params.bufferRate = state.bufferFillRate();
    params.netSpeed = state.netSpeedBytesPerSecond();
    params.onScrubStart = [parts] {
        if (parts.transport)
            parts.chrome->onScrubStart();
    };
    params.onScrubEnd = [parts] {
        if (parts.transport)
            parts.chrome->onScrubEnd();
    };
    // Without a generator the callback stays unset, so callers must test it before use.
    if (MpvThumbnailGenerator *generator = state.thumbnailGenerator()) {
        QPointer<MpvThumbnailGenerator> g(generator);
        params.thumbnailAt = [g](Micros at) { return thumbnailAt(g, at); };
    }
    params.episodeListLabel = u"选集"_qs;
    return params;
}

} // namespace tavimo
