#include "player/danmaku/danmaku_stage.h"

#include "player/danmaku/danmaku_painter.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace tavimo {

DanmakuStage::DanmakuStage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&m_state, &DanmakuStageState::repaintRequested, this, &DanmakuStage::scheduleRepaint);
    applyFont();
}

void DanmakuStage::setParams(const DanmakuStageParams &params)
{
    m_opacity = std::clamp(params.opacity, 0.0, 1.0);
    m_state.setParams(params);
    setVisible(params.enabled);
    update();
}

void DanmakuStage::paintEvent(QPaintEvent *)
{
    if (!m_state.params().enabled)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    DanmakuPainter::paint(painter, m_state, width());
}

void DanmakuStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_state.setSize(width(), height());
}

void DanmakuStage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyFont();
}

void DanmakuStage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyFont(); // the screen, and so the pixel ratio, is known now
}

void DanmakuStage::applyFont()
{
    m_state.setBaseFont(font(), devicePixelRatioF());
}

void DanmakuStage::scheduleRepaint()
{
    if (!isVisible())
        return;
    const double clock = m_state.clockMs();
    QRegion dirty;

    QHash<int, QRect> bands;
    for (const DanmakuScrollingComment &c : m_state.activeScrolling()) {
        if (c.progressAt(clock) >= 1.0)
            continue;
        QRect &band = bands[int(c.y)];
        band = band.united(DanmakuPainter::scrollingRect(c, clock));
    }
    for (auto it = bands.cbegin(); it != bands.cend(); ++it)
        dirty += it->united(m_paintedBands.value(it.key()));
    for (auto it = m_paintedBands.cbegin(); it != m_paintedBands.cend(); ++it) {
        if (!bands.contains(it.key()))
            dirty += *it;
    }
    m_paintedBands = std::move(bands);

    QHash<quint64, QRect> statics;
    for (const DanmakuStaticComment &c : m_state.activeStatic()) {
        if (c.visibleAt(clock))
            statics.insert(c.id, DanmakuPainter::staticRect(c, width()));
    }
    for (auto it = statics.cbegin(); it != statics.cend(); ++it) {
        if (m_paintedStatic.value(it.key()) != *it)
            dirty += *it | m_paintedStatic.value(it.key());
    }
    for (auto it = m_paintedStatic.cbegin(); it != m_paintedStatic.cend(); ++it) {
        if (!statics.contains(it.key()))
            dirty += *it;
    }
    m_paintedStatic = std::move(statics);

    if (!dirty.isEmpty())
        update(dirty);
}

} // namespace tavimo
