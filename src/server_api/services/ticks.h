#pragma once

#include <QtGlobal>

#include <chrono>

namespace tavimo {

// 100 ns ticks to microseconds, rounded half away from zero.
inline std::chrono::microseconds ticksToDuration(qint64 ticks)
{
    return std::chrono::microseconds(ticks >= 0 ? (ticks + 5) / 10 : -((-ticks + 5) / 10));
}

} // namespace tavimo
