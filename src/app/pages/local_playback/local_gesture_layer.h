#pragma once

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <optional>

namespace tavimo {

class Clock;
class LocalScreenInput;

// The mouse over the local screen's picture, turned into the screen's touch gestures: a click
// is a tap, a double click a double tap, a left drag seeks (horizontal) or changes a level
// (vertical), a left press held still is a long press; right and side buttons go as they are.
class LocalGestureLayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds longPressDelay{500};
    static constexpr int dragThreshold = 10;

    LocalGestureLayer(LocalScreenInput &input, Clock &clock, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    enum class Phase { Idle, Pressed, SeekDrag, SideDrag, LongPress };

    LocalScreenInput &m_input;
    Clock &m_clock;
    Phase m_phase = Phase::Idle;
    QPointF m_pressAt;
    quint64 m_pressSerial = 0;
    bool m_doubleClicked = false;
};

} // namespace tavimo
