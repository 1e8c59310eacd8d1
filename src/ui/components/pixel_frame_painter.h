#pragma once

#include <QColor>
#include <QList>
#include <QRectF>

class QPainter;

namespace tavimo {

// The pixelArcade tile frame: 6 x 6 squares at the corners and a few along the top and bottom
// edges, like pixels.
struct PixelFramePainter
{
    QColor color;
    double strokeWidth = 1;

    // Every square, corners first, then the edge squares (top, then mirrored bottom).
    QList<QRectF> squares(QSizeF size) const;
    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const PixelFramePainter &old) const;
};

} // namespace tavimo
