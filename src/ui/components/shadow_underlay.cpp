/*
 * Paints a target widget's shadows from a separate widget placed in a host behind it. attach()
 * chooses the parent and watches the widgets between target and host; their events reach
 * eventFilter(), which calls follow() to redo geometry, visibility and stacking. Painting maps the
 * target and host rectangles into the underlay's own coordinates, so it relies on the position
 * follow() last set.
 */
#include "ui/components/shadow_underlay.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

ShadowUnderlay::ShadowUnderlay(QWidget *target, QWidget *host, Stacking stacking)
    : QWidget(nullptr), m_target(target), m_hostIsParent(!host), m_stacking(stacking)
{
    setObjectName(u"shadowUnderlay"_qs);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    attach(host ? host : target->parentWidget());
}

void ShadowUnderlay::attach(QWidget *host)
{
    if (parentWidget() == host)
        return;
    if (!host) {
        // Without a parent the underlay would become a window of its own.
        hide();
        setParent(nullptr);
        return;
    }
    // setParent() hides the widget; follow() below shows it again when there is something to
    // paint.
    setParent(host);
    // The ancestors between the target and the host move it too.
    for (QWidget *at = m_target ? m_target->parentWidget() : nullptr; at && at != host; at = at->parentWidget())
        at->installEventFilter(this);
    follow();
}

void ShadowUnderlay::setShadows(const QList<BoxShadow> &shadows, double radius)
{
    if (m_shadows == shadows && m_radius == radius)
        return;
    m_shadows = shadows;
    m_radius = radius;
    // The shadows decide how far the underlay must reach, so its geometry is redone; update()
    // covers a change of radius alone, which moves nothing.
    follow();
    update();
}

void ShadowUnderlay::setHostCornerRadius(double radius)
{
    if (m_hostRadius == radius)
        return;
    m_hostRadius = radius;
    // The host's radius changes only the clip, not the geometry, so a repaint is enough.
    update();
}

QRect ShadowUnderlay::targetRect() const
{
    if (!m_target || !parentWidget())
        return {};
    return QRect(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
}

void ShadowUnderlay::follow()
{
    QWidget *host = parentWidget();
    if (!m_target || !host)
        return;
    const QMarginsF reach = BoxDecoration{.shadows = m_shadows}.shadowExtent();
    const QRect box = targetRect();
    // toMargins() rounds to whole pixels, so a reach of 4.4 becomes 4; the extra pixel on each
    // side keeps the faint rim from being cut.
    setGeometry(box.marginsAdded(reach.toMargins() + QMargins(1, 1, 1, 1)));
    // isVisibleTo() asks whether the target would show if the host did, so the answer is right
    // even before the host itself is shown.
    const bool shown = !m_shadows.isEmpty() && m_target->isVisibleTo(host) && !box.isEmpty();
    setVisible(shown);
    if (!shown)
        return;
    if (m_stacking == Stacking::Lowest) {
        lower();
        return;
    }
    // stackUnder() works only between siblings, so climb from the target to the ancestor that is a
    // direct child of the host. If the host is not among the ancestors, the stacking is left
    // alone.
    QWidget *holder = m_target;
    while (holder->parentWidget() && holder->parentWidget() != host)
        holder = holder->parentWidget();
    if (holder->parentWidget() == host)
        stackUnder(holder);
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        // Only a target whose own parent serves as host takes the underlay along to a new parent;
        // with a given host the place is just worked out again.
        if (watched == m_target && m_hostIsParent)
            attach(m_target->parentWidget());
        else
            follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowUnderlay::paintEvent(QPaintEvent *)
{
    if (!m_target || m_shadows.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hostRadius > 0) {
        // The host's rectangle seen from the underlay: with the underlay at (10, 20) it starts at
        // (-10, -20).
        const QRectF host = QRectF(QPointF(0, 0), QSizeF(parentWidget()->size())).translated(-pos());
        p.setClipPath(BoxDecoration::roundedPath(host, m_hostRadius));
    }
    const QRectF box = QRectF(targetRect()).translated(-pos());
    BoxDecoration{.radius = m_radius, .shadows = m_shadows}.paintShadows(p, box);
}

} // namespace tavimo
