/*
 * Paints a rounded shape behind an optional child. The margin option is used twice, as the
 * layout's margins and to shrink the painted box, so the child fills the card and the margin
 * around it stays unpainted. One path from pathOf bounds the blur, the fill and the outline.
 */
#include "ui/components/glass_card.h"

#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavimo {

GlassCard::GlassCard(QWidget *child, Options options, QWidget *parent)
    : ThemedWidget(parent), m_options(std::move(options))
{
    auto *layout = new QVBoxLayout(this);
    const QMarginsF m = m_options.margin;
    layout->setContentsMargins(int(m.left()), int(m.top()), int(m.right()), int(m.bottom()));
    if (child)
        layout->addWidget(child);
}

bool GlassCard::blurActive() const
{
    return m_options.enableBlur && isGlassTemplate(styleOf(this).templ);
}

QPainterPath GlassCard::pathOf(const QRectF &r, const Radii &c)
{
    QPainterPath path;
    // Runs clockwise from the end of the top left corner. Each arc box is the corner's full
    // circle, and -90 is a clockwise quarter turn in Qt's angles. With a top left radius of 16 at
    // (0, 0), the path starts at (16, 0) and the last arc goes from (0, 16) back to it.
    path.moveTo(r.left() + c.topLeft, r.top());
    path.lineTo(r.right() - c.topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottomRight);
    path.arcTo(QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight,
                      2 * c.bottomRight), 0, -90);
    path.lineTo(r.left() + c.bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + c.topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

void GlassCard::paintEvent(QPaintEvent *)
{
    const QMarginsF m = m_options.margin;
    const QRectF box = QRectF(rect()).marginsRemoved(m);
    const QPainterPath path = pathOf(box, borderRadiusOf(m_options.shape));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The blur goes first; it shows only as far as the colour laid over it is translucent.
    if (blurActive())
        BackdropBlur::paint(p, this, path, m_options.blurSigma);
    const QColor color = m_options.color.isValid() ? m_options.color : ThemeScope::of(this).cardColor;
    p.fillPath(path, color);
    if (m_options.shape.side && m_options.shape.side->width > 0) {
        p.setPen(QPen(m_options.shape.side->color, m_options.shape.side->width));
        p.drawPath(path);
    }
}

} // namespace tavimo
