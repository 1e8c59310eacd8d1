/*
 * Paints two turned strips of tape, one near the top left corner and one near the bottom right,
 * with strips() giving the places and paint() the drawing.
 */
#include "ui/components/tape_decoration.h"

#include "ui/components/style_colors.h"

#include <QPainter>

#include <numbers>

namespace tavimo {

QList<TapeDecoration::Strip> TapeDecoration::strips(QSizeF size) const
{
    // The second strip is anchored to the far corner: in a 200 x 300 box it starts at (150, 280).
    return {
        {QRectF(8, 6, 34, 10), -0.18, 0.55},
        {QRectF(size.width() - 10 - 40, size.height() - 10 - 10, 40, 10), 0.15, 0.45},
    };
}

void TapeDecoration::paint(QPainter &p, QSizeF size) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Strip &s : strips(size)) {
        p.save();
        // Moving the origin to the strip's centre first makes it turn in place; rotate() takes
        // degrees, so -0.18 becomes about -10.3.
        p.translate(s.rect.center());
        p.rotate(s.radians * 180 / std::numbers::pi);
        p.setBrush(withOpacity(color, s.opacity));
        p.drawRoundedRect(QRectF(-s.rect.width() / 2, -s.rect.height() / 2, s.rect.width(), s.rect.height()),
                          stripRadius, stripRadius);
        p.restore();
    }
    p.restore();
}

} // namespace tavimo
