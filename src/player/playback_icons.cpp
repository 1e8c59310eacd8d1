#include "player/playback_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

namespace {

void paintGlyph(QPainter &p, PlaybackIcon icon, const QColor &color, double s, int number)
{
    const QPen line(color, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    switch (icon) {
    case PlaybackIcon::PlayCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath path;
        path.addEllipse(box);
        QPainterPath triangle;
        triangle.moveTo(s * 0.42, s * 0.32);
        triangle.lineTo(s * 0.70, s * 0.5);
        triangle.lineTo(s * 0.42, s * 0.68);
        triangle.closeSubpath();
        p.drawPath(path.subtracted(triangle));
        break;
    }
    case PlaybackIcon::PauseCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath path;
        path.addEllipse(box);
        QPainterPath bars;
        bars.addRect(QRectF(s * 0.38, s * 0.32, s * 0.09, s * 0.36));
        bars.addRect(QRectF(s * 0.53, s * 0.32, s * 0.09, s * 0.36));
        p.drawPath(path.subtracted(bars));
        break;
    }
    case PlaybackIcon::Replay:
    case PlaybackIcon::Forward: {
        const bool back = icon == PlaybackIcon::Replay;
        const QRectF arc(s * 0.18, s * 0.2, s * 0.64, s * 0.64);
        p.drawArc(arc, back ? 100 * 16 : 80 * 16, back ? 290 * 16 : -290 * 16);
        const double tipX = back ? s * 0.42 : s * 0.58;
        const double dir = back ? -1 : 1;
        p.drawLine(QPointF(tipX, s * 0.2), QPointF(tipX - dir * s * 0.1, s * 0.12));
        p.drawLine(QPointF(tipX, s * 0.2), QPointF(tipX - dir * s * 0.1, s * 0.28));
        if (number > 0) {
            QFont font;
            font.setPixelSize(qMax(1, int(s * 0.26)));
            font.setBold(true);
            p.setFont(font);
            p.setPen(color);
            p.drawText(arc, Qt::AlignCenter, QString::number(number));
        }
        break;
    }
    case PlaybackIcon::NumberedList:
        for (int i = 0; i < 3; ++i) {
            const double y = s * (0.3 + 0.2 * i);
            p.drawPoint(QPointF(s * 0.2, y));
            p.drawLine(QPointF(s * 0.35, y), QPointF(s * 0.82, y));
        }
        break;
    case PlaybackIcon::Speed:
        p.drawArc(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.76), 0, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.58), QPointF(s * 0.68, s * 0.36));
        break;
    case PlaybackIcon::MoreVertical:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(s * 0.5, s * (0.25 + 0.25 * i)), s * 0.07, s * 0.07);
        break;
    case PlaybackIcon::Tune:
        for (int i = 0; i < 3; ++i) {
            const double y = s * (0.28 + 0.22 * i);
            p.drawLine(QPointF(s * 0.15, y), QPointF(s * 0.85, y));
            p.drawEllipse(QPointF(s * (0.3 + 0.2 * i), y), s * 0.06, s * 0.06);
        }
        break;
    case PlaybackIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(s * 0.2, s * 0.52), QPointF(s * 0.42, s * 0.72), QPointF(s * 0.8, s * 0.3)}));
        break;
    case PlaybackIcon::Download:
    case PlaybackIcon::Downloading:
        p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.62));
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.44), QPointF(s * 0.5, s * 0.64), QPointF(s * 0.7, s * 0.44)}));
        p.drawLine(QPointF(s * 0.2, s * 0.82), QPointF(s * 0.8, s * 0.82));
        if (icon == PlaybackIcon::Downloading)
            p.drawArc(box, 30 * 16, 120 * 16);
        break;
    case PlaybackIcon::Clock:
        p.drawEllipse(box);
        p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.28), QPointF(s * 0.5, s * 0.5), QPointF(s * 0.66, s * 0.6)}));
        break;
    case PlaybackIcon::Battery:
        p.drawRoundedRect(QRectF(s * 0.3, s * 0.18, s * 0.4, s * 0.7), s * 0.05, s * 0.05);
        p.drawLine(QPointF(s * 0.42, s * 0.1), QPointF(s * 0.58, s * 0.1));
        break;
    case PlaybackIcon::Image:
        p.drawRoundedRect(box, s * 0.06, s * 0.06);
        p.drawPolyline(QPolygonF({QPointF(s * 0.18, s * 0.76), QPointF(s * 0.42, s * 0.5), QPointF(s * 0.58, s * 0.64),
                                  QPointF(s * 0.68, s * 0.56), QPointF(s * 0.84, s * 0.74)}));
        p.drawEllipse(QPointF(s * 0.66, s * 0.32), s * 0.06, s * 0.06);
        break;
    }
}

} // namespace

QPixmap playbackPixmap(PlaybackIcon icon, const QColor &color, int size, int number, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, icon, color, size, number);
    return pixmap;
}

QIcon playbackIcon(PlaybackIcon icon, const QColor &color, int size, int number)
{
    QIcon out;
    out.addPixmap(playbackPixmap(icon, color, size, number, 1.0));
    out.addPixmap(playbackPixmap(icon, color, size, number, 2.0));
    return out;
}

} // namespace tavimo
