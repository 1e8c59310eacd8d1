#include "player/danmaku/danmaku_painter.h"

#include "player/danmaku/danmaku_stage_state.h"

#include <QPainter>

#include <cmath>

namespace tavimo {
namespace {

QRect spriteRect(const DanmakuTextSprite &sprite, double x, double y)
{
    const QSize size = (QSizeF(sprite.image.size()) / sprite.image.devicePixelRatio()).toSize();
    return QRect(QPoint(int(std::lround(x)), int(std::lround(y))) + sprite.origin, size);
}

template<typename Wanted>
void paintWhere(QPainter &painter, const DanmakuStageState &state, double paintedWidth, Wanted wanted)
{
    const double clock = state.clockMs();
    for (const DanmakuScrollingComment &c : state.activeScrolling()) {
        if (c.progressAt(clock) >= 1.0)
            continue;
        const QRect r = DanmakuPainter::scrollingRect(c, clock);
        if (wanted(r))
            painter.drawImage(r.topLeft(), c.sprite.image);
    }
    for (const DanmakuStaticComment &c : state.activeStatic()) {
        if (!c.visibleAt(clock))
            continue;
        const QRect r = DanmakuPainter::staticRect(c, paintedWidth);
        if (wanted(r))
            painter.drawImage(r.topLeft(), c.sprite.image);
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
    paintWhere(painter, state, paintedWidth, [](const QRect &) { return true; });
}

void DanmakuPainter::paint(QPainter &painter, const DanmakuStageState &state, double paintedWidth, const QRect &area)
{
    if (!area.isEmpty())
        paintWhere(painter, state, paintedWidth, [&area](const QRect &r) { return r.intersects(area); });
}

} // namespace tavimo
