#pragma once

#include <QColor>
#include <QList>
#include <QRectF>

class QPainter;

namespace tavimo {

// The stickerJournal tape: two translucent strips stuck across opposite corners of a poster.
struct TapeDecoration
{
    struct Strip
    {
        QRectF rect;    // before turning
        double radians; // about the rect's centre
        double opacity;
    };
    static constexpr double stripRadius = 4;

    QColor color;

    QList<Strip> strips(QSizeF size) const;
    void paint(QPainter &painter, QSizeF size) const;
};

} // namespace tavimo
