#pragma once

#include <QCoroTask>
#include <QPointF>

#include <optional>

namespace tavimo {

struct AppSettings;

// What a PlaybackGestureTracker drives: the gestures over a layout's picture and the mouse
// buttons it passes on to the layout's input.
class PlaybackGestureTarget
{
public:
    virtual ~PlaybackGestureTarget() = default;

    // Whether the gestures act at all (the chrome of a layout may be off).
    virtual bool chromeEnabled() const = 0;
    virtual const AppSettings &settings() const = 0;

    // A single tap.
    virtual void tap() = 0;
    virtual QCoro::Task<> handleDoubleTap(std::optional<QPointF> position, double width) = 0;
    virtual void onSideDragStart(QPointF position, double width) = 0;
    virtual void onSideDragUpdate(QPointF position, double height) = 0;
    virtual void onSideDragEnd() = 0;
    virtual void onSeekDragStart(QPointF position) = 0;
    virtual void onSeekDragUpdate(QPointF position, double width) = 0;
    virtual QCoro::Task<> onSeekDragEnd() = 0;
    virtual void onLongPressStart(QPointF position) = 0;
    virtual void onLongPressMoveUpdate(QPointF position, double height) = 0;
    virtual void onLongPressEnd() = 0;

    virtual void onSecondaryPointerDown(int pointerId, Qt::MouseButtons buttons, bool chromeEnabled) = 0;
    virtual void onSecondaryPointerUp(int pointerId) = 0;
    virtual void onSideButtonDown(Qt::MouseButtons buttons, bool chromeEnabled) = 0;
};

} // namespace tavimo
