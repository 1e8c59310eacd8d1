#pragma once

#include <QList>
#include <QRect>
#include <QtGlobal>

class QPainter;

namespace tavimo {

class DanmakuStageState;
struct DanmakuScrollingComment;
struct DanmakuStaticComment;
struct DanmakuTextSprite;

// Draws every comment of a stage from the cached sprites: scrolling ones first, then top and
// bottom ones centred, later comments over earlier ones. Reads the clock once per frame.
class DanmakuPainter
{
public:
    DanmakuPainter() = delete;

    static void paint(QPainter &painter, const DanmakuStageState &state, double paintedWidth);
    // Where each comment's sprite lands in device pixels, in painting order, for those touching
    // clip; worked out once per frame and shared by every band that blends it.
    struct Placement
    {
        const DanmakuTextSprite *sprite = nullptr;
        QPoint corner; // the untrimmed picture's corner
        QRect pixels;  // the kept pixels
    };
    static QList<Placement> place(const DanmakuStageState &state, double paintedWidth, qreal devicePixelRatio,
                                  const QRect &clip);
    // What paint() shows over a clear layer, written into a premultiplied ARGB32 frame inside clip
    // (device pixels): no painter per sprite, so thousands of comments cost little more than their
    // pixels. The grey comments under the first coloured one are blended as grey and alpha pairs in
    // pairs (a frame of the same size, two bytes a pixel) and widened once; the rest over them.
    static void compose(uchar *frame, qsizetype bytesPerLine, uchar *pairs, qsizetype pairBytesPerLine,
                        const QRect &clip, const QList<Placement> &placed);

    // Where a comment's sprite lands, in logical pixels (whole pixels: sprites are blended unscaled).
    static QRect scrollingRect(const DanmakuScrollingComment &comment, double clockMs);
    static QRect staticRect(const DanmakuStaticComment &comment, double paintedWidth);
};

} // namespace tavimo
