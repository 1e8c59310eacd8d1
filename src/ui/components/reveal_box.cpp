/*
 * Opens and closes a child by animating one progress value from 0 to 1. setOpen picks the target,
 * and each step of the animation goes through setProgress, which sets opacity and visibility,
 * tells the layout that the box's height has changed and places the child. The size hints scale
 * the child's height by the progress, while the child itself keeps its full height. Changes to the
 * child's own layout arrive through an event filter and lead to the same update.
 */
#include "ui/components/reveal_box.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tavimo {

RevealBox::RevealBox(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    m_child->setParent(this);
    m_child->hide();
    m_child->installEventFilter(this);
    // With a fixed vertical policy the layout takes the hinted height as it is, so the progress
    // alone decides how tall the box becomes.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fade = new QGraphicsOpacityEffect(this);
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(int(duration.count()));
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toDouble()); });
    // Ends exactly on the target, whatever value the last step had.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { setProgress(m_open ? 1 : 0); });
    hide();
}

bool RevealBox::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void RevealBox::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    // The old run must stop before its start, end and duration are replaced below, or it would go
    // on towards the former target.
    m_animation->stop();
    if (!parentWidget() || !parentWidget()->isVisible()) {
        setProgress(open ? 1 : 0);
        return;
    }
    // A reversal mid-way continues from where the box is.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(open ? 1.0 : 0.0);
    // The time shrinks with the distance left: at 0.3, opening takes 0.7 * 180 = 126 ms and
    // closing 54 ms. At least 1 ms remains, so the animation still has a length.
    m_animation->setDuration(std::max(1, int(std::lround(double(duration.count()) * std::abs((open ? 1.0 : 0.0) - m_progress)))));
    if (open)
        setProgress(m_progress); // shows the child before the first frame
    m_animation->start();
}

void RevealBox::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    // An opening box counts as shown even at progress 0; a closing one stays shown until it has
    // reached 0.
    const bool shown = m_progress > 0 || m_open;
    m_fade->setOpacity(m_progress);
    // A fully open box is drawn directly, without the cost of passing through the effect.
    m_fade->setEnabled(m_progress < 1);
    // isVisibleTo leaves the box's own ancestors out of account, so a box in a hidden window does
    // not toggle its child again at each step.
    if (shown != m_child->isVisibleTo(this)) {
        m_child->setVisible(shown);
        setVisible(shown);
    }
    updateGeometry();
    placeChild();
}

int RevealBox::childHeightFor(int width) const
{
    if (m_child->hasHeightForWidth())
        return m_child->heightForWidth(std::max(1, width));
    return m_child->sizeHint().height();
}

QSize RevealBox::sizeHint() const
{
    const QSize child = m_child->sizeHint();
    // A child 100 high at progress 0.25 asks for 25, and for nothing when closed.
    return {child.width(), int(std::lround(childHeightFor(child.width()) * m_progress))};
}

QSize RevealBox::minimumSizeHint() const
{
    // A minimum height of 0 lets the box shrink below the child's own minimum while it closes.
    return {m_child->minimumSizeHint().width(), 0};
}

int RevealBox::heightForWidth(int width) const
{
    return int(std::lround(childHeightFor(width) * m_progress));
}

bool RevealBox::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends this to the child when its layout needs to be redone, for instance after its
    // content has changed; without it the box would keep its old height.
    if (watched == m_child && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeChild();
    }
    return QWidget::eventFilter(watched, event);
}

void RevealBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap the child's content differently, so its height is worked out again.
    placeChild();
}

void RevealBox::placeChild()
{
    // The child keeps its full height at the top; the box clips what is not yet shown.
    m_child->setGeometry(0, 0, width(), childHeightFor(width()));
}

} // namespace tavimo
