/*
 * Paints a round thumb in two passes, fill first and ring on top, restoring the painter's state
 * afterwards.
 */
#include "player/ring_thumb_shape.h"

#include <QPainter>

namespace tavimo {

void RingThumbShape::paint(QPainter &painter, QPointF center, QColor fill) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill.isValid() ? fill : QColor(Qt::white));
    painter.drawEllipse(center, radius, radius);
    painter.setBrush(Qt::NoBrush);
    // The stroke straddles the outline: radius 7 with width 2 reaches out to 8.
    painter.setPen(QPen(ringColor, ringWidth));
    painter.drawEllipse(center, radius, radius);
    painter.restore();
}

} // namespace tavimo
