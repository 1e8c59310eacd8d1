/*
 * Divides a bounded cache size into a back and a forward part and converts byte counts back to
 * megabytes.
 */
#include "prefs/playback_buffer_split.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

PlaybackBufferSplit PlaybackBufferSplit::from(int totalMb, double backRatio)
{
    const qint64 total = std::clamp(totalMb, 200, 2048);
    // NaN needs its own test, since std::clamp would return it unchanged.
    const double ratio = std::isnan(backRatio) ? 0.0 : std::clamp(backRatio, 0.0, 0.3);
    const qint64 back = std::clamp<qint64>(std::llround(static_cast<double>(total) * ratio), 0, total);
    // Forward is the remainder, so the parts add up to the total: 202 MB at 0.25 gives 51 back and
    // 151 forward.
    return {total * bytesPerMb, back * bytesPerMb, (total - back) * bytesPerMb, ratio};
}

int PlaybackBufferSplit::backMb() const
{
    return static_cast<int>(std::llround(static_cast<double>(backBytes) / bytesPerMb));
}

int PlaybackBufferSplit::forwardMb() const
{
    return static_cast<int>(std::llround(static_cast<double>(forwardBytes) / bytesPerMb));
}

} // namespace tavimo
