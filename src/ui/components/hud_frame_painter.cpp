/*
 * Computes the brackets and the inner outline from the size passed to each call, so one painter
 * value serves a tile of changing size.
 */
#include "ui/components/hud_frame_painter.h"

#include "ui/components/style_colors.h"

#include <QPainter>

namespace tavimo {

QRectF HudFramePainter::frameRect(QSizeF size) const
{
    // A pen is centred on its line, so half the width keeps the stroke inside: 2 wide in a size of
    // 100 runs from 1 to 99.
    const double h = strokeWidth / 2;
    return QRectF(QPointF(h, h), QPointF(size.width() - h, size.height() - h));
}

QRectF HudFramePainter::innerOutlineRect(QSizeF size) const
{
    return frameRect(size).adjusted(innerInset, innerInset, -innerInset, -innerInset);
}

double HudFramePainter::innerOutlineWidth() const
{
    return std::max(1.0, strokeWidth - 0.4);
}

void HudFramePainter::paint(QPainter &p, QSizeF size) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    QPen bracket(color, strokeWidth);
    // Square caps extend each arm by half the stroke width, which fills the outer corner where the
    // two arms meet.
    bracket.setCapStyle(Qt::SquareCap);
    p.setPen(bracket);
    const QRectF r = frameRect(size);
    const double l = bracketLength;
    // dx and dy are signs that point both arms inwards from the corner.
    auto cornerL = [&](QPointF corner, double dx, double dy) {
        p.drawLine(corner, corner + QPointF(dx * l, 0));
        p.drawLine(corner, corner + QPointF(0, dy * l));
    };
    cornerL(r.topLeft(), 1, 1);
    cornerL(r.topRight(), -1, 1);
    cornerL(r.bottomLeft(), 1, -1);
    cornerL(r.bottomRight(), -1, -1);
    p.setPen(QPen(withOpacity(color, 0.35), innerOutlineWidth()));
    p.drawRoundedRect(innerOutlineRect(size), innerRadius, innerRadius);
    p.restore();
}

bool HudFramePainter::shouldRepaint(const HudFramePainter &old) const
{
    return old.color != color || old.strokeWidth != strokeWidth;
}

} // namespace tavimo
