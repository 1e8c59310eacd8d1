#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;
class QTimer;

namespace tavimo {

class DesktopChromeController;
class DesktopPlaybackInput;
class PlaybackGestureTarget;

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

    // When the layout's gestures are attached.
    enum class Attach {
        // All of them while the chrome is enabled; the double tap lands where the first press was.
        WithChrome,
        // Each while the chrome is enabled and its setting is on, looked at again when it would
        // start; without the chrome a second click is another tap. The double tap lands where the
        // second press was.
        PerSetting,
    };

    // `size` gives the layer's current width and height.
    PlaybackGestureTracker(DesktopChromeController &chrome, DesktopPlaybackInput &input, std::function<QSizeF()> size,
                           QObject *parent = nullptr, Attach attach = Attach::WithChrome);
    // The same over another layout's picture. With `tapOnRelease` a tap acts as the button comes
    // up, not once it is clear that no second tap follows.
    PlaybackGestureTracker(PlaybackGestureTarget &target, std::function<QSizeF()> size, QObject *parent, Attach attach,
                           bool tapOnRelease);
    ~PlaybackGestureTracker() override;

    // Each returns false for an event the layer leaves to its parents (side buttons).
    bool press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void doubleClick(QMouseEvent *event);

private:
    enum class Drag { None, Pending, Seek, Side, LongPress };

    // `owned` is the target made for the chrome's own constructor, else none and `target` is given.
    PlaybackGestureTracker(std::unique_ptr<PlaybackGestureTarget> owned, PlaybackGestureTarget *target,
                           std::function<QSizeF()> size, QObject *parent, Attach attach, bool tapOnRelease);

    bool seekAttached() const;
    bool sideAttached() const;
    bool longPressAttached() const;
    bool slideAttached() const;

    std::unique_ptr<PlaybackGestureTarget> m_chromeTarget;
    PlaybackGestureTarget &m_target;
    bool m_tapOnRelease = false;
    std::function<QSizeF()> m_size;
    Attach m_attach;
    Drag m_drag = Drag::None;
    QPointF m_pressPosition;
    std::optional<QPointF> m_lastDoubleTapPosition;
    QTimer *m_longPressTimer;
    QTimer *m_tapTimer;
};

} // namespace tavimo
