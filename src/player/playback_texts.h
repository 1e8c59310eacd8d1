#pragma once

#include <QString>

namespace tavimo {

// MM:SS below one hour, else HH:MM:SS (hours not wrapped); negative times read as zero.
QString playbackClockText(qint64 milliseconds);
// The rate clamped to 0.1..8 with no, one or two decimals as needed ("1", "1.5", "1.25").
QString playbackRateText(double rate);

} // namespace tavimo
