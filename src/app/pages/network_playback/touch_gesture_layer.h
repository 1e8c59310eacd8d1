#pragma once

#include "app/pages/network_playback/playback_gesture_tracker.h"

#include <QWidget>

#include <chrono>

namespace tavimo {

class DesktopChromeController;
class DesktopPlaybackInput;

// The gesture layer over the touch layout's picture, driven by the mouse: a click is a tap, a
// double click a double tap, a left drag seeks (horizontal) or changes brightness and volume
// (vertical), a left press held still is a long press. Each gesture is attached only while the
// chrome is enabled and its setting is on; the tap always toggles the controls. Right and side
// buttons reach the page's pointer handlers first.
class TouchGestureLayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds longPressDelay{PlaybackGestureTracker::longPressMs};
    static constexpr int dragSlop = PlaybackGestureTracker::dragSlop;

    TouchGestureLayer(DesktopChromeController &chrome, DesktopPlaybackInput &input, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    PlaybackGestureTracker *m_gestures;
};

} // namespace tavimo
