#pragma once

#include <QtGlobal>

#include <chrono>
#include <limits>

namespace tavimo {

// 100 ns ticks to microseconds, rounded half away from zero.
// Written without adding before dividing, so the whole 64-bit range converts without overflow.
inline std::chrono::microseconds ticksToDuration(qint64 ticks)
{
    const qint64 whole = ticks / 10;
    const qint64 rest = ticks % 10; // same sign as ticks
    return std::chrono::microseconds(rest >= 5 ? whole + 1 : rest <= -5 ? whole - 1 : whole);
}

// Microseconds to 100 ns ticks, saturating at the ends of the 64-bit range.
inline qint64 durationToTicks(std::chrono::microseconds duration)
{
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 10;
    const qint64 us = duration.count();
    if (us > limit)
        return std::numeric_limits<qint64>::max();
    if (us < -limit)
        return std::numeric_limits<qint64>::min();
    return us * 10;
}

} // namespace tavimo
