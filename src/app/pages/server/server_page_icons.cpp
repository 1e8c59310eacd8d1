#include "app/pages/server/server_page_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace tavimo {

namespace {

void drawGlyph(QPainter &p, ServerPageGlyph glyph)
{
    // Drawn in a 24 × 24 box.
    switch (glyph) {
    case ServerPageGlyph::Grid:
        for (int x : {4, 13})
            for (int y : {4, 13})
                p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
        break;
    case ServerPageGlyph::List:
        for (int y : {6, 12, 18}) {
            p.drawPoint(QPointF(4.5, y));
            p.drawLine(QPointF(8, y), QPointF(20, y));
        }
        break;
    case ServerPageGlyph::Palette: {
        QPainterPath path;
        path.addEllipse(QRectF(3, 3, 18, 18));
        p.drawPath(path);
        for (const QPointF &c : {QPointF(8, 10), QPointF(12, 7), QPointF(16, 10)})
            p.drawEllipse(c, 1.2, 1.2);
        p.drawEllipse(QPointF(14.5, 15.5), 2.2, 2.2);
        break;
    }
    case ServerPageGlyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case ServerPageGlyph::Eye:
    case ServerPageGlyph::EyeOff: {
        QPainterPath eye;
        eye.moveTo(3, 12);
        eye.quadTo(12, 3, 21, 12);
        eye.quadTo(12, 21, 3, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (glyph == ServerPageGlyph::EyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case ServerPageGlyph::Globe:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawEllipse(QRectF(8.5, 3.5, 7, 17));
        p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        break;
    case ServerPageGlyph::Library:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
        p.drawEllipse(QPointF(9, 9), 1.8, 1.8);
        p.drawPolyline(QPolygonF({QPointF(4.5, 17), QPointF(10, 12), QPointF(14, 15.5), QPointF(16.5, 13.5),
                                  QPointF(19.5, 16.5)}));
        break;
    case ServerPageGlyph::Clear:
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case ServerPageGlyph::Login:
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(19, 4), QPointF(19, 20), QPointF(13, 20)}));
        p.drawLine(QPointF(4, 12), QPointF(14, 12));
        p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
        break;
    case ServerPageGlyph::Paste:
        p.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
        p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
        break;
    case ServerPageGlyph::Magic:
        p.drawLine(QPointF(5, 19), QPointF(15, 9));
        for (const QPointF &c : {QPointF(17, 5), QPointF(19, 12), QPointF(11, 4)}) {
            p.drawLine(c + QPointF(-1.5, 0), c + QPointF(1.5, 0));
            p.drawLine(c + QPointF(0, -1.5), c + QPointF(0, 1.5));
        }
        break;
    case ServerPageGlyph::ListAdd:
        for (int y : {6, 11})
            p.drawLine(QPointF(4, y), QPointF(15, y));
        p.drawLine(QPointF(4, 16), QPointF(10, 16));
        p.drawLine(QPointF(17, 13), QPointF(17, 21));
        p.drawLine(QPointF(13, 17), QPointF(21, 17));
        break;
    case ServerPageGlyph::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(10, 6), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(14, 6));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6)}));
        break;
    case ServerPageGlyph::Restore:
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({QPointF(12, 1.5), QPointF(14.5, 4), QPointF(12, 6.5)}));
        break;
    }
}

} // namespace

namespace {

// Draws the glyph at whatever size and pixel ratio a view asks for, when it asks: a page shows
// only a few of its icons at one size, so rendering every size up front is wasted at start-up.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(ServerPageGlyph glyph, QColor color) : m_glyph(glyph), m_color(std::move(color)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state, dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size is in device pixels, as the icon asks for it.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        const QString key = QStringLiteral("tavimo-glyph-%1-%2-%3-%4-%5")
                                .arg(int(m_glyph))
                                .arg(m_color.rgba(), 0, 16)
                                .arg(side)
                                .arg(scale)
                                .arg(int(mode));
        QPixmap out;
        if (QPixmapCache::find(key, &out))
            return out;
        out = QPixmap(side, side);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(side / 24.0, side / 24.0);
            p.setPen(QPen(m_color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            drawGlyph(p, m_glyph);
        }
        out.setDevicePixelRatio(scale);
        // Disabled and selected looks come from the style, as for icons made of pixmaps.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            out = QApplication::style()->generatedIconPixmap(mode, out, &option);
        }
        QPixmapCache::insert(key, out);
        return out;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(m_glyph, m_color); }
    QString key() const override { return QStringLiteral("tavimo-glyph"); }

private:
    ServerPageGlyph m_glyph;
    QColor m_color;
};

} // namespace

QIcon serverPageIcon(ServerPageGlyph glyph, const QColor &color)
{
    return QIcon(new GlyphIconEngine(glyph, color));
}

} // namespace tavimo
