#pragma once

#include <QRect>
#include <QtGlobal>

class QPainter;

namespace tavimo {

class DanmakuStageState;
struct DanmakuScrollingComment;
struct DanmakuStaticComment;

// Draws every comment of a stage from the cached sprites: scrolling ones first, then top and
// bottom ones centred, later comments over earlier ones. Reads the clock once per frame.
class DanmakuPainter
{
public:
    DanmakuPainter() = delete;

    static void paint(QPainter &painter, const DanmakuStageState &state, double paintedWidth);
    // The same straight into a premultiplied ARGB32 frame, only inside clip (device pixels): no
    // painter per sprite, so thousands of comments cost little more than their pixels.
    static void blend(uchar *frame, qsizetype bytesPerLine, qreal devicePixelRatio, const QRect &clip,
                      const DanmakuStageState &state, double paintedWidth);

    // Where a comment's sprite lands, in logical pixels (whole pixels: sprites are blended unscaled).
    static QRect scrollingRect(const DanmakuScrollingComment &comment, double clockMs);
    static QRect staticRect(const DanmakuStaticComment &comment, double paintedWidth);
};

} // namespace tavimo
