// Frame times of the danmaku stage through the widget path, offscreen at 1920x1080 with the
// default lanes and a steady number of scrolling comments on screen. Each frame does what a real
// one does: advance the clock, emit the comments that came due (laying out their sprites), let
// the stage compute its dirty region, then repaint and flush the window synchronously.
// Last line: "p99_ms_at_3000: X".

#include "player/danmaku/danmaku_stage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace tavimo;

namespace {

constexpr QSize stageSize{1920, 1080};
constexpr double frameMs = 1000.0 / 60.0;
constexpr int measuredFrames = 300; // five seconds of frames per load

// Stands in for the video picture under the overlay.
class Picture : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(event->rect(), QColor(30, 60, 90));
    }
};

QString randomText(QRandomGenerator &rng)
{
    static const QString pool = QStringLiteral("弹幕测试哈好的前方高能这个真不错笑死我了名场面awesomeLOL233666草");
    const int length = 3 + rng.bounded(14);
    QString text;
    for (int i = 0; i < length; ++i)
        text += pool.at(rng.bounded(pool.size()));
    return text;
}

// CPU time of every thread of the process so far: the work a frame costs, whatever else the
// machine runs at the time.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype index = std::min<qsizetype>(values.size() - 1, qsizetype(p * values.size()));
    return values.at(index);
}

void frame(QWidget &window, DanmakuStageState &state, double elapsed, double &due, double perMs, QRandomGenerator &rng)
{
    state.onTick(elapsed);
    for (due += perMs * frameMs; due >= 1; --due)
        state.emitItem(DanmakuItem{{}, randomText(rng), DanmakuType::Scrolling});
    // The stage's own ticker never fires here (no timers are dispatched): the bench drives the clock.
    // Whatever the stage queued for this turn (its dirty region), then the window's repaint and flush.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

double run(int onScreen, QWidget &window, DanmakuStage &stage)
{
    DanmakuStageState &state = stage.state();
    QRandomGenerator rng(onScreen);
    state.clear();
    const qint64 duration = state.effectiveScrollDurationMs();
    const double perMs = double(onScreen) / double(duration);
    double due = 0;
    double elapsed = 0;
    // Fill the screen first: one scrolling duration of emissions.
    while (elapsed < duration) {
        elapsed += frameMs;
        frame(window, state, elapsed, due, perMs, rng);
    }

    QList<double> times;
    qsizetype peak = 0;
    const double cpuBefore = processCpuMs();
    for (int i = 0; i < measuredFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        elapsed += frameMs;
        frame(window, state, elapsed, due, perMs, rng);
        times.append(timer.nsecsElapsed() / 1.0e6);
        peak = std::max(peak, state.activeScrolling().size());
    }
    const double cpuPerFrame = (processCpuMs() - cpuBefore) / measuredFrames;
    const double p50 = percentile(times, 0.5);
    const double p99 = percentile(times, 0.99);
    std::printf("comments=%d on_screen=%lld p50_ms=%.2f p99_ms=%.2f cpu_ms_per_frame=%.2f\n", onScreen,
                static_cast<long long>(peak), p50, p99, cpuPerFrame);
    std::fflush(stdout);
    return p99;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Picture window;
    window.resize(stageSize);
    auto *stage = new DanmakuStage(&window);
    stage->setParams(DanmakuStageParams{}); // the default lanes
    stage->setGeometry(QRect(QPoint(0, 0), stageSize));
    window.show();
    QCoreApplication::processEvents();

    std::vector<std::pair<int, double>> p99s;
    for (int load : {200, 1000, 3000})
        p99s.emplace_back(load, run(load, window, *stage));
    std::printf("p99_ms_at_1000: %.2f\n", p99s[1].second);
    std::printf("p99_ms_at_3000: %.2f\n", p99s[2].second);
    return 0;
}
