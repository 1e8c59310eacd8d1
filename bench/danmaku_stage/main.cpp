// Frame times of the danmaku stage through the widget path, offscreen at 1920x1080 with the
// default lanes and a steady number of scrolling comments on screen. Each frame does what a real
// one does: advance the clock, emit the comments that came due (laying out their sprites), let
// the stage compute its dirty region, then repaint and flush the window synchronously.
// One more case measures the page's frame over a playing 720p clip in the real video view
// (video plus stage, 1000 comments on screen, frames paced at 60 Hz), after the same frames with
// the stage off ("p99_ms_video_alone: X"): it needs a display (xvfb-run), so it runs in a child
// process on the xcb platform, on the video path the application would choose there, and prints
// "p99_ms_over_video: X". When that path is not OpenGL, the OpenGL path is measured first for
// comparison (its lines say "gl").
// Last line: "p99_ms_at_3000: X".

#include "core/allocator_pools.h"
#include "player/danmaku/danmaku_stage.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "player/player_init_options.h"
#include "player/player_service.h"

#include "../bench_stats.h"

#include <QCoroTask>
#include <QGridLayout>
#include <QProcess>
#include <QTemporaryDir>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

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

// Paced runs wait for each frame's turn at the display's rate without handling events, so that
// whatever else came due meanwhile (a decoded video frame to render) is part of the frame it lands in.
void waitForTurn(QElapsedTimer &pace, double &deadlineMs)
{
    deadlineMs += frameMs;
    const qint64 wait = qint64((deadlineMs - pace.nsecsElapsed() / 1.0e6) * 1000);
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
    else
        deadlineMs = pace.nsecsElapsed() / 1.0e6; // behind: the next turn starts now
}

double run(int onScreen, QWidget &window, DanmakuStage &stage, bool paced = false)
{
    QElapsedTimer pace;
    pace.start();
    double deadlineMs = 0;
    DanmakuStageState &state = stage.state();
    QRandomGenerator rng(onScreen);
    state.clear();
    const qint64 duration = state.effectiveScrollDurationMs();
    const double perMs = double(onScreen) / double(duration);
    double due = 0;
    double elapsed = 0;
    // Fill the screen first: one scrolling duration of emissions.
    while (elapsed < duration) {
        if (paced)
            waitForTurn(pace, deadlineMs);
        elapsed += frameMs;
        frame(window, state, elapsed, due, perMs, rng);
    }

    QList<double> times;
    qsizetype peak = 0;
    const double cpuBefore = processCpuMs();
    for (int i = 0; i < measuredFrames; ++i) {
        if (paced)
            waitForTurn(pace, deadlineMs);
        QElapsedTimer timer;
        timer.start();
        elapsed += frameMs;
        frame(window, state, elapsed, due, perMs, rng);
        times.append(timer.nsecsElapsed() / 1.0e6);
        peak = std::max(peak, state.activeScrolling().size());
    }
    const double cpuPerFrame = (processCpuMs() - cpuBefore) / measuredFrames;
    const double p50 = percentile(times, 50);
    const double p99 = percentile(times, 99);
    std::printf("comments=%d on_screen=%lld p50_ms=%.2f p99_ms=%.2f cpu_ms_per_frame=%.2f\n", onScreen,
                static_cast<long long>(peak), p50, p99, cpuPerFrame);
    std::fflush(stdout);
    return p99;
}

constexpr QSize videoSize{1280, 720};
constexpr QLatin1StringView overVideoFlag{"--over-video"};

QString makeClip(const QString &dir)
{
    const QString path = dir + u"/danmaku_720p.mkv";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"testsrc2=size=1280x720:rate=30:duration=60"_qs, u"-c:v"_qs, u"libx264"_qs,
                                u"-preset"_qs, u"veryfast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
    return path;
}

QCoro::Task<> startPlayer(PlayerService *service, PlayerInitOptions options, bool *started)
{
    co_await service->initialize(std::move(options));
    co_await service->play();
    *started = true;
}

