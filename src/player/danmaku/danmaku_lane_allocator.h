#pragma once

#include <QList>

#include <optional>

namespace tavimo {

// How the stage's lanes are shared: top lanes first, scrolling lanes next, bottom lanes at the
// bottom edge.
struct DanmakuLaneSplit
{
    int total = 0;
    int scrolling = 0;
    int top = 0;
    int bottom = 0;

    int firstScrolling() const { return top; }
    int firstBottom() const { return total - bottom; }
    bool operator==(const DanmakuLaneSplit &) const = default;
};

// What the allocator needs to know of a comment that holds a lane.
struct DanmakuLaneOccupant
{
    quint64 id = 0;
    double startMs = 0;
    qint64 durationMs = 1;
    double startX = 0;
    double endX = 0;
    double stageWidth = 0;
    double width = 0;

    bool expiredAt(double clockMs) const { return clockMs - startMs >= durationMs; }
    // 1 when the duration is below 1 ms, else the clamped share of the way done.
    double progressAt(double clockMs) const;
};

enum class DanmakuLaneKind { Scrolling, Top, Bottom };

// Lane arithmetic of the danmaku stage, free of painting and timers: the split of the stage into
// lanes and the choice of a lane per kind, filled in turn after the lane used last.
class DanmakuLaneAllocator
{
public:
    static constexpr double baseFontSize = 18.0;
    static constexpr double laneSpacing = 8.0;
    static constexpr double textTopOffset = 6.0;
    static constexpr double entryMargin = 12.0;
    static constexpr double minGap = 16.0;
    static constexpr int maxLanes = 200;

    static double clampFontScale(double fontScale);
    // Font size (18 x fontScale, text scale applied) plus the spacing.
    static double laneHeight(double fontScale, double textScale = 1.0);
    // Null when every maximum is 0.
    static std::optional<DanmakuLaneSplit> split(double stageHeight, double laneHeight, int maxLines, int topMaxLines,
                                                 int bottomMaxLines);
    // Whether a new scrolling comment may follow the occupant in its lane now.
    static bool scrollingLaneFree(const DanmakuLaneOccupant &occupant, double clockMs, double stageWidth,
                                  double newWidth, qint64 newDurationMs);

    // A lane index within count lanes of the kind, or null when the comment must be dropped.
    // With preventOverlap the candidate takes the lane's slot.
    std::optional<int> place(DanmakuLaneKind kind, int count, bool preventOverlap, double clockMs,
                             const DanmakuLaneOccupant &candidate);
    // Empties the slot when it still holds that comment.
    void release(DanmakuLaneKind kind, int lane, quint64 id);
    // Every occupant keeps its share of the way and takes the new duration of its kind.
    void retime(double clockMs, qint64 scrollingDurationMs, qint64 staticDurationMs);
    void reset();

    int laneCount(DanmakuLaneKind kind) const { return table(kind).occupants.size(); }
    int cursor(DanmakuLaneKind kind) const { return table(kind).cursor; }

private:
    struct Table
    {
        QList<std::optional<DanmakuLaneOccupant>> occupants;
        int cursor = 0;
    };
    Table &table(DanmakuLaneKind kind);
    const Table &table(DanmakuLaneKind kind) const;

    Table m_scrolling;
    Table m_top;
    Table m_bottom;
};

} // namespace tavimo
