/*
 * Turns hover and focus events into one animated progress value and paints the block from it. The
 * enter, leave and focus handlers go through setState, which starts the animation when the block
 * becomes active or inactive; each animation step stores m_progress and asks for a repaint.
 * paintEvent then draws the shadow, the subclass's content and the outline in that order. Presses
 * are tracked apart from this and end in the tap callback.
 */
#include "app/desktop_ui/panels/hover_effect_wrapper.h"

#include "ui/desktop_page_route.h"
#include "ui/desktop_theme_extension.h"
#include "ui/inherited_scope.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tavimo {

HoverEffectWrapper::HoverEffectWrapper(double borderRadius, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_radius(borderRadius), m_onTap(std::move(onTap)), m_animation(new QVariantAnimation(this))
{
    // Tab and the arrows reach it; a click does not give it the focus highlight.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

double HoverEffectWrapper::outlineWidth() const
{
    // Focus wins over hover here and in outlineColor, so width and colour belong to the same
    // state.
    if (m_focused)
        return focusOutlineWidth;
    return m_hovered ? hoverOutlineWidth : 0;
}

QColor HoverEffectWrapper::outlineColor() const
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    if (m_focused)
        return palette.focusOutline;
    return m_hovered ? palette.hoverOutline : QColor(Qt::transparent);
}

void HoverEffectWrapper::setState(bool hovered, bool focused)
{
    const bool wasActive = active();
    m_hovered = hovered;
    m_focused = focused;
    // Going from hovered to focused keeps the block active and only changes the outline. A
    // reversal starts from the present progress: leaving at 0.4 runs from 0.4 to 0 without a jump.
    if (active() != wasActive) {
        m_animation->stop();
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(active() ? 1.0 : 0.0);
        m_animation->start();
    }
    update();
}

void HoverEffectWrapper::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setState(true, m_focused);
}

void HoverEffectWrapper::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_pressed = false;
    setState(false, m_focused);
}

void HoverEffectWrapper::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // OtherFocusReason is what a plain setFocus() sends, so focus set by code shows the highlight
    // too; focus by mouse or window activation does not.
    const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                          event->reason() == Qt::OtherFocusReason;
    setState(m_hovered, keyboard);
}

void HoverEffectWrapper::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    setState(m_hovered, false);
}

void HoverEffectWrapper::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HoverEffectWrapper::mouseReleaseEvent(QMouseEvent *event)
{
    // The widget that took the press also gets the release when the pointer has moved off it,
    // hence the test against rect().
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap && m_onTap) {
        const auto onTap = m_onTap; // the callback may rebuild this block away
        onTap();
        // Nothing of this object may be touched after the callback, so the base handler is
        // skipped.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool HoverEffectWrapper::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QWidget::event(event);
}

void HoverEffectWrapper::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_progress;
    const double scale = 1 + (hoverScale - 1) * t;
    // The scale shrinks the resting box a little so the enlarged one still fits the widget.
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF c = outer.center();
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    // At full progress the bottom edge rises by 2 px, which leaves room for the shadow.
    const QRectF box = outer.adjusted(0, 0, 0, -2 * t);
    if (t > 0) {
        // A soft shadow below the box: black at 0.22, 8 px down (kept inside the widget).
        for (int i = 4; i >= 1; --i) {
            // At t = 1 the alpha is 8 for the outermost layer (i = 4) and 35 for the innermost, so
            // the shadow fades outwards.
            QColor shade(0, 0, 0, int(0.22 * 255 * t / (i * 1.6)));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(box.translated(0, i * 0.6).adjusted(-i * 0.3, 0, i * 0.3, 0), m_radius, m_radius);
        }
    }
    QPainterPath clip;
    clip.addRoundedRect(box, m_radius, m_radius);
    // The restore below lifts the clip and undoes painter changes made by paintContent before the
    // outline is drawn.
    p.save();
    p.setClipPath(clip);
    paintContent(p, box);
    p.restore();
    const double w = outlineWidth();
    if (w > 0) {
        p.setPen(QPen(outlineColor(), w));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the stroke stays inside the box: 0.8 px for the focus
        // outline.
        p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), m_radius, m_radius);
    }
}

} // namespace tavimo
