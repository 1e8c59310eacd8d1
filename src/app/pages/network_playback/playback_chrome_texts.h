#pragma once

#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace tavimo {

// The speeds the desktop speed chooser offers, in order.
inline constexpr std::array<double, 11> desktopPlaybackSpeeds{0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 5.0};

// MM:SS, or HH:MM:SS from one hour up; negative durations read as zero.
QString fmtClock(std::chrono::microseconds duration);
// The rate within 0.1..5 with as few decimals as it needs: 1, 1.5, 1.25.
QString fmtRate(double rate);
// "-- MB/S" without a positive finite rate; else MiB per second, one decimal from 10 up, two below.
QString netSpeedMbPerSecondLabel(std::optional<double> bytesPerSecond);
// "快进 20s" / "快退 10s" for a relative seek of that many seconds.
QString relativeSeekToastText(int deltaSeconds);
// The seek-drag preview: "01:23:45（+30s）".
QString seekDragToastText(std::chrono::microseconds target, qint64 offsetSeconds);
// "倍速 ×2.00".
QString speedMultiplierToastText(double multiplier);
// "音量 40%" / "亮度 80%" for a level of 0..1.
QString volumeToastText(double level);
QString brightnessToastText(double level);

} // namespace tavimo
