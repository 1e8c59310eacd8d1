#pragma once

#include "player/danmaku/danmaku_parser.h"
#include "player/danmaku/danmaku_processing.h"
#include "player/danmaku/danmaku_source.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cmath>

namespace tavimo {

// The danmaku sources of the playing video on either playback screen and the one shown: the
// cursor that hands due comments to the stage, the user's offset, the stage's pause state and the
// heat map. StagePtr is the screen's handle on its stage (a plain or a guarded pointer); a null
// one is skipped.
template<typename StagePtr>
class DanmakuTimeline
{
public:
    using Micros = std::chrono::microseconds;

    StagePtr stage() const { return m_stage; }
    void setStage(StagePtr stage) { m_stage = stage; }
    void clearStage()
    {
        if (m_stage)
            m_stage->clear();
    }

    const QList<DanmakuSource> &sources() const { return m_sources; }
    int sourceIndex() const { return m_sourceIndex; }
    bool selectionValid() const { return m_sourceIndex >= 0 && m_sourceIndex < m_sources.size(); }
    const DanmakuSource *selectedSource() const { return selectionValid() ? &m_sources.at(m_sourceIndex) : nullptr; }
    int cursor() const { return m_cursor; }
    bool paused() const { return m_paused; }
    double offsetSeconds() const { return m_offsetSeconds; }
    const QList<double> &heatmap() const { return m_heatmap; }

    // Appends and selects the source named `preferredName`, else the last one.
    void appendAndSelect(const QList<DanmakuSource> &added, const QString &preferredName)
    {
        m_sources.append(added);
        m_sourceIndex = int(m_sources.size()) - 1;
        if (preferredName.isEmpty())
            return;
        for (int i = 0; i < m_sources.size(); ++i) {
            if (m_sources.at(i).name == preferredName) {
                m_sourceIndex = i;
                return;
            }
        }
    }
    // False when there is no such source.
    bool select(int index)
    {
        if (index < 0 || index >= m_sources.size())
            return false;
        m_sourceIndex = index;
        return true;
    }
    // No sources, no choice, no heat map; the cursor and the stage stay.
    void clearSources()
    {
        m_sources.clear();
        m_sourceIndex = -1;
        m_heatmap.clear();
    }
    // The cursor back to the start and an empty stage.
    void rewind()
    {
        m_cursor = 0;
        clearStage();
    }

    void setOffsetSeconds(double seconds) { m_offsetSeconds = seconds; }
    // The position on the comments' time line: the offset off, never below zero.
    Micros effectivePosition(Micros position) const
    {
        const qint64 offsetMs = std::llround(m_offsetSeconds * 1000.0);
        const Micros result = position - std::chrono::milliseconds(offsetMs);
        return result.count() < 0 ? Micros(0) : result;
    }
    // The cursor to the first comment at or after `position`; the stage empties.
    void syncCursor(Micros position)
    {
        const DanmakuSource *source = selectedSource();
        if (!source) {
            m_cursor = 0;
            return;
        }
        m_cursor = int(DanmakuParser::lowerBoundByTime(source->items, effectivePosition(position)));
        clearStage();
    }
    // Hands every comment due by `position` to the stage.
    void drain(Micros position)
    {
        const DanmakuSource *source = selectedSource();
        if (!source || !m_stage)
            return;
        const Micros due = effectivePosition(position);
        const QList<DanmakuItem> &items = source->items;
        while (m_cursor < items.size() && items.at(m_cursor).time <= due)
            m_stage->emitItem(items.at(m_cursor++));
    }
    void applyPauseState(bool paused)
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        if (!m_stage)
            return;
        if (paused)
            m_stage->pause();
        else
            m_stage->resume();
    }
    // The selected source's heat map over `duration`; none when hidden or the duration is unknown.
    void rebuildHeatmap(bool show, Micros duration)
    {
        const DanmakuSource *source = selectedSource();
        if (show && duration.count() > 0 && source)
            m_heatmap = buildDanmakuHeatmap(source->items, duration);
        else
            m_heatmap.clear();
    }
    void clearHeatmap() { m_heatmap.clear(); }

private:
    StagePtr m_stage{};
    QList<DanmakuSource> m_sources;
    int m_sourceIndex = -1;
    int m_cursor = 0;
    bool m_paused = false;
    double m_offsetSeconds = 0.0;
    QList<double> m_heatmap;
};

} // namespace tavimo
