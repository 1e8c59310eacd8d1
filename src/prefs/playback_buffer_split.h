#pragma once

#include <QtGlobal>

namespace tavimo {

// The player's cache size and back ratio as byte counts.
struct PlaybackBufferSplit
{
    static constexpr qint64 bytesPerMb = 1048576;

    qint64 totalBytes = 0;
    qint64 backBytes = 0;
    qint64 forwardBytes = 0;
    double backRatio = 0.0;

    // totalMb clamped to 200..2048, backRatio to 0..0.3; back MB rounded half away from zero.
    static PlaybackBufferSplit from(int totalMb, double backRatio);
    int backMb() const;
    int forwardMb() const;
    bool operator==(const PlaybackBufferSplit &) const = default;
};

} // namespace tavimo
