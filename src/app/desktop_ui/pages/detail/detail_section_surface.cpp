/*
 * Paints the panel behind the detail sections as one rounded rectangle, looking its colours up at
 * each paint instead of storing them.
 */
#include "app/desktop_ui/pages/detail/detail_section_surface.h"

#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QLinearGradient>
#include <QPainter>

namespace tavimo {

DetailSectionSurface::DetailSectionSurface(Fill fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

void DetailSectionSurface::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the border on whole pixels
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fill == Fill::gradient) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, c.surfaceTint);
        g.setColorAt(1, c.surface);
        p.setBrush(g);
    } else {
        p.setBrush(c.surface);
    }
    p.setPen(QPen(c.border, 1));
    p.drawRoundedRect(box, 16, 16);
}

} // namespace tavimo
