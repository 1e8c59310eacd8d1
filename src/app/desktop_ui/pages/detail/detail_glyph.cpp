#include "app/desktop_ui/pages/detail/detail_glyph.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

void paintDetailGlyph(QPainter &p, DetailGlyph glyph, const QRectF &rect, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case DetailGlyph::calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        break;
    case DetailGlyph::clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF{QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)});
        break;
    case DetailGlyph::videoCamera:
        p.drawRoundedRect(QRectF(3, 7, 12.5, 10), 1.5, 1.5);
        p.drawPolygon(QPolygonF{QPointF(15.5, 10.5), QPointF(21, 7.5), QPointF(21, 16.5), QPointF(15.5, 13.5)});
        break;
    case DetailGlyph::audioTrack:
        p.drawEllipse(QPointF(8, 17), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(11, 17), QPointF(11, 4.5), QPointF(19, 4.5), QPointF(19, 8)});
        p.drawLine(QPointF(11, 8), QPointF(19, 8));
        break;
    case DetailGlyph::subtitles:
    case DetailGlyph::subtitlesOff:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawLine(QPointF(6.5, 12.5), QPointF(10, 12.5));
        p.drawLine(QPointF(12.5, 12.5), QPointF(17.5, 12.5));
        p.drawLine(QPointF(6.5, 15.5), QPointF(14, 15.5));
        if (glyph == DetailGlyph::subtitlesOff)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case DetailGlyph::play:
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)});
        break;
    case DetailGlyph::check: p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}); break;
    case DetailGlyph::heart:
    case DetailGlyph::heartOutline: {
        QPainterPath heart;
        heart.moveTo(12, 20);
        heart.cubicTo(4, 14.5, 2.5, 10.5, 4.2, 7.3);
        heart.cubicTo(6, 4, 10, 4, 12, 7.5);
        heart.cubicTo(14, 4, 18, 4, 19.8, 7.3);
        heart.cubicTo(21.5, 10.5, 20, 14.5, 12, 20);
        if (glyph == DetailGlyph::heart)
            p.setBrush(color);
        p.drawPath(heart);
        break;
    }
    case DetailGlyph::moreHorizontal:
        p.setBrush(color);
        for (const double x : {6.0, 12.0, 18.0})
            p.drawEllipse(QPointF(x, 12), 1.3, 1.3);
        break;
    case DetailGlyph::arrowDown: p.drawPolyline(QPolygonF{QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}); break;
    case DetailGlyph::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.3), 0.6, 0.6);
        break;
    }
    p.restore();
}

} // namespace tavimo
