/*
 * Forwards the mouse events of a widget over the picture to a gesture tracker, which does the
 * recognising.
 */
#include "app/pages/network_playback/touch_gesture_layer.h"

#include <QMouseEvent>

namespace tavimo {

// The size is passed as a function, so the tracker gets the layer's present size after a resize.
// The tracker is given this widget as its parent.
TouchGestureLayer::TouchGestureLayer(DesktopChromeController &chrome, DesktopPlaybackInput &input, QWidget *parent)
    : QWidget(parent),
      m_gestures(new PlaybackGestureTracker(chrome, input, [this] { return QSizeF(size()); }, this,
                                            PlaybackGestureTracker::Attach::PerSetting))
{
    setObjectName(u"touchGestureLayer"_qs);
}

void TouchGestureLayer::mousePressEvent(QMouseEvent *event)
{
    // Side buttons go on to the application after the page's pointer handler saw them.
    if (!m_gestures->press(event))
        event->ignore();
}

void TouchGestureLayer::mouseMoveEvent(QMouseEvent *event)
{
    m_gestures->move(event);
}

void TouchGestureLayer::mouseReleaseEvent(QMouseEvent *event)
{
    m_gestures->release(event);
}

void TouchGestureLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_gestures->doubleClick(event);
}

} // namespace tavimo
