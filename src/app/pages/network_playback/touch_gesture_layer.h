#pragma once

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;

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
    static constexpr std::chrono::milliseconds longPressDelay{500};
    static constexpr int dragSlop = 10;

    TouchGestureLayer(DesktopChromeController &chrome, DesktopPlaybackInput &input, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    enum class Drag { None, Pending, Seek, Side, LongPress };

    bool seekAttached() const;
    bool sideAttached() const;
    bool longPressAttached() const;
    bool slideAttached() const;

    DesktopChromeController &m_chrome;
    DesktopPlaybackInput &m_input;
    Drag m_drag = Drag::None;
    QPointF m_pressPosition;
    std::optional<QPointF> m_lastDoubleTapPosition;
    QTimer *m_longPressTimer;
    QTimer *m_tapTimer;
};

} // namespace tavimo
