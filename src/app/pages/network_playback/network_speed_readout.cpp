/*
 * Samples the player's input rate while a player runs and keeps a smoothed value for display. The
 * end of an open starts one poll at once and arms a tick; each tick sleeps, polls and arms the
 * next. m_timer names the one live tick, so clearing or replacing it makes a sleeping tick end
 * without polling. Listeners hear changed() when a value arrives or is dropped.
 */
#include "app/pages/network_playback/network_speed_readout.h"

#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "core/guarded_task.h"

#include <QPointer>

#include <cmath>

namespace tavimo {

NetworkSpeedReadout::NetworkSpeedReadout(PlayNetworkController &playback, Clock &clock, QObject *parent)
    : QObject(parent), m_playback(playback), m_clock(clock)
{
    connect(&m_playback, &PlayNetworkController::openStarted, this, &NetworkSpeedReadout::reset);
    connect(&m_playback, &PlayNetworkController::openFinished, this, [this] {
        if (m_disposed)
            return;
        if (m_playback.playerReady() && !m_playback.playerService().isExternalPlayback()) {
            startGuarded(poll());
            scheduleTick();
        }
    });
    connect(&m_playback, &PlayNetworkController::changed, this, [this] {
        // The readout stops with the player; it is not left showing an old rate.
        if (!m_playback.playerReady() && (m_bytesPerSecond || m_timer))
            reset();
    });
}

QString NetworkSpeedReadout::label() const
{
    return netSpeedMbPerSecondLabel(m_bytesPerSecond);
}

void NetworkSpeedReadout::reset()
{
    m_timer = 0;
    // Signals only when there was a value to drop, so repeated resets cause no repaints.
    if (m_bytesPerSecond) {
        m_bytesPerSecond.reset();
        emit changed();
    }
}

void NetworkSpeedReadout::dispose()
{
    m_disposed = true;
    m_timer = 0;
}

void NetworkSpeedReadout::scheduleTick()
{
    m_timer = 0;
    if (m_disposed || !m_playback.playerReady() || m_playback.playerService().isExternalPlayback()) {
        reset();
        return;
    }
    // Ids only count up, so a tick still asleep from an earlier arming can't match the new one.
    const quint64 id = ++m_timerIds;
    m_timer = id;
    // Captures nothing: the coroutine outlives this lambda object, while its parameters are copied
    // into the coroutine frame.
    auto fire = [](QPointer<NetworkSpeedReadout> self, Clock *clock, quint64 id) -> QCoro::Task<> {
        co_await clock->sleep(period);
        if (!self || self->m_disposed || self->m_timer != id)
            co_return;
        QCoro::Task<> polling = self->poll();
        co_await std::move(polling);
        // The next tick is armed only after the poll, so polls never come closer than the period.
        if (self && !self->m_disposed && self->m_timer == id)
            self->scheduleTick();
    };
    startGuarded(fire(this, &m_clock, id));
}

QCoro::Task<> NetworkSpeedReadout::poll()
{
    if (m_polling)
        co_return;
    if (!m_playback.playerReady() || m_playback.playerService().isExternalPlayback()) {
        reset();
        co_return;
    }
    QPointer<NetworkSpeedReadout> self(this);
    m_polling = true;
    std::optional<double> sample;
    try {
        // No device byte counter on this platform: the player's own input rate is the source.
        QCoro::Task<std::optional<double>> querying = m_playback.playerService().queryNetworkInputRateBytesPerSecond();
        sample = co_await std::move(querying);
    } catch (...) {
        sample.reset();
    }
    // The object may be destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    m_polling = false;
    if (m_disposed)
        co_return;
    if (!sample || !std::isfinite(*sample)) {
        if (m_bytesPerSecond) {
            m_bytesPerSecond.reset();
            emit changed();
        }
        co_return;
    }
    // The first sample is taken whole; later ones weigh 30%. With 1000 held, a sample of 2000
    // gives 700 + 600 = 1300.
    m_bytesPerSecond = m_bytesPerSecond ? 0.7 * *m_bytesPerSecond + 0.3 * *sample : *sample;
    emit changed();
}

} // namespace tavimo
