#pragma once

#include <algorithm>

namespace tavimo {

// The long-press speed gesture's arithmetic, the same on the network and the local player: a
// press plays at the set multiple of the rate it started from, and sliding up or down by the
// view's height moves that multiple by two either way.
struct LongPressSpeed
{
    static constexpr double minRate = 0.25;
    static constexpr double maxRate = 5.0;

    static constexpr double clamped(double rate) { return std::clamp(rate, minRate, maxRate); }
    // The rate a press starts.
    static constexpr double pressRate(double base, double multiplier) { return clamped(base * multiplier); }
    // The multiple after sliding from startY to y over a view of height (> 0).
    static constexpr double slidFactor(double multiplier, double startY, double y, double height)
    {
        return clamped(multiplier + (startY - y) / height * 2.0);
    }
};

} // namespace tavimo
