/*
 * Turns playback numbers into the short texts shown to the user: clocks, rates, speeds, levels and
 * hints. The functions keep no state, and each text that names a position goes through fmtClock,
 * so a change of the clock format shows in the seek, intro, resume and start-over texts together.
 */
#include "app/pages/network_playback/playback_chrome_texts.h"

#include "player/format_bytes_per_second.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// Only pads, never cuts: 100 hours still read as 100:00:00.
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString fmtClock(std::chrono::microseconds duration)
{
    // The fraction of a second is cut off: 3725.9 s gives 3725, then 1 h, 62 % 60 = 2 min and 5 s,
    // shown as 01:02:05.
    const qint64 totalSeconds = std::max<qint64>(0, duration.count() / 1000000);
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = totalSeconds / 60 % 60;
    const qint64 seconds = totalSeconds % 60;
    if (hours > 0)
        return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
    return twoDigits(minutes) + u':' + twoDigits(seconds);
}

QString fmtRate(double rate)
{
    // NaN has to be replaced before the clamp, which would hand it through unchanged.
    const double r = std::clamp(std::isfinite(rate) ? rate : 1.0, 0.1, 5.0);
    if (std::abs(r - std::round(r)) < 0.001)
        return QString::number(qint64(std::round(r)));
    // 1.5 gives 15, a whole number, so one decimal is enough; 1.25 gives 12.5 and falls through to
    // two.
    if (std::abs(r * 10 - std::round(r * 10)) < 0.001)
        return QString::number(r, 'f', 1);
    return QString::number(r, 'f', 2);
}

QString netSpeedMbPerSecondLabel(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond <= 0)
        return QStringLiteral("-- MB/S");
    const double mb = *bytesPerSecond / 1048576.0;
    return QString::number(mb, 'f', mb >= 10 ? 1 : 2) + u" MB/S";
}

QString relativeSeekToastText(int deltaSeconds)
{
    return (deltaSeconds < 0 ? u"快退 "_qs : u"快进 "_qs) + QString::number(std::abs(deltaSeconds)) + u's';
}

QString seekDragToastText(std::chrono::microseconds target, qint64 offsetSeconds)
{
    // The sign is written apart from the absolute value, so an offset of zero reads +0s.
    return fmtClock(target) + u"（" + (offsetSeconds < 0 ? u'-' : u'+') + QString::number(std::abs(offsetSeconds))
        + u"s）";
}

QString speedMultiplierToastText(double multiplier)
{
    return u"倍速 ×"_qs + QString::number(multiplier, 'f', 2);
}

QString volumeToastText(double level)
{
    // Rounded, not cut: 0.29 * 100 lies just below 29 in floating point and still shows 29%.
    return u"音量 "_qs + QString::number(std::lround(level * 100)) + u'%';
}

QString brightnessToastText(double level)
{
    return u"亮度 "_qs + QString::number(std::lround(level * 100)) + u'%';
}

QString bufferingPercentText(double percentage)
{
    // Exactly 1 counts as a share and shows 100%, while 1.5 is taken as a percentage and shows 2%.
    const double percent = std::clamp(percentage <= 1 ? percentage * 100 : percentage, 0.0, 100.0);
    return u"缓冲中 "_qs + QString::number(std::lround(percent)) + u'%';
}

QString bufferingSpeedText(std::optional<double> bytesPerSecond)
{
    return u"网速："_qs + (bytesPerSecond ? formatBytesPerSecond(*bytesPerSecond) : u"—"_qs);
}

QString skipIntroPromptText(std::chrono::microseconds introEnd)
{
    QString text = u"检测到片头"_qs;
    if (introEnd.count() > 0)
        text += u"（至 "_qs + fmtClock(introEnd) + u'）';
    return text;
}

QString resumeHintText(std::chrono::microseconds target)
{
    return u"跳转到 "_qs + fmtClock(target) + u" 继续观看"_qs;
}

QString startOverHintText(std::chrono::microseconds position)
{
    return u"已从 "_qs + fmtClock(position) + u" 继续播放"_qs;
}

} // namespace tavimo
