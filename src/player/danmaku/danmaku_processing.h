#pragma once

#include "player/danmaku/danmaku_item.h"
#include "player/danmaku/danmaku_source.h"

#include <QList>
#include <QString>

#include <chrono>

namespace tavimo {

// Two equal comments of one type this close together count as one.
inline constexpr std::chrono::milliseconds danmakuDuplicateWindow{250};
// Bins of the seek bar's density curve.
inline constexpr int danmakuHeatmapBins = 80;

// Drops blocked comments, then (when asked) repeats; order kept. Without rules and merging the
// very same list comes back.
QList<DanmakuItem> processDanmakuItems(const QList<DanmakuItem> &items, const QString &blockWords, bool mergeDuplicates);

// Processes every source; sources left empty are dropped, the rest keep their order.
QList<DanmakuSource> processDanmakuSources(const QList<DanmakuSource> &sources, const QString &blockWords,
                                           bool mergeDuplicates);

// Drops a comment equal in type and text to the last kept one and within the window of it.
QList<DanmakuItem> mergeDuplicateDanmakuItems(const QList<DanmakuItem> &items);

// Density of comments over the video: empty, or 80 values from 0 to 1.
QList<double> buildDanmakuHeatmap(const QList<DanmakuItem> &items, std::chrono::microseconds duration);

} // namespace tavimo
