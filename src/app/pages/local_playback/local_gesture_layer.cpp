#include "app/pages/local_playback/local_gesture_layer.h"

#include "app/pages/local_playback/local_screen_input.h"
#include "app/pages/network_playback/playback_gesture_tracker.h"

#include <QMouseEvent>

namespace tavimo {

LocalGestureLayer::LocalGestureLayer(LocalScreenInput &input, QWidget *parent)
    : QWidget(parent), m_gestures(new PlaybackGestureTracker(input, [this] { return QSizeF(size()); }, this,
                                                             PlaybackGestureTracker::Attach::WithChrome, true))
{
    setObjectName(u"gestureLayer"_qs);
    setMouseTracking(false);
}

void LocalGestureLayer::mousePressEvent(QMouseEvent *event)
{
    // The side buttons stay with this screen.
    m_gestures->press(event);
}

void LocalGestureLayer::mouseMoveEvent(QMouseEvent *event)
{
    m_gestures->move(event);
}

void LocalGestureLayer::mouseReleaseEvent(QMouseEvent *event)
{
    m_gestures->release(event);
}

void LocalGestureLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press comes as this event: a press like the first, and with the left button the
    // double tap, where this press is.
    m_gestures->press(event);
    if (event->button() == Qt::LeftButton)
        m_gestures->doubleClick(event);
}

} // namespace tavimo
