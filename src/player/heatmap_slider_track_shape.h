#pragma once

#include "player/seek_track.h"

#include <QColor>
#include <QList>

namespace tavimo {

// The seek track with the danmaku heat map behind it: one bin per value, standing 1 px above
// and below the track, at alpha 0.08 + 0.62 x value; empty bins are skipped.
struct HeatmapSliderTrackShape
{
    QList<double> values;
    QColor color;

    void paint(QPainter &painter, const SeekTrack &track) const;
    static double binAlpha(double value);
};

} // namespace tavimo
