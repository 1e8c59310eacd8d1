/*
 * Turns the mouse events of a picture layer into taps, double taps, drags and long presses on a
 * PlaybackGestureTarget. A left press sets m_drag to Pending, and whatever comes first decides:
 * enough movement makes a seek or side drag, the long press timer makes a long press, the release
 * makes a tap. The release then ends what was begun and sets m_drag back to None. A second timer
 * holds a tap back while it may still become a double tap.
 */
#include "app/pages/network_playback/playback_gesture_tracker.h"

#include "app/pages/network_playback/chrome_gesture_target.h"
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
    : PlaybackGestureTracker(std::make_unique<ChromeGestureTarget>(chrome, input), nullptr, std::move(size), parent,
                             attach, false)
{
}

PlaybackGestureTracker::PlaybackGestureTracker(PlaybackGestureTarget &target, std::function<QSizeF()> size,
                                               QObject *parent, Attach attach, bool tapOnRelease)
    : PlaybackGestureTracker(nullptr, &target, std::move(size), parent, attach, tapOnRelease)
{
}

// One of `owned` and `target` must be set. m_chromeTarget is declared before m_target, so it
// already holds the owned object when the reference is bound to it; swapping the two members would
// bind through an empty pointer.
PlaybackGestureTracker::PlaybackGestureTracker(std::unique_ptr<PlaybackGestureTarget> owned,
                                               PlaybackGestureTarget *target, std::function<QSizeF()> size,
                                               QObject *parent, Attach attach, bool tapOnRelease)
    : QObject(parent), m_chromeTarget(std::move(owned)), m_target(target ? *target : *m_chromeTarget),
      m_tapOnRelease(tapOnRelease), m_size(std::move(size)), m_attach(attach), m_longPressTimer(new QTimer(this)),
      m_tapTimer(new QTimer(this))
{
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(longPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        // A long press can only grow out of Pending. With PerSetting the setting is asked again,
        // as it may have changed since the press.
        if (m_drag != Drag::Pending || (m_attach == Attach::PerSetting && !longPressAttached()))
            return;
        m_drag = Drag::LongPress;
        m_target.onLongPressStart(m_pressPosition);
    });
    // A tap toggles the controls once it is clear that no second tap follows.
    m_tapTimer->setSingleShot(true);
    // Read once, at construction.
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    connect(m_tapTimer, &QTimer::timeout, this, [this] { m_target.tap(); });
}

// Defaulted here because the header only forward-declares PlaybackGestureTarget, and the
// unique_ptr needs the complete type to delete it.
PlaybackGestureTracker::~PlaybackGestureTracker() = default;

bool PlaybackGestureTracker::seekAttached() const
{
    return m_target.chromeEnabled() && (m_attach == Attach::WithChrome || m_target.settings().gestureSeek);
}

// Either level setting is enough to start the drag; what it then changes is left to the target.
bool PlaybackGestureTracker::sideAttached() const
{
    const AppSettings &s = m_target.settings();
    return m_target.chromeEnabled() && (m_attach == Attach::WithChrome || s.gestureBrightness || s.gestureVolume);
}

bool PlaybackGestureTracker::longPressAttached() const
{
    return m_target.chromeEnabled()
        && (m_attach == Attach::WithChrome || m_target.settings().gestureLongPressSpeed);
}

// With WithChrome the chrome is not asked again, so a long press already begun keeps sliding if
// the chrome goes off meanwhile.
bool PlaybackGestureTracker::slideAttached() const
{
    return m_attach == Attach::WithChrome
        || (longPressAttached() && m_target.settings().longPressSlideSpeed);
}

bool PlaybackGestureTracker::press(QMouseEvent *event)
{
    const bool enabled = m_target.chromeEnabled();
    if (event->button() == Qt::RightButton) {
        m_target.onSecondaryPointerDown(0, event->buttons(), enabled);
        return true;
    }
    if (event->button() == Qt::BackButton || event->button() == Qt::ForwardButton) {
        m_target.onSideButtonDown(event->button(), enabled);
        // Side buttons bound to the back action go on to the application.
        return false;
    }
    if (event->button() != Qt::LeftButton)
        return true;
    // Tracked with the chrome off too, so that a plain click still ends in a tap.
    m_pressPosition = event->position();
    // With WithChrome this stays the double tap's position, since Qt delivers the second press as
    // a double click event.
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
        // From (100, 100) to (112, 105) the larger distance is 12, past the slop of 10, and 12 >=
        // 5 makes it horizontal; a tie counts as horizontal too.
        if (std::max(std::abs(moved.x()), std::abs(moved.y())) < dragSlop)
            return;
        const bool horizontal = std::abs(moved.x()) >= std::abs(moved.y());
        // The state stays Pending and the long press timer runs on, so a later move along an
        // attached axis can still start a drag.
        if (horizontal ? !seekAttached() : !sideAttached())
            return;
        // The drag starts at the press position, and the same event then runs into the switch
        // below as its first update.
        m_longPressTimer->stop();
        if (horizontal) {
            m_drag = Drag::Seek;
            m_target.onSeekDragStart(m_pressPosition);
        } else {
            m_drag = Drag::Side;
            m_target.onSideDragStart(m_pressPosition, size.width());
        }
    }
    switch (m_drag) {
    case Drag::Seek: m_target.onSeekDragUpdate(pos, size.width()); break;
    case Drag::Side: m_target.onSideDragUpdate(pos, size.height()); break;
    case Drag::LongPress:
        if (slideAttached())
            m_target.onLongPressMoveUpdate(pos, size.height());
        break;
    default: break;
    }
}

void PlaybackGestureTracker::release(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_target.onSecondaryPointerUp(0);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_longPressTimer->stop();
    // Cleared before the target is called, so a call back into the tracker finds no gesture under
    // way.
    const Drag drag = m_drag;
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Seek: startGuarded(m_target.onSeekDragEnd()); break;
    case Drag::Side: m_target.onSideDragEnd(); break;
    case Drag::LongPress: m_target.onLongPressEnd(); break;
    case Drag::Pending:
        if (m_tapOnRelease)
            m_target.tap();
        else if (!m_tapTimer->isActive())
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
    // The release that follows a double click then finds None and does nothing.
    m_drag = Drag::None;
    if (!m_target.chromeEnabled()) {
        // Without the double tap attached the first tap is dropped, or with its settings the
        // second click is another tap.
        if (m_attach == Attach::WithChrome)
            m_tapTimer->stop();
        else if (!m_tapTimer->isActive())
            m_tapTimer->start();
        return;
    }
    // Drops the tap that the first click's release left waiting. With m_tapOnRelease that tap has
    // already acted, and the double tap comes on top of it.
    m_tapTimer->stop();
    if (m_attach == Attach::PerSetting)
        m_lastDoubleTapPosition = event->position();
    startGuarded(m_target.handleDoubleTap(m_lastDoubleTapPosition, m_size().width()));
}

} // namespace tavimo
