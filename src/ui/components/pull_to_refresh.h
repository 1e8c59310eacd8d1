#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;
class QMouseEvent;
class QScrollBar;
class QWheelEvent;

namespace tavimo {

// The pull-down gesture of a scrolling list on the desktop: turning the wheel (or moving two
// fingers on a touchpad) further up while the list is already at its top pulls it down, and a
// pull past the threshold asks for a refresh once. A notched wheel asks as soon as the pull
// passes the threshold; a touchpad asks when the fingers lift, so a pull can still be taken
// back. Momentum after the fingers lift never pulls. Dragging the list down with the primary
// button from its top pulls too, and asks when the button is released past the threshold. A
// list whose content fits pulls as well. An arc at the top shows the pull.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr int threshold = 80;

    explicit PullToRefresh(QAbstractScrollArea *area);

    // How far the list is pulled now, 0..threshold.
    int pull() const { return m_pull; }
    // A disabled gesture drops any pull and asks for nothing (while the list reloads).
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleWheel(QWheelEvent *event);
    bool handleMouse(QMouseEvent *event);
    void setPull(int pull);
    bool atTop() const;

    // The list's parts, not the list itself: they are reached while the list is being destroyed.
    QPointer<QWidget> m_viewport;
    QPointer<QScrollBar> m_bar;
    QPointer<QWidget> m_indicator;
    int m_pull = 0;
    bool m_armed = false;
    bool m_enabled = true;
    // Where a press at the top began (global y); none without one.
    std::optional<double> m_dragStartY;
    bool m_dragPulled = false;
};

} // namespace tavimo
