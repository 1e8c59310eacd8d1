#pragma once

#include <QPointer>

#include <chrono>
#include <functional>

namespace tavimo {

class Clock;

// What the local and the network playback pages share in hiding their controls: the pointer's
// hover over the top and bottom bars, which keeps the controls up, and the one pending hide.
class ControlsAutoHide
{
public:
    // `owner` holds this object; a hide never runs once it is gone.
    ControlsAutoHide(QObject *owner, Clock &clock);

    bool topBarHovered() const { return m_topHovered; }
    bool bottomBarHovered() const { return m_bottomHovered; }
    bool barHovered() const { return m_topHovered || m_bottomHovered; }
    // The pointer entered or left a bar; false when that changes nothing.
    bool setBarHover(bool hovered, bool topBar);
    void clearBarHover();
    // The pointer entered or left a bar, handled the same way on both pages: entering shows the
    // controls (`controlsVisible`) and drops the pending hide, leaving lets them hide again
    // (`scheduleHide`); either way the page repaints. Nothing runs when the hover did not change.
    void followBarHover(bool hovered, bool topBar, bool &controlsVisible, const std::function<void()> &repaint,
                        const std::function<void()> &scheduleHide);

    // Runs `hide` once, `delay` from now, unless cancelled or armed again before.
    void arm(std::chrono::milliseconds delay, std::function<void()> hide);
    void cancel() { m_pending = 0; }
    bool armed() const { return m_pending != 0; }

private:
    QPointer<QObject> m_owner;
    Clock &m_clock;
    bool m_topHovered = false;
    bool m_bottomHovered = false;
    quint64 m_serial = 0;
    quint64 m_pending = 0;
};

} // namespace tavimo
