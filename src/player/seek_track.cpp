/*
 * Draws the track as three overlapping rounded bars that all begin at the left edge, so the paint
 * order decides what stays visible.
 */
#include "player/seek_track.h"

#include <QPainter>

#include <algorithm>

namespace tavimo {

void SeekTrack::paint(QPainter &painter) const
{
    const double radius = rect.height() / 2;
    auto part = [&](double toX, const QColor &color) {
        const double right = std::clamp(toX, rect.left(), rect.right());
        // A part with no width is skipped, for example when thumbX is at or before the left edge.
        if (right <= rect.left())
            return;
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), right - rect.left(), rect.height()), radius, radius);
    };
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    part(rect.right(), inactive);
    part(secondaryX, secondary);
    part(thumbX, active);
    painter.restore();
}

} // namespace tavimo
