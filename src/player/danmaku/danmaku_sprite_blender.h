#pragma once

#include <QRect>
#include <QtGlobal>

namespace tavimo {

struct DanmakuTextSprite;

// Blends danmaku sprites into a premultiplied ARGB32 frame (source over), with the same rounding
// as QPainter's raster engine, so a frame blended here equals one painted through QPainter.
class DanmakuSpriteBlender
{
public:
    DanmakuSpriteBlender() = delete;

    // Blends the sprite whose untrimmed corner lands at corner (device px), limited to clip.
    static void blend(uchar *frame, qsizetype bytesPerLine, const QRect &clip, const DanmakuTextSprite &sprite,
                      const QPoint &corner);
};

} // namespace tavimo
