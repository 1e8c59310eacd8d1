// Renders the danmaku stage offscreen (software raster) at 1920x1080 with a steady number of
// scrolling comments on screen and reports frame times. Each frame does what a real one does:
// advance the clock, emit the comments that came due, repaint the whole stage.

#include "player/danmaku/danmaku_painter.h"
#include "player/danmaku/danmaku_stage_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr QSize stageSize{1920, 1080};
constexpr double frameMs = 1000.0 / 60.0;
constexpr int measuredFrames = 240; // four seconds of frames per load

QString randomText(QRandomGenerator &rng)
{
    static const QString pool = QStringLiteral("弹幕测试哈好的前方高能这个真不错笑死我了名场面awesomeLOL233666草");
    const int length = 3 + rng.bounded(14);
    QString text;
    for (int i = 0; i < length; ++i)
        text += pool.at(rng.bounded(pool.size()));
    return text;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype index = std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size()));
    return values.at(index);
}

double run(int onScreen, DanmakuStageState &state, QImage &frame)
{
    QRandomGenerator rng(onScreen);
    state.clear();
    const qint64 duration = state.effectiveScrollDurationMs();
    const double perMs = double(onScreen) / double(duration);
    double due = 0;
    double elapsed = 0;
    // Fill the screen first: one scrolling duration of emissions, without painting.
    while (elapsed < duration) {
        elapsed += frameMs;
        state.onTick(elapsed);
        for (due += perMs * frameMs; due >= 1; --due)
            state.emitItem(DanmakuItem{{}, randomText(rng), DanmakuType::Scrolling});
    }

    QList<double> times;
    qsizetype peak = 0;
    for (int i = 0; i < measuredFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        elapsed += frameMs;
        state.onTick(elapsed);
        for (due += perMs * frameMs; due >= 1; --due)
            state.emitItem(DanmakuItem{{}, randomText(rng), DanmakuType::Scrolling});
        frame.fill(Qt::transparent);
        {
            QPainter painter(&frame);
            DanmakuPainter::paint(painter, state, stageSize.width());
        }
        times.append(timer.nsecsElapsed() / 1.0e6);
        peak = std::max(peak, state.activeScrolling().size());
    }
    const double p50 = percentile(times, 0.5);
    const double p99 = percentile(times, 0.99);
    std::printf("comments=%d on_screen=%lld p50_ms=%.2f p99_ms=%.2f\n", onScreen, static_cast<long long>(peak), p50, p99);
    std::fflush(stdout);
    return p99;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DanmakuStageParams params;
    params.maxLines = DanmakuLaneAllocator::maxLanes;
    params.topMaxLines = 0;
    params.bottomMaxLines = 0;
    DanmakuStageState state;
    state.setParams(params);
    state.setBaseFont(QApplication::font());
    state.setSize(stageSize.width(), stageSize.height());

    QImage frame(stageSize, QImage::Format_ARGB32_Premultiplied);
    double p99At1000 = 0;
    for (int load : {200, 500, 1000, 2000}) {
        const double p99 = run(load, state, frame);
        if (load == 1000)
            p99At1000 = p99;
    }
    std::printf("p99_ms_at_1000: %.2f\n", p99At1000);
    return 0;
}
