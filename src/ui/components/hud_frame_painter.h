#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tavimo {

// The neonHud tile frame: L-shaped corner brackets and a thin rounded inner outline.
struct HudFramePainter
{
    static constexpr double bracketLength = 18;
    static constexpr double innerInset = 14;
    static constexpr double innerRadius = 10;

    QColor color;
    double strokeWidth = 1;

    // The box inset by half the stroke width: where the brackets sit.
    QRectF frameRect(QSizeF size) const;
    QRectF innerOutlineRect(QSizeF size) const;
    double innerOutlineWidth() const;

    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const HudFramePainter &old) const;
};

} // namespace tavimo
