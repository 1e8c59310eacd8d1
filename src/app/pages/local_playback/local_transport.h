#pragma once

#include <QCoroTask>
#include <QObject>

#include <array>
#include <chrono>

namespace tavimo {

class LocalPlayerState;
class LocalScreenChrome;

// The local screen's transport: play and pause, seeks, the scrubbing slider and the rate, with
// the settings the transport controls show.
class LocalTransport : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    static constexpr std::array<double, 11> rates{0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 5.0};

    LocalTransport(LocalPlayerState &state, LocalScreenChrome &chrome, QObject *parent = nullptr);

    QCoro::Task<> seekRelative(Micros delta, bool showOverlay = true);
    QCoro::Task<> togglePlayPause(bool showOverlay = true);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    // A seek to a position, as the slider's release and the phone controls ask for it.
    QCoro::Task<> seekTo(Micros target);
    // The slider moves: the clock follows without a seek.
    void scrubTo(Micros position);
    QCoro::Task<> setRate(double rate);
    // Sets the rate at once (the holds and the long press restore it on release).
    void setRateNow(double rate);

    int seekBackSeconds() const;
    int seekForwardSeconds() const;
    bool showBufferSpeed() const;
    bool showSystemTimeInControls() const;
    bool showBatteryInControls() const;

private:
    // Shows the controls, plays or pauses, then the comments follow.
    QCoro::Task<> setPlaying(bool playing);

    LocalPlayerState &m_state;
    LocalScreenChrome &m_chrome;
};

} // namespace tavimo
