#pragma once

#include "player/danmaku/danmaku_item.h"

#include <QList>
#include <QString>

namespace tavimo {

// One named set of comments, sorted by time.
struct DanmakuSource
{
    QString name;
    QList<DanmakuItem> items;

    bool operator==(const DanmakuSource &) const = default;
};

} // namespace tavimo
