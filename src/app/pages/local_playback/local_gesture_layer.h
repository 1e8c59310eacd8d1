#pragma once

#include <QWidget>

namespace tavimo {

class LocalScreenInput;
class PlaybackGestureTracker;

// The mouse over the local screen's picture, turned into the screen's touch gestures by the
// shared gesture tracker: a click is a tap as the button comes up, a double click a double tap, a
// left drag seeks (horizontal) or changes a level (vertical), a left press held still is a long
// press; the right button's hold and the side buttons go to the screen's input.
class LocalGestureLayer : public QWidget
{
    Q_OBJECT
public:
    explicit LocalGestureLayer(LocalScreenInput &input, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    PlaybackGestureTracker *m_gestures;
};

} // namespace tavimo
