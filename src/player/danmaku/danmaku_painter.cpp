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
    const double clock = state.clockMs();
    for (const DanmakuScrollingComment &c : state.activeScrolling()) {
        if (c.progressAt(clock) < 1.0)
            painter.drawImage(scrollingRect(c, clock).topLeft(), c.sprite.image);
    }
    for (const DanmakuStaticComment &c : state.activeStatic()) {
        if (c.visibleAt(clock))
            painter.drawImage(staticRect(c, paintedWidth).topLeft(), c.sprite.image);
    }
}

} // namespace tavimo
