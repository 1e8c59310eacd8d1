#pragma once

#include <QColor>
#include <QPointF>
#include <QSize>

class QPainter;

namespace tavimo {

// The seek bar's thumb: a filled circle with a ring around it.
struct RingThumbShape
{
    double radius = 7;
    double ringWidth = 2;
    QColor ringColor = Qt::white;

    static constexpr QSize preferredSize{18, 18};

    // An invalid fill colour paints white.
    void paint(QPainter &painter, QPointF center, QColor fill) const;
};

} // namespace tavimo
