/*
 * Shares a stage's height among scrolling, top and bottom lanes and picks a lane for each new
 * comment. split() works out the lane counts, and place() then takes the count of one kind and
 * searches that kind's table of occupants from its cursor. Time comes in as clockMs, so start
 * times, place() and retime() must use the same clock. Each slot remembers just the latest comment
 * placed in it, which is why release() compares ids.
 */
#include "player/danmaku/danmaku_lane_allocator.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

double DanmakuLaneOccupant::progressAt(double clockMs) const
{
    // Also keeps the division below away from a zero duration.
    if (durationMs < 1)
        return 1.0;
    return std::clamp((clockMs - startMs) / double(durationMs), 0.0, 1.0);
}

double DanmakuLaneAllocator::clampFontScale(double fontScale)
{
    return std::clamp(fontScale, 0.1, 3.0);
}

double DanmakuLaneAllocator::laneHeight(double fontScale, double textScale)
{
    return textScale * baseFontSize * clampFontScale(fontScale) + laneSpacing;
}

std::optional<DanmakuLaneSplit> DanmakuLaneAllocator::split(double stageHeight, double laneHeight, int maxLines,
                                                            int topMaxLines, int bottomMaxLines)
{
    const int s = std::clamp(maxLines, 0, maxLanes);
    const int t = std::clamp(topMaxLines, 0, maxLanes);
    const int b = std::clamp(bottomMaxLines, 0, maxLanes);
    if (s == 0 && t == 0 && b == 0)
        return std::nullopt;

    DanmakuLaneSplit split;
    // A stage 400 high with lanes of 26 holds 15. A stage lower than one lane still gets one.
    split.total = std::clamp(static_cast<int>(std::floor(stageHeight / laneHeight)), 1, maxLanes);
    // One lane is held back for each static kind in use before scrolling takes its share, so
    // scrolling cannot crowd them out.
    split.scrolling = std::min(std::max(split.total - (t > 0 ? 1 : 0) - (b > 0 ? 1 : 0), 0), s);

    const int r = split.total - split.scrolling;
    if (r < 1 || (t == 0 && b == 0))
        return split;
    if (t == 0) {
        split.bottom = std::min(r, b);
    } else if (b == 0) {
        split.top = std::min(r, t);
    } else if (r == 1) {
        (t >= b ? split.top : split.bottom) = 1;
    } else {
        // Both static kinds get one lane first; the extra lanes are shared in proportion to what
        // each may still take. With total 15 and maxima 10, 5 and 3, scrolling gets 10 and r is 5,
        // so extra is 3: a = round(3 * 4 / 6) = 2 and c = 1, giving 3 top and 2 bottom lanes.
        const int extra = r - 2;
        int a = 0;
        int c = 0;
        // The sum is 0 when both maxima are 1; the test keeps it from being a divisor.
        if (extra > 0 && (t - 1) + (b - 1) >= 1) {
            a = std::clamp(static_cast<int>(std::round(double(extra) * (t - 1) / double((t - 1) + (b - 1)))), 0, t - 1);
            c = std::clamp(extra - a, 0, b - 1);
            int left = extra - a - c;
            while (left > 0 && a < t - 1) {
                ++a;
                --left;
            }
            while (left > 0 && c < b - 1) {
                ++c;
                --left;
            }
        }
        split.top = 1 + a;
        split.bottom = 1 + c;
    }
    return split;
}

bool DanmakuLaneAllocator::scrollingLaneFree(const DanmakuLaneOccupant &o, double clockMs, double stageWidth,
                                             double newWidth, qint64 newDurationMs)
{
    if (o.expiredAt(clockMs))
        return true;
    const double p = o.progressAt(clockMs);
    const double left = o.startX + (o.endX - o.startX) * p;
    // Free space between the occupant's right edge and the newcomer's starting point, entryMargin
    // beyond the stage. With a stage of 1000, left 800 and width 150 it is 1012 - 950 = 62.
    const double gap = (stageWidth + entryMargin) - (left + o.width);
    if (gap < minGap)
        return false;
    const double occupantSeconds = o.durationMs / 1000.0;
    const double newSeconds = newDurationMs / 1000.0;
    // Speeds in pixels per second: a wider comment covers more way in the same time and so moves
    // faster. At 150 against 137.5 with 4 seconds left to the occupant, the gap shrinks by 50, so
    // it must be at least 66 now to keep minGap.
    const double vNew = (stageWidth + newWidth + 2 * entryMargin) / newSeconds;
    const double vOld = (o.stageWidth + o.width + 2 * entryMargin) / occupantSeconds;
    // A faster follower must not catch up before the occupant has left.
    if (occupantSeconds > 0 && vNew > vOld)
        return gap - (vNew - vOld) * (1 - p) * occupantSeconds >= minGap;
    return true;
}

