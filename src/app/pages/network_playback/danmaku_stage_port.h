#pragma once

#include "player/danmaku/danmaku_item.h"

namespace tavimo {

// What the page's danmaku logic needs of the stage over the video. The page's view hands in the
// real stage; tests hand in one that records.
class DanmakuStagePort
{
public:
    virtual ~DanmakuStagePort() = default;
    virtual void emitItem(const DanmakuItem &item) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void clear() = 0;
};

} // namespace tavimo