// The child: the page's arrangement (video view, stage over it) with the clip playing.
int overVideo(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString clip = QString::fromLocal8Bit(argv[2]);

    PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
    PlayerInitOptions options;
    options.filePath = clip;
    options.hardwareDecoding = false;
    bool started = false;
    auto starting = startPlayer(&service, options, &started);
    while (!started)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QWidget window;
    window.resize(videoSize);
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *video = new VideoView(&window);
    video->setController(service.controller());
    std::printf("video_path: %s\n", service.controller()->rendersInSoftware() ? "software" : "gl");
    grid->addWidget(video, 0, 0);
    auto *stage = new DanmakuStage(&window);
    stage->setAttribute(Qt::WA_TransparentForMouseEvents);
    stage->setParams(DanmakuStageParams{});
    grid->addWidget(stage, 0, 0);
    window.show();
    // Until the picture is on screen.
    while (!service.controller() || service.controller()->renderedFrames() < 10)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The same frames with the stage switched off: what the video path costs on its own here.
    DanmakuStageParams off;
    off.enabled = false;
    stage->setParams(off);
    const double alone = run(1000, window, *stage, true);
    std::printf("p99_ms_video_alone: %.2f\n", alone);
    stage->setParams(DanmakuStageParams{});
    const double p99 = run(1000, window, *stage, true);
    std::printf("p99_ms_over_video: %.2f\n", p99);
    std::fflush(stdout);
    video->setController(nullptr);
    auto stopping = service.dispose();
    while (!stopping.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return 0;
}

// One run of the video case in a child; its figure line (empty when missing) and the path it took.
std::pair<QString, QString> runOverVideo(const char *self, const QString &clip, const QString &forcedPath)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    if (!forcedPath.isEmpty())
        env.insert(u"TAVIMO_VIDEO_RENDER"_qs, forcedPath);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {QString(overVideoFlag), clip});
    if (!child.waitForFinished(600000))
        return {};
    QString figure;
    QString path;
    const QString label = forcedPath.isEmpty() ? u"over video"_qs : u"over video (" + forcedPath + u')';
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"comments=") || line.startsWith(u"p99_ms_video_alone:") || line.startsWith(u"video_path:"))
            std::printf("%s: %s\n", qPrintable(label), qPrintable(line));
        if (line.startsWith(u"video_path: "))
            path = line.mid(12);
        if (line.startsWith(u"p99_ms_over_video:"))
            figure = line;
    }
    std::fflush(stdout);
    // A sanitizer's exit report may fail the child after its figure was printed.
    return {figure, path};
}

// Runs the video case on the display when there is one; its figure line, or why it is missing.
QString overVideoFigure(const char *self)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return u"p99_ms_over_video: not measured (no display; run under xvfb-run)"_qs;
    QTemporaryDir dir;
    const QString clip = makeClip(dir.path());
    // The application's own choice; the OpenGL path beside it when that was not the choice.
    const auto [figure, path] = runOverVideo(self, clip, {});
    if (!path.isEmpty() && path != u"gl") {
        const auto gl = runOverVideo(self, clip, u"gl"_qs);
        if (!gl.first.isEmpty())
            std::printf("over video (gl): %s\n", qPrintable(gl.first));
    }
    return figure.isEmpty() ? u"p99_ms_over_video: not measured (the video case failed)"_qs : figure;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts; the child that plays video is this program too.
    AllocatorPools::limitForProcess();
    if (argc > 2 && QLatin1StringView(argv[1]) == overVideoFlag)
        return overVideo(argc, argv);
    const QString videoFigure = overVideoFigure(argv[0]);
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
    std::printf("%s\n", qPrintable(videoFigure));
    std::printf("p99_ms_at_1000: %.2f\n", p99s[1].second);
    std::printf("p99_ms_at_3000: %.2f\n", p99s[2].second);
    return 0;
}
