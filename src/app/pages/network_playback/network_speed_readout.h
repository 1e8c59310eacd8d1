#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

class PlayNetworkController;

// The network speed the playback chrome shows: the player's input rate, sampled every period
// while a player of the page runs, smoothed; none without a player.
class NetworkSpeedReadout : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds period{200};

    NetworkSpeedReadout(PlayNetworkController &playback, Clock &clock, QObject *parent = nullptr);

    std::optional<double> bytesPerSecond() const { return m_bytesPerSecond; }
    QString label() const;
    // One sample; a poll while another waits returns at once.
    QCoro::Task<> poll();
    // The next sample one period from now, while a player runs.
    void scheduleTick();
    bool tickScheduled() const { return m_timer != 0; }
    // Leaving the page: no more samples.
    void dispose();

signals:
    void changed();

private:
    void reset();

    PlayNetworkController &m_playback;
    Clock &m_clock;
    bool m_disposed = false;
    std::optional<double> m_bytesPerSecond;
    quint64 m_timerIds = 0;
    quint64 m_timer = 0;
    bool m_polling = false;
};

} // namespace tavimo
