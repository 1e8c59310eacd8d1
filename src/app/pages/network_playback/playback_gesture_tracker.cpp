#include "app/pages/network_playback/playback_gesture_tracker.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavimo {

PlaybackGestureTracker::PlaybackGestureTracker(DesktopChromeController &chrome, DesktopPlaybackInput &input,
                                               std::function<QSizeF()> size, QObject *parent, Attach attach)
    : QObject(parent), m_chrome(chrome), m_input(input), m_size(std::move(size)), m_attach(attach),
      m_longPressTimer(new QTimer(this)), m_tapTimer(new QTimer(this))
{
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(longPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        if (m_drag != Drag::Pending || (m_attach == Attach::PerSetting && !longPressAttached()))
            return;
        m_drag = Drag::LongPress;
        m_chrome.onLongPressStart(m_pressPosition);
    });
    // A tap toggles the controls once it is clear that no second tap follows.
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_tapTimer, &QTimer::timeout, this, [this] { m_chrome.toggleControls(); });
}

bool PlaybackGestureTracker::seekAttached() const
{
    return m_chrome.chromeEnabled() && (m_attach == Attach::WithChrome || m_chrome.appState().settings().gestureSeek);
}

bool PlaybackGestureTracker::sideAttached() const
{
    const AppSettings &s = m_chrome.appState().settings();
    return m_chrome.chromeEnabled() && (m_attach == Attach::WithChrome || s.gestureBrightness || s.gestureVolume);
}

bool PlaybackGestureTracker::longPressAttached() const
{
    return m_chrome.chromeEnabled()
        && (m_attach == Attach::WithChrome || m_chrome.appState().settings().gestureLongPressSpeed);
}

bool PlaybackGestureTracker::slideAttached() const
{
    return m_attach == Attach::WithChrome
        || (longPressAttached() && m_chrome.appState().settings().longPressSlideSpeed);
}

bool PlaybackGestureTracker::press(QMouseEvent *event)
{
    const bool enabled = m_chrome.chromeEnabled();
    if (event->button() == Qt::RightButton) {
        m_input.onSecondaryPointerDown(0, event->buttons(), enabled);
        return true;
    }
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        m_input.onSideButtonDown(event->button(), enabled);
        // Side buttons bound to the back action go on to the application.
        return false;
    }
    if (event->button() != Qt::LeftButton)
        return true;
    m_pressPosition = event->position();
    m_lastDoubleTapPosition = event->position();
    m_drag = Drag::Pending;
    if (longPressAttached())
        m_longPressTimer->start();
    return true;
}

void PlaybackGestureTracker::move(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF pos = event->position();
    const QSizeF size = m_size();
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
            m_chrome.onSideDragStart(m_pressPosition, size.width());
        }
    }
    switch (m_drag) {
    case Drag::Seek: m_chrome.onSeekDragUpdate(pos, size.width()); break;
    case Drag::Side: m_chrome.onSideDragUpdate(pos, size.height()); break;
    case Drag::LongPress:
        if (slideAttached())
            m_chrome.onLongPressMoveUpdate(pos, size.height());
        break;
    default: break;
    }
}

void PlaybackGestureTracker::release(QMouseEvent *event)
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

void PlaybackGestureTracker::doubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer->stop();
    m_drag = Drag::None;
    if (!m_chrome.chromeEnabled()) {
        // Without the double tap attached the first tap is dropped, or with its settings the
        // second click is another tap.
        if (m_attach == Attach::WithChrome)
            m_tapTimer->stop();
        else if (!m_tapTimer->isActive())
            m_tapTimer->start();
        return;
    }
    m_tapTimer->stop();
    if (m_attach == Attach::PerSetting)
        m_lastDoubleTapPosition = event->position();
    startGuarded(m_chrome.handleDoubleTap(m_lastDoubleTapPosition, m_size().width()));
}

} // namespace tavimo
