/*
 * Picks a unit by 1024-based thresholds and formats the rate with one decimal, or with none below
 * 1 KB/s.
 */
#include "player/format_bytes_per_second.h"

#include <cmath>

namespace tavimo {

QString formatBytesPerSecond(double x)
{
    constexpr double kib = 1024.0;
    constexpr double mib = 1048576.0;
    constexpr double gib = 1073741824.0;
    if (std::isnan(x) || std::isinf(x) || x < 0)
        return QStringLiteral("—");
    if (x == 0)
        return QStringLiteral("0 B/s");
    if (x < kib)
        return QString::number(x, 'f', 0) + u" B/s";
    // 1536 gives "1.5 KB/s", while exactly 1048576 fails this test and becomes "1.0 MB/s".
    if (x < mib)
        return QString::number(x / kib, 'f', 1) + u" KB/s";
    if (x >= gib)
        return QString::number(x / gib, 'f', 1) + u" GB/s";
    return QString::number(x / mib, 'f', 1) + u" MB/s";
}

} // namespace tavimo
