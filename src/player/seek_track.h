#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tavimo {

// The ordinary rounded seek track: played part up to the thumb, buffered part up to the
// secondary value, the rest in the inactive colour; x positions are clamped to the track.
struct SeekTrack
{
    QRectF rect;
    double thumbX = 0;
    double secondaryX = 0;
    QColor active;
    QColor secondary;
    QColor inactive;

    void paint(QPainter &painter) const;
};

} // namespace tavimo
