/*
 * Tracks the pointer's hover over two bars and keeps at most one delayed hide pending.
 * followBarHover() turns a hover change into showing, repainting and then cancelling or
 * scheduling. arm() starts a coroutine that sleeps and compares its id with m_pending on waking;
 * cancelling only resets m_pending, so the sleep itself runs on to its end.
 */
#include "app/pages/playback_chrome/controls_auto_hide.h"

#include "core/clock.h"
#include "core/guarded_task.h"

namespace tavimo {

ControlsAutoHide::ControlsAutoHide(QObject *owner, Clock &clock) : m_owner(owner), m_clock(clock) {}

bool ControlsAutoHide::setBarHover(bool hovered, bool topBar)
{
    bool &flag = topBar ? m_topHovered : m_bottomHovered;
    if (flag == hovered)
        return false;
    flag = hovered;
    return true;
}

void ControlsAutoHide::clearBarHover()
{
    m_topHovered = false;
    m_bottomHovered = false;
}

void ControlsAutoHide::followBarHover(bool hovered, bool topBar, bool &controlsVisible,
                                      const std::function<void()> &repaint, const std::function<void()> &scheduleHide)
{
    if (!setBarHover(hovered, topBar))
        return;
    if (hovered)
        controlsVisible = true;
    repaint();
    if (hovered)
        cancel();
    else
        scheduleHide();
}

void ControlsAutoHide::arm(std::chrono::milliseconds delay, std::function<void()> hide)
{
    // Ids start at 1, which leaves 0 to mean that nothing is pending. Arm twice and the first wait
    // wakes with id 1, finds 2 and does nothing.
    const quint64 id = ++m_serial;
    m_pending = id;
    // Captures nothing and takes its values as parameters, because those live in the coroutine's
    // frame while captures would be gone with the lambda when arm() returns.
    auto fire = [](QPointer<QObject> owner, ControlsAutoHide *self, Clock *clock, std::chrono::milliseconds delay,
                   quint64 id, std::function<void()> hide) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(delay);
        co_await std::move(sleeping);
        // The owner holds this object: while it lives, `self` does.
        if (!owner || self->m_pending != id)
            co_return;
        // Cleared before the callback, so that armed() is already false inside it and a new arm()
        // from there keeps its id.
        self->m_pending = 0;
        hide();
    };
    startGuarded(fire(m_owner, this, &m_clock, delay, id, std::move(hide)));
}

} // namespace tavimo
