/*
 * Thins out comment lists and measures their density. Blocked texts go first, then near-repeats;
 * the same steps run for each source, and sources left empty are dropped. The density curve counts
 * comments per bin and scales the counts against the fullest bin. Inputs stay unchanged and
 * nothing is kept between calls.
 */
#include "player/danmaku/danmaku_processing.h"

#include "player/danmaku/danmaku_text_filter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavimo {

QList<DanmakuItem> processDanmakuItems(const QList<DanmakuItem> &items, const QString &blockWords, bool mergeDuplicates)
{
    const DanmakuTextFilter filter = DanmakuTextFilter::fromText(blockWords);
    QList<DanmakuItem> result = items;
    if (!filter.isEmpty()) {
        QList<DanmakuItem> kept;
        kept.reserve(items.size());
        for (const DanmakuItem &item : items) {
            if (!filter.matches(item.text))
                kept.append(item);
        }
        result = std::move(kept);
    }
    // Runs after the filter, so a blocked comment standing between two equal ones no longer keeps
    // them apart.
    if (mergeDuplicates)
        result = mergeDuplicateDanmakuItems(result);
    return result;
}

QList<DanmakuSource> processDanmakuSources(const QList<DanmakuSource> &sources, const QString &blockWords,
                                           bool mergeDuplicates)
{
    if (sources.isEmpty())
        return sources;
    QList<DanmakuSource> result;
    for (const DanmakuSource &source : sources) {
        QList<DanmakuItem> items = processDanmakuItems(source.items, blockWords, mergeDuplicates);
        if (!items.isEmpty())
            result.append(DanmakuSource{source.name, std::move(items)});
    }
    return result;
}

QList<DanmakuItem> mergeDuplicateDanmakuItems(const QList<DanmakuItem> &items)
{
    if (items.isEmpty())
        return items;
    QList<DanmakuItem> kept;
    kept.reserve(items.size());
    std::optional<qsizetype> last;
    for (const DanmakuItem &item : items) {
        if (last) {
            const DanmakuItem &previous = kept.at(*last);
            const auto gap = item.time > previous.time ? item.time - previous.time : previous.time - item.time;
            // The gap runs from the last kept comment, not the last dropped one: equal comments at
            // 0, 200 and 400 ms leave those at 0 and 400.
            if (previous.type == item.type && previous.text == item.text && gap <= danmakuDuplicateWindow)
                continue;
        }
        kept.append(item);
        last = kept.size() - 1;
    }
    return kept;
}

QList<double> buildDanmakuHeatmap(const QList<DanmakuItem> &items, std::chrono::microseconds duration)
{
    const qint64 durationMs = duration.count() / 1000;
    if (items.isEmpty() || durationMs < 1)
        return {};
    QList<qint64> bins(danmakuHeatmapBins, 0);
    for (const DanmakuItem &item : items) {
        const qint64 t = item.time.count();
        if (t < 0)
            continue;
        // A t of 30000 with durationMs 60000 goes to floor(0.5 * 80) = bin 40; times at or past
        // the end are held in bin 79.
        const int bin = std::min<qint64>(static_cast<qint64>(std::floor(double(t) / double(durationMs) * danmakuHeatmapBins)),
                                         danmakuHeatmapBins - 1);
        ++bins[bin];
    }
    const qint64 top = *std::max_element(bins.cbegin(), bins.cend());
    QList<double> result(danmakuHeatmapBins, 0.0);
    if (top < 1)
        return result;
    // The square root lifts sparse bins: 1 comment against a top of 4 gives 0.5, not 0.25.
    for (int i = 0; i < danmakuHeatmapBins; ++i)
        result[i] = std::clamp(std::sqrt(double(bins.at(i)) / double(top)), 0.0, 1.0);
    return result;
}

} // namespace tavimo
