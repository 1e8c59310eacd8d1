#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

// Texts and sizes of the local screen's chrome that follow fixed rules.
class LocalPlaybackFormat
{
public:
    // MM:SS below one hour, else HH:MM:SS with at least two digits per part.
    static QString clock(std::chrono::microseconds duration);
    // The rate clamped to 0.1..5 with no, one or two decimals, whichever is exact to 0.001.
    static QString rate(double rate);
    // The buffer speed chip's value: "-- MB/S" without a positive finite speed.
    static QString netSpeedMbPerSecond(std::optional<double> bytesPerSecond);
    // 0.3 of the window width, within 320..420.
    static int sidePanelWidth(int windowWidth);
    // Whole milliseconds of the refresh setting, clamped to 0.2..3 s.
    static int refreshIntervalMs(double seconds);
    // The shown network speed after a new sample: the sample at first, then 0.7 of the shown
    // value plus 0.3 of the sample.
    static double smoothSpeed(std::optional<double> shown, double sample);
};

} // namespace tavimo
