#pragma once

#include <QString>

namespace tavimo {

// How a comment is shown.
enum class DanmakuType { Scrolling, Top, Bottom };

// "DanmakuType." followed by the value's name.
QString toString(DanmakuType type);

// The type a danmaku mode number stands for: 5 top, 4 bottom, anything else scrolling.
DanmakuType danmakuTypeFromMode(int mode);

} // namespace tavimo