std::optional<int> DanmakuLaneAllocator::place(DanmakuLaneKind kind, int count, bool preventOverlap, double clockMs,
                                               const DanmakuLaneOccupant &candidate)
{
    if (count <= 0)
        return std::nullopt;
    Table &t = table(kind);
    // Lanes are dealt out in turn (0, 1, 2, 0 for three) without reading or recording occupants,
    // so comments may overlap.
    if (!preventOverlap) {
        const int lane = t.cursor % count;
        t.cursor = t.cursor + 1;
        return lane;
    }
    // Lane numbers of another count no longer fit the table, and a larger count would index past
    // its end, so the occupants are forgotten.
    if (t.occupants.size() != count) {
        t.occupants = QList<std::optional<DanmakuLaneOccupant>>(count);
        t.cursor = 0;
    }
    for (int i = 0; i < count; ++i) {
        const int lane = (t.cursor + i) % count;
        const std::optional<DanmakuLaneOccupant> &slot = t.occupants.at(lane);
        // A static comment blocks its lane until it expires; a scrolling one only until there is
        // room behind it.
        bool free = !slot || slot->expiredAt(clockMs);
        if (!free && kind == DanmakuLaneKind::Scrolling)
            free = scrollingLaneFree(*slot, clockMs, candidate.stageWidth, candidate.width, candidate.durationMs);
        if (!free)
            continue;
        t.occupants[lane] = candidate;
        t.cursor = (lane + 1) % count;
        return lane;
    }
    return std::nullopt;
}

void DanmakuLaneAllocator::release(DanmakuLaneKind kind, int lane, quint64 id)
{
    Table &t = table(kind);
    // A follower may have taken the slot while the earlier comment was still on its way; the id
    // check keeps the earlier one's release from freeing the follower's lane.
    if (lane >= 0 && lane < t.occupants.size() && t.occupants.at(lane) && t.occupants.at(lane)->id == id)
        t.occupants[lane].reset();
}

void DanmakuLaneAllocator::retime(double clockMs, qint64 scrollingDurationMs, qint64 staticDurationMs)
{
    auto apply = [clockMs](Table &t, qint64 duration) {
        for (std::optional<DanmakuLaneOccupant> &slot : t.occupants) {
            if (!slot)
                continue;
            // The share must be read before the duration is overwritten. Started at 1000 with 8000
            // to run, a comment is half done at 5000; with a new duration of 4000 its start moves
            // to 3000, so it is still half done.
            const double p = slot->durationMs <= 0 ? 1.0 : std::clamp((clockMs - slot->startMs) / slot->durationMs, 0.0, 1.0);
            slot->durationMs = duration;
            slot->startMs = clockMs - p * duration;
        }
    };
    apply(m_scrolling, std::max<qint64>(scrollingDurationMs, 1));
    apply(m_top, std::max<qint64>(staticDurationMs, 1));
    apply(m_bottom, std::max<qint64>(staticDurationMs, 1));
}

void DanmakuLaneAllocator::reset()
{
    m_scrolling = {};
    m_top = {};
    m_bottom = {};
}

DanmakuLaneAllocator::Table &DanmakuLaneAllocator::table(DanmakuLaneKind kind)
{
    return kind == DanmakuLaneKind::Scrolling ? m_scrolling : kind == DanmakuLaneKind::Top ? m_top : m_bottom;
}

const DanmakuLaneAllocator::Table &DanmakuLaneAllocator::table(DanmakuLaneKind kind) const
{
    return kind == DanmakuLaneKind::Scrolling ? m_scrolling : kind == DanmakuLaneKind::Top ? m_top : m_bottom;
}

} // namespace tavimo
