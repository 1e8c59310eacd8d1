/*
 * Paints equally wide translucent bins across the track's rectangle, then has the track draw
 * itself over them.
 */
#include "player/heatmap_slider_track_shape.h"

#include <QPainter>

#include <algorithm>

namespace tavimo {

double HeatmapSliderTrackShape::binAlpha(double value)
{
    // A value of 0.5 gives 0.08 + 0.31 = 0.39; a value of 1 gives 0.70.
    return std::clamp(0.08 + 0.62 * std::clamp(value, 0.0, 1.0), 0.0, 1.0);
}

void HeatmapSliderTrackShape::paint(QPainter &painter, const SeekTrack &track) const
{
    if (!values.isEmpty()) {
        const QRectF r = track.rect;
        const double w = r.width() / double(values.size());
        QColor bin = color;
        // The pen change is undone by restore before the track paints with the same painter.
        painter.save();
        painter.setPen(Qt::NoPen);
        for (qsizetype i = 0; i < values.size(); ++i) {
            const double v = std::clamp(values[i], 0.0, 1.0);
            if (v <= 0)
                continue;
            bin.setAlphaF(float(binAlpha(v)));
            painter.fillRect(QRectF(r.left() + double(i) * w, r.top() - 1, w, r.height() + 2), bin);
        }
        painter.restore();
    }
    track.paint(painter);
}

} // namespace tavimo
