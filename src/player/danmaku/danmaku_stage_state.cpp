/*
 * Holds the clock, the lanes and the comments on screen. emitItem() measures a comment, asks the
 * lane allocator for a lane and stamps it with the current clock value; while comments remain, the
 * ticker drives tick() and onTick(), which advance the clock and drop comments whose duration has
 * passed. Positions follow from start time, duration and clock, so pausing needs only a stopped
 * clock and a speed change only new times. emitItem() needs enabled params, a size and a base font
 * first.
 */
#include "player/danmaku/danmaku_stage_state.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tavimo {
namespace {

// Smaller differences in speed, time scale or font scale count as no change in setParams().
constexpr double changeEpsilon = 0.0001;
constexpr double baseScrollDurationMs = 8000;
constexpr double baseStaticDurationMs = 4000;

// Share of the duration already passed: start 1000, duration 8000 and clock 3000 give 0.25. A
// duration of zero counts as finished, which also avoids the division.
double progressOf(double clockMs, double startMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return 1.0;
    return std::clamp((clockMs - startMs) / double(durationMs), 0.0, 1.0);
}

} // namespace

double DanmakuScrollingComment::progressAt(double clockMs) const
{
    if (durationMs < 1)
        return 1.0;
    return std::clamp((clockMs - startMs) / double(durationMs), 0.0, 1.0);
}

DanmakuStageState::DanmakuStageState(QObject *parent) : QObject(parent)
{
    // Qt's default coarse timer may be off by 5% of the interval, which would make the motion
    // uneven.
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(frameInterval);
    connect(&m_ticker, &QTimer::timeout, this, &DanmakuStageState::tick);
}

double DanmakuStageState::clampSpeed(double speed)
{
    return std::clamp(speed, 0.1, 3.0);
}

double DanmakuStageState::clampTimeScale(double timeScale)
{
    return std::clamp(timeScale, 0.25, 4.0);
}

qint64 DanmakuStageState::effectiveScrollDurationMs() const
{
    const double multiplier = clampSpeed(m_params.speed) * clampTimeScale(m_params.timeScale);
    // Speed 2 at rate 2 gives 8000 / 4 = 2000 ms; speed 3 at rate 4 would give 667 and is held at
    // 1200.
    return std::llround(std::clamp(baseScrollDurationMs / multiplier, 1200.0, 20000.0));
}

qint64 DanmakuStageState::effectiveStaticDurationMs() const
{
    // Only the playback rate counts here, not the speed: rate 4 gives 1000 ms, rate 0.25 gives
    // 16000.
    const qint64 rounded = std::llround(baseStaticDurationMs / clampTimeScale(m_params.timeScale));
    return std::clamp<qint64>(rounded, 800, 20000);
}

void DanmakuStageState::emitItem(const DanmakuItem &item)
{
    if (!m_params.enabled || m_width <= 0 || m_height <= 0)
        return;
    // setParams() returns early while disabled, so a font scale or weight changed then reaches
    // m_textFont only here. With an unchanged font the call does nothing.
    updatePainterConfig();
    if (!m_textFont)
        return;
    const double laneHeight = DanmakuLaneAllocator::laneHeight(m_params.fontScale, m_textScale);
    const std::optional<DanmakuLaneSplit> split = DanmakuLaneAllocator::split(
        m_height, laneHeight, m_params.maxLines, m_params.topMaxLines, m_params.bottomMaxLines);
    if (!split)
        return;
    // Lanes are counted from 0 within each kind; the first lane of the group turns them into rows
    // of the stage.
    switch (item.type) {
    case DanmakuType::Scrolling:
        emitScrolling(item, split->firstScrolling(), split->scrolling, laneHeight);
        break;
    case DanmakuType::Top:
        emitStatic(item, false, 0, split->top, laneHeight);
        break;
    case DanmakuType::Bottom:
        emitStatic(item, true, split->firstBottom(), split->bottom, laneHeight);
        break;
    }
}

