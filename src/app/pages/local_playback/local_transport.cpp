// Play, pause, seeks and the rate of the local screen.
#include "app/pages/local_playback/local_transport.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_screen_chrome.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <QPointer>

#include <cmath>

namespace tavimo {

using OverlayIcon = LocalScreenChrome::OverlayIcon;

LocalTransport::LocalTransport(LocalPlayerState &state, LocalScreenChrome &chrome, QObject *parent)
    : QObject(parent), m_state(state), m_chrome(chrome)
{
}

QCoro::Task<> LocalTransport::seekTo(Micros target)
{
    if (!m_state.playerOpen())
        co_return;
    // The player's seek can suspend, and this object may be destroyed meanwhile. The QPointer then
    // reads null, so no member is touched after resuming.
    QPointer<LocalTransport> self(this);
    QCoro::Task<> seeking = m_state.playerService().seek(target, m_state.settings().flushBufferOnSeek);
    co_await std::move(seeking);
    if (!self)
        co_return;
    // The state hears of the target only once the player's seek has finished, and then the view
    // repaints.
    m_state.seeked(target);
    m_state.repaint();
}

QCoro::Task<> LocalTransport::seekRelative(Micros delta, bool showOverlay)
{
    if (!m_state.ready())
        co_return;
    // A state duration below one microsecond counts as unknown, so the player is asked for its
    // own.
    Micros d = m_state.duration();
    if (d < Micros(1))
        d = m_state.playerService().duration();
    // The target is kept within the file: at 5 s a step of -10 s gives 0, and at 95 s of 100 s a
    // step of +10 s gives 100 s. If the duration is still unknown, the upper end stays open.
    Micros target = m_state.position() + delta;
    if (target.count() < 0)
        target = Micros(0);
    if (d.count() > 0 && target > d)
        target = d;
    QPointer<LocalTransport> self(this);
    QCoro::Task<> seeking = seekTo(target);
    co_await std::move(seeking);
    if (!self)
        co_return;
    if (showOverlay) {
        // The overlay names the requested step, not the distance left after clamping. The cast
        // drops fractions, so -1500 ms reads as 1, and the direction comes from the sign.
        const qint64 seconds = std::abs(std::chrono::duration_cast<std::chrono::seconds>(delta).count());
        const bool back = delta.count() < 0;
        m_chrome.setGestureOverlay(back ? OverlayIcon::Rewind : OverlayIcon::Forward,
                                   (back ? u"快退 "_qs : u"快进 "_qs) + QString::number(seconds) + u's');
        m_chrome.hideGestureOverlay();
    }
}

QCoro::Task<> LocalTransport::togglePlayPause(bool showOverlay)
{
    if (!m_state.ready())
        co_return;
    m_chrome.showControls();
    QPointer<LocalTransport> self(this);
    PlayerService &service = m_state.playerService();
    // Read before the await, because acting changes it; the overlay below must name the action
    // just taken.
    const bool pausing = service.isPlaying();
    QCoro::Task<> acting = pausing ? service.pause() : service.play();
    co_await std::move(acting);
    if (!self)
        co_return;
    m_state.updateDanmakuPause();
    if (showOverlay) {
        m_chrome.setGestureOverlay(pausing ? OverlayIcon::Pause : OverlayIcon::Play, pausing ? u"暂停"_qs : u"播放"_qs);
        m_chrome.hideGestureOverlay();
    }
    m_state.repaint();
}

QCoro::Task<> LocalTransport::play()
{
    return setPlaying(true);
}

QCoro::Task<> LocalTransport::pause()
{
    return setPlaying(false);
}

QCoro::Task<> LocalTransport::setPlaying(bool playing)
{
    m_chrome.showControls();
    QPointer<LocalTransport> self(this);
    PlayerService &service = m_state.playerService();
    QCoro::Task<> acting = playing ? service.play() : service.pause();
    co_await std::move(acting);
    if (self)
        m_state.updateDanmakuPause();
}

void LocalTransport::scrubTo(Micros position)
{
    // No player call here: just the shown position moves, so dragging stays cheap and seekTo()
    // does the real jump.
    m_state.setPosition(position);
    m_state.repaint();
}

QCoro::Task<> LocalTransport::setRate(double rate)
{
    // A QCoro task starts running when called, so the rate is already sent when this returns.
    setRateNow(rate);
    co_return;
}

void LocalTransport::setRateNow(double rate)
{
    if (!m_state.playerOpen())
        return;
    // The player takes the rate as property text, so 1.25 is sent as "1.25".
    m_state.playerService().player()->setPropertyString(u"speed"_qs, QString::number(rate));
    m_state.repaint();
}

int LocalTransport::seekBackSeconds() const
{
    return m_state.settings().seekBackwardSeconds;
}

int LocalTransport::seekForwardSeconds() const
{
    return m_state.settings().seekForwardSeconds;
}

bool LocalTransport::showBufferSpeed() const
{
    return m_state.settings().showBufferSpeed;
}

bool LocalTransport::showSystemTimeInControls() const
{
    return m_state.settings().showSystemTimeInControls;
}

bool LocalTransport::showBatteryInControls() const
{
    return m_state.settings().showBatteryInControls;
}

} // namespace tavimo
