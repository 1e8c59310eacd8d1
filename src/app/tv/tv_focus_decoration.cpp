/*
 * Keeps one animated scale per owner widget and offers theme colours and centring as static
 * helpers. animateScale starts the animation, each value it emits is stored in m_scale and
 * repaints the owner, and the owner's painting then asks scaledBox for the box to draw.
 * ensureCentred uses none of that state and works on the scroll bars of an enclosing scroll area.
 */
#include "app/tv/tv_focus_decoration.h"

#include "ui/components/style_colors.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace tavimo {

TvFocusDecoration::TvFocusDecoration(QWidget *owner) : QObject(owner), m_owner(owner)
{
    m_animation.setDuration(animationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        m_owner->update();
    });
}

QColor TvFocusDecoration::glowColor(const AppTheme &theme)
{
    return withOpacity(theme.scheme.primary, theme.isDark() ? 0.55 : 0.4);
}

QList<BoxShadow> TvFocusDecoration::glow(const AppTheme &theme)
{
    const QColor g = glowColor(theme);
    // The second shadow takes its alpha from the first, so a change in glowColor carries over to
    // both.
    return {{g, QPointF(0, 0), 18, 1}, {withOpacity(g, g.alphaF() * 0.55), QPointF(0, 0), 44, 0}};
}

QColor TvFocusDecoration::defaultBackground(const AppTheme &theme)
{
    const QColor base = theme.scheme.surfaceContainerHigh.isValid() ? theme.scheme.surfaceContainerHigh
                                                                    : theme.scheme.surface;
    return withOpacity(base, theme.isDark() ? 0.4 : 0.72);
}

QColor TvFocusDecoration::defaultFocusedBackground(const AppTheme &theme)
{
    return withOpacity(theme.scheme.primary, theme.isDark() ? 0.18 : 0.14);
}

void TvFocusDecoration::animateScale(double target)
{
    // Compared with the target, not the current scale, so a repeated request leaves a running
    // animation alone.
    if (target == m_target)
        return;
    m_target = target;
    m_animation.stop();
    // Starting from the current scale avoids a jump: losing focus at 1.02 on the way to 1.04
    // shrinks from 1.02.
    m_animation.setStartValue(m_scale);
    m_animation.setEndValue(target);
    m_animation.start();
}

QRectF TvFocusDecoration::scaledBox(const QRectF &base) const
{
    // A 100 x 50 box at (6, 6) with scale 1.04 becomes 104 x 52 at (4, 5); its centre stays at
    // (56, 31).
    const QPointF c = base.center();
    const QSizeF size = base.size() * m_scale;
    return QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
}

void TvFocusDecoration::ensureCentred(QWidget *view)
{
    // After the current frame, when layouts have settled; skipped if the view is gone by then.
    QPointer<QWidget> target(view);
    QTimer::singleShot(0, view, [target] {
        if (!target)
            return;
        QScrollArea *area = nullptr;
        // Stops at the innermost scroll area; outer ones are not scrolled.
        for (QWidget *w = target->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget())
            return;
        // Content coordinates do not depend on the present scroll position, so they compare
        // directly with scroll bar values.
        const QPoint inContent = target->mapTo(area->widget(), QPoint(0, 0));
        auto centre = [&](QScrollBar *bar, int pos, int extent, int viewport) {
            // With pos 900, extent 100 and viewport 600 the wanted value is 650. Near an end the
            // bar's range wins: pos 100 gives -150, which becomes the minimum.
            const int wanted = std::clamp(pos + extent / 2 - viewport / 2, bar->minimum(), bar->maximum());
            auto *animation = new QVariantAnimation(bar);
            animation->setDuration(animationMs);
            animation->setEasingCurve(QEasingCurve::OutCubic);
            animation->setStartValue(bar->value());
            animation->setEndValue(wanted);
            QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                             [bar](const QVariant &v) { bar->setValue(v.toInt()); });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        };
        centre(area->verticalScrollBar(), inContent.y(), target->height(), area->viewport()->height());
        centre(area->horizontalScrollBar(), inContent.x(), target->width(), area->viewport()->width());
    });
}

} // namespace tavimo
