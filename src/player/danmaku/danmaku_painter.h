#pragma once

#include <QRect>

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
    // The same, skipping every comment whose sprite misses area (logical pixels): with thousands
    // on screen, a band painter would otherwise set up a clipped blit for each of them.
    static void paint(QPainter &painter, const DanmakuStageState &state, double paintedWidth, const QRect &area);

    // Where a comment's sprite lands, in logical pixels (whole pixels: sprites are blended unscaled).
    static QRect scrollingRect(const DanmakuScrollingComment &comment, double clockMs);
    static QRect staticRect(const DanmakuStaticComment &comment, double paintedWidth);
};

} // namespace tavimo