void DanmakuStageState::emitScrolling(const DanmakuItem &item, int firstLane, int count, double laneHeight)
{
    if (count <= 0)
        return;
    const double textWidth = QFontMetricsF(*m_textFont).horizontalAdvance(item.text);
    DanmakuLaneOccupant occupant;
    occupant.id = m_nextId++;
    occupant.startMs = m_clockMs;
    occupant.durationMs = std::max<qint64>(effectiveScrollDurationMs(), 1);
    // Both ends lie outside the picture by the margin. The path is stage width plus text width
    // plus two margins in the same duration for short and long texts, so longer comments move
    // faster.
    occupant.startX = m_width + DanmakuLaneAllocator::entryMargin;
    occupant.endX = -textWidth - DanmakuLaneAllocator::entryMargin;
    occupant.stageWidth = m_width;
    occupant.width = textWidth;
    // The lane is settled before the sprite is rendered, so a rejected comment costs no drawing.
    // Its id stays used up, which leaves a harmless gap.
    const std::optional<int> lane =
        m_lanes.place(DanmakuLaneKind::Scrolling, count, m_params.preventOverlap, m_clockMs, occupant);
    if (!lane)
        return;

    DanmakuScrollingComment comment;
    comment.id = occupant.id;
    comment.text = item.text;
    comment.sprite = DanmakuTextSprite::render(item.text, *m_textFont, m_devicePixelRatio);
    comment.startMs = occupant.startMs;
    comment.durationMs = occupant.durationMs;
    comment.startX = occupant.startX;
    comment.endX = occupant.endX;
    // With firstLane 5 and lane 2 the text sits in row 7. The lane itself is stored without
    // firstLane, because release() takes it together with the kind.
    comment.y = (firstLane + *lane) * laneHeight + DanmakuLaneAllocator::textTopOffset;
    comment.lane = *lane;
    comment.stageWidth = m_width;
    comment.width = textWidth;
    m_activeScrolling.append(std::move(comment));
    // Must follow the append: the ticker does not start while both lists are empty.
    ensureTickerRunning();
    bumpRepaint();
}

void DanmakuStageState::emitStatic(const DanmakuItem &item, bool bottom, int firstLane, int count, double laneHeight)
{
    if (count <= 0)
        return;
    DanmakuLaneOccupant occupant;
    occupant.id = m_nextId++;
    occupant.startMs = m_clockMs;
    occupant.durationMs = std::max<qint64>(effectiveStaticDurationMs(), 1);
    const std::optional<int> lane = m_lanes.place(bottom ? DanmakuLaneKind::Bottom : DanmakuLaneKind::Top, count,
                                                  m_params.preventOverlap, m_clockMs, occupant);
    if (!lane)
        return;

    DanmakuStaticComment comment;
    comment.id = occupant.id;
    comment.text = item.text;
    comment.sprite = DanmakuTextSprite::render(item.text, *m_textFont, m_devicePixelRatio);
    comment.startMs = occupant.startMs;
    comment.durationMs = occupant.durationMs;
    comment.y = (firstLane + *lane) * laneHeight + DanmakuLaneAllocator::textTopOffset;
    comment.lane = *lane;
    // onTick() picks the lane kind to release from this flag.
    comment.isBottom = bottom;
    m_activeStatic.append(std::move(comment));
    ensureTickerRunning();
    bumpRepaint();
}

// Stopping the ticker freezes the clock, and every comment with it. Comments emitted meanwhile are
// still placed, at the frozen clock value.
void DanmakuStageState::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    stopTicker();
}

void DanmakuStageState::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    // Elapsed time restarts from zero, so the length of the pause never enters the clock.
    ensureTickerRunning();
}

void DanmakuStageState::clear()
{
    m_activeScrolling.clear();
    m_activeStatic.clear();
    // onTick() releases lanes only for comments still in the lists, so emptying the lists has to
    // reset the lanes too.
    m_lanes.reset();
    m_paused = false;
    stopTicker();
    bumpRepaint();
}

void DanmakuStageState::setParams(const DanmakuStageParams &params)
{
    const DanmakuStageParams old = m_params;
    // Stored before the steps below, since they read m_params rather than the argument.
    m_params = params;
    const bool anyActive = !m_activeScrolling.isEmpty() || !m_activeStatic.isEmpty();
    // Comments placed while overlap was allowed may already cover each other, so switching
    // prevention on starts from an empty stage.
    if ((old.enabled && !params.enabled) || (params.enabled && !old.preventOverlap && params.preventOverlap && anyActive)) {
        clear();
        return;
    }
    if (!params.enabled)
        return;
    if (std::abs(old.speed - params.speed) > changeEpsilon || std::abs(old.timeScale - params.timeScale) > changeEpsilon)
        rescaleActive();
    if (std::abs(old.fontScale - params.fontScale) > changeEpsilon || old.bold != params.bold)
        updatePainterConfig();
    // Opacity changes no sprite or timing, so a repaint is enough. New lane limits need no step
    // here: emitItem() reads them for the next comment.
    if (old.opacity != params.opacity)
        bumpRepaint();
}

// Comments on screen keep the path and row they were given; the new size applies to those emitted
// later.
void DanmakuStageState::setSize(double width, double height)
{
    m_width = width;
    m_height = height;
}

void DanmakuStageState::setBaseFont(const QFont &font, qreal devicePixelRatio)
{
    // The ratio is not part of the font, so updatePainterConfig() alone would see no change and
    // keep sprites of the old ratio.
    const bool ratioChanged = m_devicePixelRatio != devicePixelRatio;
    m_baseFont = font;
    m_devicePixelRatio = devicePixelRatio;
    if (ratioChanged)
        m_textFont.reset(); // lays every comment out again at the new ratio
    updatePainterConfig();
}

