#pragma once

#include "player/danmaku/danmaku_item.h"
#include "player/danmaku/danmaku_lane_allocator.h"
#include "player/danmaku/danmaku_stage_params.h"
#include "player/danmaku/danmaku_text_sprite.h"

#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace tavimo {

struct DanmakuScrollingComment
{
    quint64 id = 0;
    QString text;
    DanmakuTextSprite sprite;
    double startMs = 0;
    qint64 durationMs = 1;
    double startX = 0;
    double endX = 0;
    double y = 0;
    int lane = 0;
    double stageWidth = 0;
    double width = 0;

    double progressAt(double clockMs) const;
    double xAt(double clockMs) const { return startX + (endX - startX) * progressAt(clockMs); }
};

struct DanmakuStaticComment
{
    quint64 id = 0;
    QString text;
    DanmakuTextSprite sprite;
    double startMs = 0;
    qint64 durationMs = 1;
    double y = 0;
    int lane = 0;
    bool isBottom = false;

    bool visibleAt(double clockMs) const { return clockMs - startMs < durationMs; }
};

// The stage's clock, lanes and comments on screen. The clock moves only with frame ticks, and
// the ticker runs only while comments are on screen and the stage is enabled and not paused.
class DanmakuStageState : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds frameInterval{16};

    explicit DanmakuStageState(QObject *parent = nullptr);

    // Places one comment, or drops it silently. (Named so because "emit" is a Qt keyword.)
    void emitItem(const DanmakuItem &item);
    void pause();
    void resume();
    // Empties the stage and unpauses it; the clock keeps its value.
    void clear();

    // The page's parameters; compares them with the previous ones as a rebuild would.
    void setParams(const DanmakuStageParams &params);
    const DanmakuStageParams &params() const { return m_params; }
    // Size from the latest layout.
    void setSize(double width, double height);
    // The theme's body font and the output's pixel ratio; comments are laid out once they are set.
    void setBaseFont(const QFont &font, qreal devicePixelRatio = 1.0);

    // Called once per frame with the time since the ticker started.
    void onTick(double elapsedMs);

    double clockMs() const { return m_clockMs; }
    bool isPaused() const { return m_paused; }
    bool isTickerRunning() const { return m_ticker.isActive(); }
    int repaintCounter() const { return m_repaint; }
    const QList<DanmakuScrollingComment> &activeScrolling() const { return m_activeScrolling; }
    const QList<DanmakuStaticComment> &activeStatic() const { return m_activeStatic; }
    const std::optional<QFont> &textFont() const { return m_textFont; }
    double width() const { return m_width; }
    double height() const { return m_height; }

    static double clampSpeed(double speed);
    static double clampTimeScale(double timeScale);
    qint64 effectiveScrollDurationMs() const;
    qint64 effectiveStaticDurationMs() const;

signals:
    // Something that shows changed; the view repaints.
    void repaintRequested();

private:
    void updatePainterConfig();
    void emitScrolling(const DanmakuItem &item, int firstLane, int count, double laneHeight);
    void emitStatic(const DanmakuItem &item, bool bottom, int firstLane, int count, double laneHeight);
    void rescaleActive();
    void ensureTickerRunning();
    void stopTicker();
    void bumpRepaint();
    void tick();

    DanmakuStageParams m_params;
    QList<DanmakuScrollingComment> m_activeScrolling;
    QList<DanmakuStaticComment> m_activeStatic;
    DanmakuLaneAllocator m_lanes;
    QTimer m_ticker;
    QElapsedTimer m_tickerStarted;
    double m_lastElapsed = 0;
    double m_clockMs = 0;
    double m_width = 0;
    double m_height = 0;
    bool m_paused = false;
    int m_repaint = 0;
    quint64 m_nextId = 1;
    std::optional<QFont> m_baseFont;
    std::optional<QFont> m_textFont;
    qreal m_devicePixelRatio = 1.0;
    // Qt has no user text-size factor of its own; kept for the lane arithmetic.
    double m_textScale = 1.0;
};

} // namespace tavimo
