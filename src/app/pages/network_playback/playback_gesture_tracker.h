#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>

class QMouseEvent;
class QTimer;

namespace tavimo {

class DesktopChromeController;
class DesktopPlaybackInput;

// The gesture layer over the picture, shared by the layouts that draw one: the secondary-button
// hold and the side buttons, a tap that toggles the controls once no second tap follows, the
// double tap, the horizontal seek drag, the vertical level drag and the long press for speed.
// The widget that lies over the picture forwards its mouse events here.
class PlaybackGestureTracker : public QObject
{
    Q_OBJECT
public:
    static constexpr int dragSlop = 10;
    static constexpr int longPressMs = 500;

    // `size` gives the layer's current width and height.
    PlaybackGestureTracker(DesktopChromeController &chrome, DesktopPlaybackInput &input, std::function<QSizeF()> size,
                           QObject *parent = nullptr);

    // Each returns false for an event the layer leaves to its parents (side buttons).
    bool press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void doubleClick(QMouseEvent *event);

private:
    enum class Drag { None, Pending, Seek, Side, LongPress };

    DesktopChromeController &m_chrome;
    DesktopPlaybackInput &m_input;
    std::function<QSizeF()> m_size;
    Drag m_drag = Drag::None;
    QPointF m_pressPosition;
    std::optional<QPointF> m_lastDoubleTapPosition;
    QTimer *m_longPressTimer;
    QTimer *m_tapTimer;
};

} // namespace tavimo
