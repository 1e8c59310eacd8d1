/*
 * Turns raw playback numbers into display texts, panel widths and timer intervals. The functions
 * keep no state and bring out-of-range input into range, so callers can pass player and settings
 * values unchecked.
 */
#include "app/pages/local_playback/local_playback_format.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

QString LocalPlaybackFormat::clock(std::chrono::microseconds duration)
{
    const qint64 totalSeconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 h = totalSeconds / 3600;
    // 3725 s gives h = 1, m = 62 - 60 = 2 and s = 3725 - 3720 = 5, shown as 01:02:05. Negative
    // durations were already raised to 0.
    const qint64 m = totalSeconds / 60 - 60 * h;
    const qint64 s = totalSeconds - 60 * (totalSeconds / 60);
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h == 0)
        return two(m) + u':' + two(s);
    return two(h) + u':' + two(m) + u':' + two(s);
}

QString LocalPlaybackFormat::rate(double rate)
{
    // NaN and infinity count as 1 before clamping. Then 2.0 gives "2", 1.5 gives "1.5" and 1.25
    // gives "1.25".
    const double r = std::clamp(std::isfinite(rate) ? rate : 1.0, 0.1, 5.0);
    if (std::abs(r - std::round(r)) < 0.001)
        return QString::number(static_cast<qint64>(std::round(r)));
    if (std::abs(r * 10 - std::round(r * 10)) < 0.001)
        return QString::number(r, 'f', 1);
    return QString::number(r, 'f', 2);
}

QString LocalPlaybackFormat::netSpeedMbPerSecond(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond <= 0)
        return QStringLiteral("-- MB/S");
    const double mb = *bytesPerSecond / 1048576.0;
    // 5242880 bytes per second read "5.00 MB/S", 15728640 read "15.0 MB/S".
    return QString::number(mb, 'f', mb >= 10 ? 1 : 2) + u" MB/S";
}

int LocalPlaybackFormat::sidePanelWidth(int windowWidth)
{
    // A 1200 wide window gives 360, while 1000 gives 300 and is raised to 320.
    return std::clamp(static_cast<int>(std::lround(windowWidth * 0.3)), 320, 420);
}

int LocalPlaybackFormat::refreshIntervalMs(double seconds)
{
    // A setting that is not finite falls back to 500 ms.
    const double s = std::isfinite(seconds) ? std::clamp(seconds, 0.2, 3.0) : 0.5;
    return static_cast<int>(std::lround(s * 1000));
}

double LocalPlaybackFormat::smoothSpeed(std::optional<double> shown, double sample)
{
    return shown ? 0.7 * *shown + 0.3 * sample : sample;
}

} // namespace tavimo
