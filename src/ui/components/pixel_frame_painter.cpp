/*
 * Works out the small squares of a tile frame from the size alone and fills them with one colour.
 * Painting saves and restores the painter, so the caller's pen and brush survive.
 */
#include "ui/components/pixel_frame_painter.h"

#include <QPainter>

#include <algorithm>

namespace tavimo {

QList<QRectF> PixelFramePainter::squares(QSizeF size) const
{
    const double w = size.width(), h = size.height();
    // A stroke width of 0 counts as 1 and one of 9 as 4; it moves the edge squares inwards and
    // leaves the corners alone.
    const double k = std::clamp(strokeWidth, 1.0, 4.0);
    QList<QRectF> out = {
        QRectF(QPointF(4, 4), QPointF(10, 10)),
        QRectF(QPointF(w - 10, 4), QPointF(w - 4, 10)),
        QRectF(QPointF(4, h - 10), QPointF(10, h - 4)),
        QRectF(QPointF(w - 10, h - 10), QPointF(w - 4, h - 4)),
    };
    for (int i = 0; i < 3; ++i) {
        const double x = 18 + 22 * i;
        // Keeps the edge squares clear of the right corner. At a width of 60 the limit is 42, so
        // the square ending at 24 stays and the one ending at 46 is left out.
        if (!(x + 6 < w - 18))
            continue;
        out.append(QRectF(QPointF(x, 4 + k), QPointF(x + 6, 10 + k)));
        // Mirrored in both directions: at 100 x 150 with k = 1, the top square at x 18 to 24 has
        // its partner at x 76 to 82, y 139 to 145.
        out.append(QRectF(QPointF(w - x - 6, h - 10 - k), QPointF(w - x, h - 4 - k)));
    }
    return out;
}

void PixelFramePainter::paint(QPainter &p, QSizeF size) const
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const QRectF &square : squares(size))
        p.drawRect(square);
    p.restore();
}

bool PixelFramePainter::shouldRepaint(const PixelFramePainter &old) const
{
    return old.color != color || old.strokeWidth != strokeWidth;
}

} // namespace tavimo
