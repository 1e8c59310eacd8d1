#include "app/pages/network_playback/touch_gesture_layer.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

namespace tavimo {

TouchGestureLayer::TouchGestureLayer(DesktopChromeController &chrome, DesktopPlaybackInput &input, QWidget *parent)
    : QWidget(parent), m_chrome(chrome), m_input(input)
{
    setObjectName(u"touchGestureLayer"_qs);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(longPressDelay);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        if (m_drag != Drag::Pending || !longPressAttached())
            return;
        m_drag = Drag::LongPress;
        m_chrome.onLongPressStart(m_pressPosition);
    });
    // A tap toggles the controls once it is clear that no second tap follows.
    m_tapTimer = new QTimer(this);
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_tapTimer, &QTimer::timeout, this, [this] { m_chrome.toggleControls(); });
}

bool TouchGestureLayer::seekAttached() const
{
    return m_chrome.chromeEnabled() && m_chrome.appState().settings().gestureSeek;
}

bool TouchGestureLayer::sideAttached() const
{
    const AppSettings &s = m_chrome.appState().settings();
    return m_chrome.chromeEnabled() && (s.gestureBrightness || s.gestureVolume);
}

bool TouchGestureLayer::longPressAttached() const
{
    return m_chrome.chromeEnabled() && m_chrome.appState().settings().gestureLongPressSpeed;
}

bool TouchGestureLayer::slideAttached() const
{
    return longPressAttached() && m_chrome.appState().settings().longPressSlideSpeed;
}

void TouchGestureLayer::mousePressEvent(QMouseEvent *event)
{
    const bool enabled = m_chrome.chromeEnabled();
    // The pointer listener: side buttons, then the secondary-button speed hold.
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        m_input.onSideButtonDown(event->button(), enabled);
        event->ignore();
        return;
    }
    if (event->button() == Qt::RightButton) {
        m_input.onSecondaryPointerDown(0, event->buttons(), enabled);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPosition = event->position();
    m_drag = Drag::Pending;
    if (longPressAttached())
        m_longPressTimer->start();
}

void TouchGestureLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF pos = event->position();
    if (m_drag == Drag::Pending) {
        const QPointF moved = pos - m_pressPosition;
        if (std::max(std::abs(moved.x()), std::abs(moved.y())) < dragSlop)
            return;
        const bool horizontal = std::abs(moved.x()) >= std::abs(moved.y());
        if (horizontal ? !seekAttached() : !sideAttached())
            return;
        m_longPressTimer->stop();
        if (horizontal) {
            m_drag = Drag::Seek;
            m_chrome.onSeekDragStart(m_pressPosition);
        } else {
            m_drag = Drag::Side;
            m_chrome.onSideDragStart(m_pressPosition, width());
        }
    }
    switch (m_drag) {
    case Drag::Seek: m_chrome.onSeekDragUpdate(pos, width()); break;
    case Drag::Side: m_chrome.onSideDragUpdate(pos, height()); break;
    case Drag::LongPress:
        if (slideAttached())
            m_chrome.onLongPressMoveUpdate(pos, height());
        break;
    default: break;
    }
}

void TouchGestureLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_input.onSecondaryPointerUp(0);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer->stop();
    const Drag drag = m_drag;
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Seek: startGuarded(m_chrome.onSeekDragEnd()); break;
    case Drag::Side: m_chrome.onSideDragEnd(); break;
    case Drag::LongPress: m_chrome.onLongPressEnd(); break;
    case Drag::Pending:
        if (!m_tapTimer->isActive())
            m_tapTimer->start();
        break;
    case Drag::None: break;
    }
}

void TouchGestureLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer->stop();
    m_drag = Drag::None;
    if (!m_chrome.chromeEnabled()) {
        // Without the double tap attached, the second click is another tap.
        if (!m_tapTimer->isActive())
            m_tapTimer->start();
        return;
    }
    m_tapTimer->stop();
    // The second press is the double tap's down.
    m_lastDoubleTapPosition = event->position();
    startGuarded(m_chrome.handleDoubleTap(m_lastDoubleTapPosition, width()));
}

} // namespace tavimo
