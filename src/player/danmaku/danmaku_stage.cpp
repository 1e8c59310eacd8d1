#include "player/danmaku/danmaku_stage.h"

#include "player/danmaku/danmaku_painter.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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

namespace {
// Below this many device rows a band is not worth a thread's wake-up.
constexpr int minBandRows = 24;
constexpr int maxBands = 24;
// Bands are taken as threads come free, so a thread that the machine puts off holds a small
// share of the frame while the others take the rest.
constexpr int bandsPerThread = 3;

// Paints bands [0, count) on the calling thread and the pool together, returning once every band
// is painted. Pool threads take bands as they come free; one that wakes after all are taken leaves
// without waiting to be joined. (A blocking map joins every thread it woke: on a busy machine the
// frame then waited several milliseconds for threads that had nothing left to paint.)
void paintBands(int count, std::function<void(int)> paint)
{
    struct Shared {
        int count = 0;
        std::function<void(int)> paint;
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::mutex mutex;
        std::condition_variable allDone;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->paint = std::move(paint);
    const auto drain = [](Shared &s) {
        for (int band = s.next.fetch_add(1, std::memory_order_relaxed); band < s.count;
             band = s.next.fetch_add(1, std::memory_order_relaxed)) {
            s.paint(band);
            if (s.done.fetch_add(1, std::memory_order_acq_rel) + 1 == s.count) {
                std::lock_guard lock(s.mutex);
                s.allDone.notify_one();
            }
        }
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    const int helpers = std::min(count - 1, pool->maxThreadCount());
    for (int i = 0; i < helpers; ++i)
        pool->start([shared, drain] { drain(*shared); }); // a late one finds nothing and touches nothing
    drain(*shared);
    // Only bands already taken by a pool thread can be left; their pixels are seen after this. A
    // plain wait: std::atomic's wait yields the processor while it spins, and on a busy machine
    // the frame then sat out another thread's whole time slice.
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&s = *shared] { return s.done.load(std::memory_order_acquire) == s.count; });
}
} // namespace

void DanmakuStage::paintEvent(QPaintEvent *event)
{
    if (!m_state.params().enabled)
        return;
    const QRect area = event->region().boundingRect() & rect();
    if (area.isEmpty())
        return;
    renderFrame(area);
    const qreal dpr = m_frame.devicePixelRatio();
    const QRectF source(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr);
    QPainter painter(this);
    painter.setOpacity(m_opacity); // of the whole layer: where comments overlap they fade together
    painter.drawImage(QRectF(area), m_frame, source);
}

void DanmakuStage::renderFrame(const QRect &area)
{
    const qreal dpr = std::max<qreal>(devicePixelRatioF(), 1.0);
    const QSize device(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (m_frame.size() != device || m_frame.devicePixelRatio() != dpr) {
        m_frame = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(dpr);
    }
    // Bands are cut in device rows, so no two threads ever write the same pixel.
    const int top = std::clamp(int(std::floor(area.top() * dpr)), 0, device.height());
    const int bottom = std::clamp(int(std::ceil((area.bottom() + 1) * dpr)), top, device.height());
    const int rows = bottom - top;
    const int count =
        std::clamp(std::min(rows / minBandRows, bandsPerThread * QThreadPool::globalInstance()->maxThreadCount()), 1, maxBands);
    QList<std::pair<int, int>> bands;
    for (int i = 0; i < count; ++i)
        bands.append({top + rows * i / count, top + rows * (i + 1) / count});

    uchar *bits = m_frame.bits(); // detached here, not in the threads
    const qsizetype stride = m_frame.bytesPerLine();
    const qsizetype pairStride = qsizetype(device.width()) * 2;
    m_pairs.resize(size_t(pairStride) * size_t(device.height()));
    uchar *pairs = m_pairs.data();
    const int left = std::clamp(int(std::floor(area.left() * dpr)), 0, device.width());
    const int right = std::clamp(int(std::ceil((area.right() + 1) * dpr)), left, device.width());
    const QList<DanmakuPainter::Placement> placed =
        DanmakuPainter::place(m_state, width(), dpr, QRect(left, top, right - left, rows));
    auto paintBand = [&](int i) {
        const auto [first, last] = bands.at(i);
        DanmakuPainter::compose(bits, stride, pairs, pairStride, QRect(left, first, right - left, last - first), placed);
    };
    if (bands.size() == 1)
        paintBand(0);
    else
        paintBands(int(bands.size()), paintBand);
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
    if (!isVisible() || std::exchange(m_dirtyPending, true))
        return;
    QMetaObject::invokeMethod(this, &DanmakuStage::updateDirtyRegion, Qt::QueuedConnection);
}

void DanmakuStage::updateDirtyRegion()
{
    m_dirtyPending = false;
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
