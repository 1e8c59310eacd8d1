#include "app/desktop_ui/desktop_cinematic_tab.h"

#include "app/desktop_ui/panels/desktop_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tavimo {

void paintDesktopIcon(QPainter &painter, DesktopIcon icon, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = rect.width() / 24.0; // drawn on a 24-unit grid
    painter.translate(rect.topLeft());
    painter.scale(u, u);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case DesktopIcon::Storage:
        painter.drawRoundedRect(QRectF(3, 5, 18, 6), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(3, 13, 18, 6), 1.5, 1.5);
        painter.drawPoint(QPointF(7, 8));
        painter.drawPoint(QPointF(7, 16));
        break;
    case DesktopIcon::ServerRack:
        for (int i = 0; i < 3; ++i) {
            painter.drawRoundedRect(QRectF(4, 3 + i * 6.2, 16, 5), 1.2, 1.2);
            painter.drawLine(QPointF(7, 5.5 + i * 6.2), QPointF(10, 5.5 + i * 6.2));
        }
        break;
    case DesktopIcon::FolderOpen: {
        QPainterPath path;
        path.moveTo(3, 19);
        path.lineTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(19, 8);
        path.lineTo(19, 11);
        path.moveTo(3, 19);
        path.lineTo(6, 11);
        path.lineTo(22, 11);
        path.lineTo(19, 19);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case DesktopIcon::Settings: {
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        painter.drawPath(desktopGearPath());
        break;
    }
    case DesktopIcon::Cloud: {
        QPainterPath cloud;
        cloud.moveTo(7, 18);
        cloud.arcTo(QRectF(2, 10, 8, 8), 270, -180);
        cloud.arcTo(QRectF(6, 5, 10, 10), 180, -150);
        cloud.arcTo(QRectF(13, 9, 9, 9), 110, -200);
        cloud.closeSubpath();
        painter.drawPath(cloud);
        break;
    }
    }
    painter.restore();
}

} // namespace tavimo
