#include "app/pages/local_playback/local_gesture_layer.h"

#include "app/pages/local_playback/local_screen_input.h"
#include "core/clock.h"
#include "core/guarded_task.h"

#include <QMouseEvent>
#include <QPointer>

namespace tavimo {

namespace {
constexpr int mousePointer = 1;
}

LocalGestureLayer::LocalGestureLayer(LocalScreenInput &input, Clock &clock, QWidget *parent)
    : QWidget(parent), m_input(input), m_clock(clock)
{
    setObjectName(u"gestureLayer"_qs);
    setMouseTracking(false);
}

void LocalGestureLayer::mousePressEvent(QMouseEvent *event)
{
    m_input.pointerDown(mousePointer, event->buttons());
    if (event->button() != Qt::LeftButton)
        return;
    m_phase = Phase::Pressed;
    m_pressAt = event->position();
    m_doubleClicked = false;
    const quint64 serial = ++m_pressSerial;
    auto hold = [](QPointer<LocalGestureLayer> self, Clock *clock, quint64 serial) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(longPressDelay);
        co_await std::move(sleeping);
        if (!self || self->m_pressSerial != serial || self->m_phase != Phase::Pressed)
            co_return;
        self->m_phase = Phase::LongPress;
        self->m_input.longPressStart(self->m_pressAt);
    };
    startGuarded(hold(this, &m_clock, serial));
}

void LocalGestureLayer::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    switch (m_phase) {
    case Phase::Pressed: {
        const QPointF d = at - m_pressAt;
        if (std::max(std::abs(d.x()), std::abs(d.y())) < dragThreshold)
            return;
        if (std::abs(d.x()) >= std::abs(d.y())) {
            m_phase = Phase::SeekDrag;
            m_input.seekDragStart(m_pressAt);
            m_input.seekDragUpdate(at, width());
        } else {
            m_phase = Phase::SideDrag;
            m_input.sideDragStart(m_pressAt, width());
            m_input.sideDragUpdate(at, height());
        }
        return;
    }
    case Phase::SeekDrag: m_input.seekDragUpdate(at, width()); return;
    case Phase::SideDrag: m_input.sideDragUpdate(at, height()); return;
    case Phase::LongPress: m_input.longPressMove(at, height()); return;
    case Phase::Idle: return;
    }
}

void LocalGestureLayer::mouseReleaseEvent(QMouseEvent *event)
{
    m_input.pointerUp(mousePointer);
    if (event->button() != Qt::LeftButton)
        return;
    const Phase phase = m_phase;
    m_phase = Phase::Idle;
    ++m_pressSerial;
    switch (phase) {
    case Phase::Pressed:
        if (!m_doubleClicked)
            m_input.tap();
        break;
    case Phase::SeekDrag: startGuarded(m_input.seekDragEnd()); break;
    case Phase::SideDrag: m_input.sideDragEnd(); break;
    case Phase::LongPress: m_input.longPressEnd(); break;
    case Phase::Idle: break;
    }
}

void LocalGestureLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        m_input.pointerDown(mousePointer, event->buttons());
        return;
    }
    m_doubleClicked = true;
    m_phase = Phase::Pressed;
    m_pressAt = event->position();
    ++m_pressSerial;
    startGuarded(m_input.doubleTap(event->position(), width()));
}

} // namespace tavimo
