/*
 * Turns a comment's display type into text and a mode number into a display type, with scrolling
 * as the fallback in both directions, so an unlisted mode still yields a type.
 */
#include "player/danmaku/danmaku_type.h"

namespace tavimo {

QString toString(DanmakuType type)
{
    switch (type) {
    case DanmakuType::Top:
        return QStringLiteral("DanmakuType.top");
    case DanmakuType::Bottom:
        return QStringLiteral("DanmakuType.bottom");
    case DanmakuType::Scrolling:
        break;
    }
    return QStringLiteral("DanmakuType.scrolling");
}

DanmakuType danmakuTypeFromMode(int mode)
{
    if (mode == 5)
        return DanmakuType::Top;
    if (mode == 4)
        return DanmakuType::Bottom;
    return DanmakuType::Scrolling;
}

} // namespace tavimo
