#include "app/desktop_ui/panels/desktop_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tavimo {

QPainterPath desktopGearPath()
{
    QPainterPath gear;
    for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8;
        const double r = (i % 2 == 0) ? 9 : 7;
        const QPointF p(12 + r * std::cos(a), 12 + r * std::sin(a));
        i == 0 ? gear.moveTo(p) : gear.lineTo(p);
    }
    gear.closeSubpath();
    return gear;
}

void paintDesktopGlyph(QPainter &painter, DesktopGlyph glyph, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = std::min(rect.width(), rect.height()) / 24.0; // drawn on a 24-unit grid
    painter.translate(rect.center() - QPointF(12 * u, 12 * u));
    painter.scale(u, u);
    painter.setPen(QPen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case DesktopGlyph::back:
        painter.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        painter.drawPolyline(QPolygonF{QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)});
        break;
    case DesktopGlyph::menu:
        for (double y : {6.0, 12.0, 18.0})
            painter.drawLine(QPointF(4, y), QPointF(20, y));
        break;
    case DesktopGlyph::search:
        painter.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        painter.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case DesktopGlyph::videoCollection:
        painter.drawRoundedRect(QRectF(6, 6, 15, 13), 2, 2);
        painter.drawPolyline(QPolygonF{QPointF(3, 9), QPointF(3, 21), QPointF(17, 21)});
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{QPointF(11.5, 9.5), QPointF(11.5, 15.5), QPointF(16, 12.5)});
        break;
    case DesktopGlyph::forkRoute:
        painter.drawLine(QPointF(12, 21), QPointF(12, 13));
        painter.drawPolyline(QPolygonF{QPointF(12, 13), QPointF(6, 7), QPointF(6, 3.5)});
        painter.drawPolyline(QPolygonF{QPointF(12, 13), QPointF(18, 7), QPointF(18, 3.5)});
        painter.drawPolyline(QPolygonF{QPointF(3.5, 6), QPointF(6, 3.5), QPointF(8.5, 6)});
        painter.drawPolyline(QPolygonF{QPointF(15.5, 6), QPointF(18, 3.5), QPointF(20.5, 6)});
        break;
    case DesktopGlyph::settings: {
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        painter.drawPath(desktopGearPath());
        break;
    }
    case DesktopGlyph::refresh: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 60);
        arc.arcTo(QRectF(4.5, 4.5, 15, 15), 60, 300);
        painter.drawPath(arc);
        painter.drawPolyline(QPolygonF{QPointF(16, 2.5), QPointF(16, 6.5), QPointF(20, 6.5)});
        break;
    }
    case DesktopGlyph::moreHorizontal:
        painter.setBrush(color);
        for (double x : {6.0, 12.0, 18.0})
            painter.drawEllipse(QPointF(x, 12), 1.4, 1.4);
        break;
    case DesktopGlyph::image:
        painter.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        painter.drawPolyline(QPolygonF{QPointF(5, 17), QPointF(10, 11.5), QPointF(14, 15.5), QPointF(16, 13.5),
                                       QPointF(19, 17)});
        painter.drawEllipse(QPointF(15.5, 8.5), 1.4, 1.4);
        break;
    case DesktopGlyph::editNote:
        for (double y : {6.0, 10.0, 14.0})
            painter.drawLine(QPointF(3.5, y), QPointF(y < 14 ? 15 : 10, y));
        painter.drawPolygon(QPolygonF{QPointF(13, 20.5), QPointF(13.5, 17.5), QPointF(19, 12), QPointF(21.5, 14.5),
                                      QPointF(16, 20)});
        break;
    case DesktopGlyph::lockReset:
        painter.drawRoundedRect(QRectF(7, 11, 10, 8), 1.5, 1.5);
        painter.drawArc(QRectF(9, 6.5, 6, 9), 0, 180 * 16);
        painter.drawArc(QRectF(2, 2, 20, 20), 200 * 16, 300 * 16);
        break;
    case DesktopGlyph::remove:
        painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        painter.drawPolyline(QPolygonF{QPointF(9, 6.5), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6.5)});
        painter.drawPolyline(QPolygonF{QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)});
        painter.drawLine(QPointF(10, 10), QPointF(10, 17));
        painter.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case DesktopGlyph::gameController:
        painter.drawRoundedRect(QRectF(2.5, 7, 19, 11), 5.5, 5.5);
        painter.drawLine(QPointF(7.5, 10), QPointF(7.5, 15));
        painter.drawLine(QPointF(5, 12.5), QPointF(10, 12.5));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(15.5, 11), 0.9, 0.9);
        painter.drawEllipse(QPointF(17.8, 13.6), 0.9, 0.9);
        break;
    case DesktopGlyph::hd: {
        painter.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        QFont font = painter.font();
        font.setPixelSize(8);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(3, 5, 18, 14), Qt::AlignCenter, u"HD"_qs);
        break;
    }
    case DesktopGlyph::playCircle:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{QPointF(10, 8.5), QPointF(10, 15.5), QPointF(15.5, 12)});
        break;
    case DesktopGlyph::sharedFolder:
        painter.drawPolygon(QPolygonF{QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(21, 8), QPointF(21, 19),
                                      QPointF(3, 19)});
        painter.drawEllipse(QPointF(12, 12.3), 1.6, 1.6);
        painter.drawArc(QRectF(8.5, 14.5, 7, 5), 0, 180 * 16);
        break;
    }
    painter.restore();
}

} // namespace tavimo
