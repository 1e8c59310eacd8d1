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

    // The same for a grey sprite, into a frame of grey and alpha byte pairs (the grey sprites' own
    // format): the three colour channels of grey over grey are one, so this is half the work.
    static void blendPairs(uchar *frame, qsizetype bytesPerLine, const QRect &clip, const DanmakuTextSprite &sprite,
                           const QPoint &corner);
    // Writes area of a frame of grey and alpha pairs into a premultiplied ARGB32 frame.
    static void widenPairs(const uchar *pairs, qsizetype pairBytesPerLine, uchar *frame, qsizetype bytesPerLine,
                           const QRect &area);
};

} // namespace tavimo