void DanmakuStageState::updatePainterConfig()
{
    if (!m_baseFont)
        return;
    QFont font = *m_baseFont;
    // Rounding to whole pixels means a small scale change can yield the same font, and then the
    // check below skips the rendering.
    font.setPixelSize(std::max(1, int(std::lround(DanmakuLaneAllocator::baseFontSize
                                                  * DanmakuLaneAllocator::clampFontScale(m_params.fontScale)))));
    font.setWeight(m_params.bold ? QFont::DemiBold : QFont::Normal);
    if (m_textFont && *m_textFont == font)
        return;
    m_textFont = font;
    for (DanmakuScrollingComment &c : m_activeScrolling)
        c.sprite = DanmakuTextSprite::render(c.text, font, m_devicePixelRatio);
    for (DanmakuStaticComment &c : m_activeStatic)
        c.sprite = DanmakuTextSprite::render(c.text, font, m_devicePixelRatio);
    bumpRepaint();
}

void DanmakuStageState::rescaleActive()
{
    const qint64 scrolling = std::max<qint64>(effectiveScrollDurationMs(), 1);
    const qint64 still = std::max<qint64>(effectiveStaticDurationMs(), 1);
    for (DanmakuScrollingComment &c : m_activeScrolling) {
        // Progress is kept so that nothing jumps: at clock 10000, a comment started at 6000 with
        // 8000 ms is at 0.5; with 4000 ms its start becomes 8000, again 0.5.
        const double p = progressOf(m_clockMs, c.startMs, c.durationMs);
        c.durationMs = scrolling;
        c.startMs = m_clockMs - p * scrolling;
    }
    for (DanmakuStaticComment &c : m_activeStatic) {
        const double p = progressOf(m_clockMs, c.startMs, c.durationMs);
        c.durationMs = still;
        c.startMs = m_clockMs - p * still;
    }
    // The allocator was given start and duration at placement, so it has to learn the new timing
    // at the same clock value.
    m_lanes.retime(m_clockMs, scrolling, still);
    ensureTickerRunning();
    bumpRepaint();
}

void DanmakuStageState::onTick(double elapsedMs)
{
    // elapsedMs counts from the ticker's start, so calls with 16 and then 33 advance the clock by
    // 16 and 17.
    const double delta = elapsedMs - m_lastElapsed;
    m_lastElapsed = elapsedMs;
    // The clock never runs backwards; the new reading is still kept as the base for the next step.
    if (delta < 0)
        return;
    m_clockMs += delta;

    // One pass each: removing one by one shifts the whole list for every comment that leaves.
    const qsizetype before = m_activeScrolling.size() + m_activeStatic.size();
    // The predicate also frees the lane, which works because it runs once per comment. A comment
    // started at 1000 with 8000 ms leaves at clock 9000.
    m_activeScrolling.removeIf([this](const DanmakuScrollingComment &c) {
        if (m_clockMs - c.startMs < c.durationMs)
            return false;
        m_lanes.release(DanmakuLaneKind::Scrolling, c.lane, c.id);
        return true;
    });
    m_activeStatic.removeIf([this](const DanmakuStaticComment &c) {
        if (m_clockMs - c.startMs < c.durationMs)
            return false;
        m_lanes.release(c.isBottom ? DanmakuLaneKind::Bottom : DanmakuLaneKind::Top, c.lane, c.id);
        return true;
    });
    const bool removed = m_activeScrolling.size() + m_activeStatic.size() != before;
    if (m_activeScrolling.isEmpty() && m_activeStatic.isEmpty())
        stopTicker();
    // When the last comment leaves, the ticker has just stopped, so the removed flag is what
    // requests the repaint that erases it.
    if (removed || m_ticker.isActive())
        bumpRepaint();
}

void DanmakuStageState::ensureTickerRunning()
{
    if (!m_params.enabled || m_paused || m_ticker.isActive())
        return;
    if (m_activeScrolling.isEmpty() && m_activeStatic.isEmpty())
        return;
    // Reset together with the elapsed timer; a leftover value would make the first delta negative
    // and lose that step.
    m_lastElapsed = 0;
    m_tickerStarted.start();
    m_ticker.start();
}

void DanmakuStageState::stopTicker()
{
    if (!m_ticker.isActive())
        return;
    m_ticker.stop();
    m_lastElapsed = 0;
}

void DanmakuStageState::bumpRepaint()
{
    ++m_repaint;
    Q_EMIT repaintRequested();
}

void DanmakuStageState::tick()
{
    // Nanoseconds keep the fractions of a millisecond in each step.
    onTick(m_tickerStarted.nsecsElapsed() / 1.0e6);
}

} // namespace tavimo
