#pragma once

#include "player/danmaku/danmaku_stage_params.h"
#include "player/danmaku/danmaku_stage_state.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

#include <vector>

namespace tavimo {

// Transparent overlay over the picture that shows danmaku. The page hands comments to state()
// as they come due; the stage lays them out in lanes and repaints only the bands that moved.
class DanmakuStage : public QWidget
{
    Q_OBJECT
public:
    explicit DanmakuStage(QWidget *parent = nullptr);

    DanmakuStageState &state() { return m_state; }
    const DanmakuStageState &state() const { return m_state; }

    // The page's parameters at each build.
    void setParams(const DanmakuStageParams &params);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRepaint();
    void updateDirtyRegion();
    void applyFont();
    // Paints every comment touching area into m_frame, in bands of rows on several cores.
    void renderFrame(const QRect &area);

    DanmakuStageState m_state;
    // What the previous frame painted: one band per lane of scrolling comments, one rect per
    // static comment.
    QHash<int, QRect> m_paintedBands;
    QHash<quint64, QRect> m_paintedStatic;
    // Each comment change asks for a repaint; the dirty region is worked out once per turn.
    bool m_dirtyPending = false;
    // Sprites are blended here by several threads at once, then the painted area goes to the
    // widget in one blit.
    QImage m_frame;
    // The grey comments are blended first into grey and alpha pairs, device size.
    std::vector<uchar> m_pairs;
    double m_opacity = 1.0;
};

} // namespace tavimo
