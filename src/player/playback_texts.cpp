/*
 * Formats playback times and rates as short texts for display.
 */
#include "player/playback_texts.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

QString playbackClockText(qint64 milliseconds)
{
    // Part seconds are dropped: 3 725 999 ms gives 3725 s and reads "01:02:05".
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h > 0)
        return two(h) + u':' + two(m) + u':' + two(s);
    return two(m) + u':' + two(s);
}

QString playbackRateText(double rate)
{
    const double r = std::clamp(rate, 0.1, 8.0);
    // The tolerance absorbs floating-point noise. For 1.25 both tests fail, since 12.5 is 0.5 away
    // from a whole number, and two decimals remain.
    if (std::abs(r - std::round(r)) < 0.001)
        return QString::number(r, 'f', 0);
    if (std::abs(r * 10 - std::round(r * 10)) < 0.001)
        return QString::number(r, 'f', 1);
    return QString::number(r, 'f', 2);
}

} // namespace tavimo
