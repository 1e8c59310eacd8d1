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

// The buffering overlay: "缓冲中 37%" for 0.37 or 37 (a value of at most 1 is a share), within
// 0..100 without decimals.
QString bufferingPercentText(double percentage);
// "网速：" and the rate, or "—" without a reading.
QString bufferingSpeedText(std::optional<double> bytesPerSecond);
// "检测到片头", with "（至 01:30）" when the intro ends above zero.
QString skipIntroPromptText(std::chrono::microseconds introEnd);
// "跳转到 12:34 继续观看".
QString resumeHintText(std::chrono::microseconds target);
// "已从 12:34 继续播放".
QString startOverHintText(std::chrono::microseconds position);

} // namespace tavimo
