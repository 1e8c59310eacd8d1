/*
 * Puts the comments of a stage on screen, either through a QPainter or by blending sprites
 * straight into a pixel frame. Both ways walk the stage with forEachShown, so they agree on which
 * comments show, where and in what order. For the frame, place() runs first and its list goes to
 * compose() for each band. The placements point at the sprites instead of copying them, so the
 * sprites must outlive the list.
 */
#include "player/danmaku/danmaku_painter.h"

#include "player/danmaku/danmaku_sprite_blender.h"
#include "player/danmaku/danmaku_stage_state.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace tavimo {
namespace {

QRect spriteRect(const DanmakuTextSprite &sprite, double x, double y)
{
    // fullSize is in device pixels and is divided down to logical ones. The position is rounded
    // before the sprite's origin is added, so the origin shifts it by whole pixels.
    const QSize size = (QSizeF(sprite.fullSize) / sprite.devicePixelRatio).toSize();
    return QRect(QPoint(int(std::lround(x)), int(std::lround(y))) + sprite.origin, size);
}

// Calls draw(sprite, rect) for every comment on screen, in painting order.
template<typename Draw>
void forEachShown(const DanmakuStageState &state, double paintedWidth, Draw draw)
{
    const double clock = state.clockMs();
    // The list may still hold comments whose way is done, so each is tested against the clock.
    for (const DanmakuScrollingComment &c : state.activeScrolling()) {
        if (c.progressAt(clock) < 1.0)
            draw(c.sprite, DanmakuPainter::scrollingRect(c, clock));
    }
    for (const DanmakuStaticComment &c : state.activeStatic()) {
        if (c.visibleAt(clock))
            draw(c.sprite, DanmakuPainter::staticRect(c, paintedWidth));
    }
}

} // namespace

QRect DanmakuPainter::scrollingRect(const DanmakuScrollingComment &c, double clockMs)
{
    return spriteRect(c.sprite, c.xAt(clockMs), c.y);
}

QRect DanmakuPainter::staticRect(const DanmakuStaticComment &c, double paintedWidth)
{
    return spriteRect(c.sprite, (paintedWidth - c.sprite.width) / 2, c.y);
}

void DanmakuPainter::paint(QPainter &painter, const DanmakuStageState &state, double paintedWidth)
{
    forEachShown(state, paintedWidth, [&painter](const DanmakuTextSprite &sprite, const QRect &r) {
        painter.drawImage(r.topLeft(), sprite.toImage());
    });
}

QList<DanmakuPainter::Placement> DanmakuPainter::place(const DanmakuStageState &state, double paintedWidth,
                                                      qreal devicePixelRatio, const QRect &clip)
{
    QList<Placement> placed;
    placed.reserve(state.activeScrolling().size() + state.activeStatic().size());
    const qreal dpr = devicePixelRatio;
    forEachShown(state, paintedWidth, [&](const DanmakuTextSprite &sprite, const QRect &r) {
        // The logical corner is scaled and rounded again, as a fractional ratio can land between
        // pixels: 101 at 1.5 is 151.5 and becomes 152.
        const QPoint corner(int(std::lround(r.x() * dpr)), int(std::lround(r.y() * dpr)));
        const QRect pixels(corner + sprite.offset, sprite.size);
        if (pixels.intersects(clip))
            placed.append({&sprite, corner, pixels});
    });
    return placed;
}

void DanmakuPainter::compose(uchar *frame, qsizetype bytesPerLine, uchar *pairs, qsizetype pairBytesPerLine,
                             const QRect &clip, const QList<Placement> &placed)
{
    if (clip.isEmpty())
        return;
    // Coloured sprites outside this clip do not end the grey run, so the split point can differ
    // from band to band.
    qsizetype firstColour = 0;
    while (firstColour < placed.size()
           && (placed[firstColour].sprite->grey || !placed[firstColour].pixels.intersects(clip)))
        ++firstColour;
    // Clears this clip's part only, two bytes a pixel, so the pairs of other bands stay untouched.
    for (int y = clip.top(); y <= clip.bottom(); ++y)
        std::memset(pairs + y * pairBytesPerLine + qsizetype(clip.left()) * 2, 0, size_t(clip.width()) * 2);
    // The run may contain coloured sprites that miss the clip; the test keeps them out of the grey
    // blending.
    for (qsizetype i = 0; i < firstColour; ++i) {
        const Placement &p = placed[i];
        if (p.pixels.intersects(clip))
            DanmakuSpriteBlender::blendPairs(pairs, pairBytesPerLine, clip, *p.sprite, p.corner);
    }
    // Must come after the last grey sprite of the run and before the loop below, which blends
    // later comments over the widened result.
    DanmakuSpriteBlender::widenPairs(pairs, pairBytesPerLine, frame, bytesPerLine, clip);
    for (qsizetype i = firstColour; i < placed.size(); ++i) {
        const Placement &p = placed[i];
        if (p.pixels.intersects(clip))
            DanmakuSpriteBlender::blend(frame, bytesPerLine, clip, *p.sprite, p.corner);
    }
}

} // namespace tavimo
