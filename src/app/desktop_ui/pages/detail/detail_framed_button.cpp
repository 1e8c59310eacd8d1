/*
 * Paints the rounded frame in the palette's colours, then hands the same painter to the subclass's
 * paintGlyph, so the glyph lies on top.
 */
#include "app/desktop_ui/pages/detail/detail_framed_button.h"

#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

void DetailFramedButton::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inward puts the 1 px pen on whole pixels.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, c.surface);
    p.setPen(QPen(c.border, 1));
    p.drawPath(shape);
    paintGlyph(p, c);
}

} // namespace tavimo
