#pragma once

#include "player/danmaku/danmaku_type.h"

#include <QString>

#include <chrono>

namespace tavimo {

// One comment: when it shows (whole milliseconds, never negative), its decoded trimmed text and
// how it is shown. Colour, size and sender are not kept.
struct DanmakuItem
{
    std::chrono::milliseconds time{0};
    QString text;
    DanmakuType type = DanmakuType::Scrolling;

    bool operator==(const DanmakuItem &) const = default;
};

} // namespace tavimo
