/*
 * Turns wheel and mouse events on a scroll area's viewport into a pull from 0 to the threshold,
 * and emits refreshRequested when a full pull is completed. The event filter hands them to
 * handleWheel and handleMouse, which change the pull through setPull, and that also places and
 * shows the indicator. Wheel input with scroll phases arms a request that is decided at the end of
 * the scroll, wheel input without phases asks on reaching the threshold, and a drag asks on
 * release. A handler returns true for an event the list must not see.
 */
#include "ui/components/pull_to_refresh.h"

#include "ui/theme_scope.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace tavimo {

namespace {

constexpr int indicatorSize = 32;

// The arc at the top of the list: its sweep follows the pull, full at the threshold.
class PullIndicator : public QWidget
{
public:
    PullIndicator(const PullToRefresh &gesture, QWidget *parent) : QWidget(parent), m_gesture(gesture)
    {
        setObjectName(QStringLiteral("pullToRefreshIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(indicatorSize, indicatorSize);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ThemeScope::of(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(scheme.surfaceContainerHigh);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        const double share = double(m_gesture.pull()) / PullToRefresh::threshold;
        QPen pen(scheme.primary, 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, from three o'clock and
        // counter-clockwise. The arc so begins at the top and the minus sign turns it clockwise: a
        // pull of 40 out of 80 sweeps half the circle.
        p.drawArc(QRectF(rect()).adjusted(8, 8, -8, -8), 90 * 16, -int(360 * 16 * share));
    }

private:
    const PullToRefresh &m_gesture;
};

} // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea *area)
    : QObject(area), m_viewport(area->viewport()), m_bar(area->verticalScrollBar())
{
    m_indicator = new PullIndicator(*this, m_viewport);
    m_viewport->installEventFilter(this);
    // However the list leaves its top, by key, scroll bar or code, a pull that is still standing
    // is dropped.
    connect(m_bar, &QScrollBar::valueChanged, this, [this] {
        if (!atTop())
            setPull(0);
    });
}

void PullToRefresh::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Forgets a wheel gesture or a drag in progress as well, so that its end cannot ask for a
    // refresh after the gesture is enabled again.
    if (!enabled) {
        m_armed = false;
        m_dragStartY.reset();
        m_dragPulled = false;
        setPull(0);
    }
}

bool PullToRefresh::atTop() const
{
    // A list that fits has equal minimum and maximum and so is at its top all the time.
    return m_bar && m_bar->value() <= m_bar->minimum();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (m_viewport && watched == m_viewport) {
        if (event->type() == QEvent::Wheel)
            return handleWheel(static_cast<QWheelEvent *>(event));
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)
            return handleMouse(static_cast<QMouseEvent *>(event));
        // The pointer may leave during a touchpad pull or a drag without ending it; those are
        // closed by their own scroll end or release.
        if (event->type() == QEvent::Leave && !m_armed && !m_dragStartY)
            setPull(0);
        if (event->type() == QEvent::Resize && m_indicator)
            m_indicator->move((m_viewport->width() - indicatorSize) / 2, 8);
    }
    return QObject::eventFilter(watched, event);
}

bool PullToRefresh::handleWheel(QWheelEvent *event)
{
    if (!m_enabled)
        return false;
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollMomentum)
        return m_pull > 0; // the list stays where the pull left it
    if (phase == Qt::ScrollEnd) {
        // Has to be read before the reset below clears the pull. The signal goes out last, so a
        // slot that disables the gesture meets a state already put back.
        const bool ask = m_armed && m_pull >= threshold;
        m_armed = false;
        setPull(0);
        if (ask)
            emit refreshRequested();
        return false;
    }
    // Touchpads that report pixels are followed exactly. Otherwise a usual notch of 120 counts as
    // 20, so four notches reach the threshold of 80.
    const int dy = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 6;
    if (dy == 0)
        return false;
    if (dy < 0 || (!atTop() && m_pull == 0)) {
        // Scrolling down takes a pull back before the list moves.
        if (m_pull > 0) {
            // With a pull of 50, a step of -20 leaves 30. A step of -60 leaves 0, and the 10 left
            // over do not move the list.
            setPull(std::max(0, m_pull + dy));
            return true;
        }
        return false;
    }
    // The pull stops at the threshold, so taking it back works at once: from 80, a step of -20
    // gives 60, and lifting the fingers then asks for nothing.
    setPull(std::min(threshold, m_pull + dy));
    if (phase == Qt::NoScrollPhase) {
        // A notched wheel has no lift-off: passing the threshold asks at once.
        if (m_pull >= threshold) {
            setPull(0);
            emit refreshRequested();
        }
    } else {
        m_armed = true;
    }
    return true;
}

bool PullToRefresh::handleMouse(QMouseEvent *event)
{
    if (!m_enabled)
        return false;
    const double y = event->globalPosition().y();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Presses the content took (buttons, cards) never reach the viewport.
        m_dragPulled = false;
        // A drag that starts further down the list gets no start position and so never pulls, even
        // if it later reaches the top.
        if (event->button() == Qt::LeftButton && atTop())
            m_dragStartY = y;
        else
            m_dragStartY.reset();
        return false;
    case QEvent::MouseMove: {
        if (!m_dragStartY || !(event->buttons() & Qt::LeftButton))
            return false;
        // The list has scrolled since the press, so this drag is over as a pull until the button
        // is pressed again.
        if (!atTop() && m_pull == 0) {
            m_dragStartY.reset();
            return false;
        }
        const int pull = std::clamp(int(y - *m_dragStartY), 0, threshold);
        // Stays set even when the drag returns to its start, so the later moves and the release
        // are still kept from the list.
        if (pull > 0)
            m_dragPulled = true;
        setPull(pull);
        return m_dragPulled;
    }
    case QEvent::MouseButtonRelease: {
        if (event->button() != Qt::LeftButton)
            return false;
        const bool pulled = m_dragPulled;
        // Read before the resets, and tied to a drag start, so a pull made with the wheel is not
        // sent off by a mouse release.
        const bool ask = m_dragStartY && m_pull >= threshold;
        m_dragStartY.reset();
        m_dragPulled = false;
        setPull(0);
        if (ask)
            emit refreshRequested();
        // A release that ends a pull is not also a click on the list.
        return pulled;
    }
    default:
        return false;
    }
}

void PullToRefresh::setPull(int pull)
{
    if (pull == m_pull)
        return;
    m_pull = pull;
    if (!m_viewport || !m_indicator)
        return;
    m_indicator->move((m_viewport->width() - indicatorSize) / 2, 8);
    m_indicator->setVisible(m_pull > 0);
    // Brings the arc above other children of the viewport, which may have been added after it.
    m_indicator->raise();
    m_indicator->update();
}

} // namespace tavimo
