// Time to the first displayed frame of a 1080p H.264 clip through PlayerService, against a bare
// libmpv client in the same process that leaves every option at libmpv's defaults except the
// video output (its render API) and no audio device (the service plays without one here too).
// Both end at the same point: the first video frame rendered through libmpv's CPU render API
// into an image ready to be shown, at the same size. Warm runs alternate after one warm-up of
// each; cold runs are taken in fresh processes, in pairs alternating which goes first, with each
// process's CPU time to its first frame. Last line: "ratio: X, cold_ratio: Y", service over bare
// client, the ratio of the warm medians and the median of the cold pairs' ratios.
#include "core/allocator_pools.h"
#include "core/guarded_task.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/player_init_options.h"
#include "player/player_service.h"
#include "player/mpv_video_controller.h"

#include <mpv/render.h>

#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>

#include <sys/resource.h>

using namespace tavimo;

namespace {

constexpr int runs = 11;
constexpr int coldRuns = 9;
// The size the service renders at before a view tells it its own.
constexpr QSize frameSize(640, 360);
// Generous: on a busy machine a cold start can take many seconds, and a slow run is a figure.
constexpr int frameTimeoutMs = 60000;

QString makeClip(const QString &dir)
{
    const QString path = dir + u"/first_frame_1080p.mkv";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"testsrc2=size=1920x1080:rate=30:duration=10"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"sine=frequency=440:sample_rate=48000:duration=10"_qs, u"-c:v"_qs, u"libx264"_qs,
                                u"-preset"_qs, u"veryfast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, u"-g"_qs, u"60"_qs,
                                u"-c:a"_qs, u"aac"_qs, u"-shortest"_qs, path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
    return path;
}

// CPU time of every thread of this process so far, in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The process's CPU time when the last run reached its first frame (before its teardown).
double cpuAtFrameMs = 0;

PlayerInitOptions optionsFor(const QString &clip)
{
    PlayerInitOptions o;
    o.filePath = clip;
    o.hardwareDecoding = false;
    return o;
}

QCoro::Task<double> serviceRun(QString clip)
{
    QElapsedTimer timer;
    timer.start();
    PlayerService service(PlayerOutputs{.renderVideo = true, .audio = false});
    QCoro::Task<> starting = service.initialize(optionsFor(clip));
    co_await std::move(starting);
    MpvVideoController *controller = service.controller();
    if (!controller)
        qFatal("the service has no video output");
    // Connected before the count is read, so no frame falls between the two.
    QEventLoop loop;
    QObject::connect(controller, &MpvVideoController::frameReady, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(frameTimeoutMs, &loop, [] { qFatal("no frame within %d ms", frameTimeoutMs); });
    if (controller->renderedFrames() == 0)
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    cpuAtFrameMs = processCpuMs();
    co_await service.dispose();
    co_return ms;
}

// A minimal libmpv client on a Qt event loop: libmpv's defaults, loadfile, and the CPU render
// API woken through the loop, until the first frame is rendered.
double bareClientRun(const QString &clip)
{
    QElapsedTimer timer;
    timer.start();
    const MpvLibrary &mpv = MpvLibrary::instance();
    mpv_handle *handle = mpv.create();
    mpv.set_option_string(handle, "vo", "libmpv");
    mpv.set_option_string(handle, "ao", "null");
    if (mpv.initialize(handle) < 0)
        qFatal("libmpv could not start");
    int advanced = 0;
    mpv_render_param create[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context *render = nullptr;
    if (mpv.render_context_create(&render, handle, create) < 0)
        qFatal("libmpv's render context could not start");

    QEventLoop loop;
    QImage image(frameSize, QImage::Format_RGB32);
    bool seen = false;
    struct Waker
    {
        QObject context;
        std::function<void()> render;
        std::function<void()> drain;
    } waker;
    waker.render = [&] {
        if (seen || !(mpv.render_context_update(render) & MPV_RENDER_UPDATE_FRAME))
            return;
        int size[2] = {frameSize.width(), frameSize.height()};
        size_t stride = size_t(image.bytesPerLine());
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv.render_context_render(render, params) >= 0) {
            seen = true;
            loop.quit();
        }
    };
    // Events are drained as a client must, though none decides the end.
    waker.drain = [&] {
        while (mpv.wait_event(handle, 0)->event_id != MPV_EVENT_NONE) {
        }
    };
    // libmpv calls these on its own threads; the work runs on the loop.
    mpv.set_wakeup_callback(
        handle,
        [](void *w) {
            auto *self = static_cast<Waker *>(w);
            QMetaObject::invokeMethod(&self->context, [self] { self->drain(); }, Qt::QueuedConnection);
        },
        &waker);
    mpv.render_context_set_update_callback(
        render,
        [](void *w) {
            auto *self = static_cast<Waker *>(w);
            QMetaObject::invokeMethod(&self->context, [self] { self->render(); }, Qt::QueuedConnection);
        },
        &waker);
    const QByteArray path = clip.toUtf8();
    const char *load[] = {"loadfile", path.constData(), nullptr};
    mpv.command(handle, load);
    QTimer::singleShot(frameTimeoutMs, &loop, [] { qFatal("no frame within %d ms", frameTimeoutMs); });
    if (!seen)
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    cpuAtFrameMs = processCpuMs();
    mpv.render_context_set_update_callback(render, nullptr, nullptr);
    mpv.render_context_free(render);
    mpv.set_wakeup_callback(handle, nullptr, nullptr);
    mpv.terminate_destroy(handle);
    return ms;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ColdRun
{
    double ms = 0;
    double cpuMs = 0; // the whole process up to its first frame: what the machine's load does not stretch
};

// One run in a fresh process: library load, codec set-up and file cache as on a first playback.
ColdRun coldRun(const QString &which, const QString &clip)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--cold"_qs, which, clip});
    if (!child.waitForFinished(3 * frameTimeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("cold run failed: %s", child.readAllStandardError().right(2000).constData());
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts.
    AllocatorPools::limitForProcess();
    // Both ends render on the CPU, so the figure is libmpv's and the service's, not a GL driver's.
    qputenv("TAVIMO_VIDEO_RENDER", "software");
    QCoreApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    if (app.arguments().value(1) == u"--cold") {
        const QString clip = app.arguments().value(3);
        double ms = 0;
        if (app.arguments().value(2) == u"service") {
            auto once = [&]() -> QCoro::Task<> {
                QCoro::Task<double> running = serviceRun(clip);
                ms = co_await std::move(running);
                app.quit();
            };
            QTimer::singleShot(0, &app, [&] { startGuarded(once()); });
            app.exec();
        } else {
            ms = bareClientRun(clip);
        }
        std::printf("%.3f %.3f\n", ms, cpuAtFrameMs);
        return 0;
    }

    QTemporaryDir dir;
    const QString clip = makeClip(dir.path());
    // The very first run of each in fresh processes, then more cold pairs alternating which goes first.
    QList<ColdRun> coldService, coldBare;
    for (int i = 0; i < coldRuns; ++i) {
        if (i % 2 == 1)
            coldBare << coldRun(u"bare"_qs, clip);
        coldService << coldRun(u"service"_qs, clip);
        if (i % 2 == 0)
            coldBare << coldRun(u"bare"_qs, clip);
    }

    QList<double> service;
    QList<double> bare;
    auto bench = [&]() -> QCoro::Task<> {
        QCoro::Task<double> warmUp = serviceRun(clip);
        co_await std::move(warmUp);
        bareClientRun(clip);
        for (int i = 0; i < runs; ++i) {
            // Which one goes first alternates too, so neither always follows the other's teardown.
            if (i % 2 == 1)
                bare << bareClientRun(clip);
            QCoro::Task<double> running = serviceRun(clip);
            service << co_await std::move(running);
            if (i % 2 == 0)
                bare << bareClientRun(clip);
        }
        app.quit();
    };
    QTimer::singleShot(0, &app, [&] { startGuarded(bench()); });
    app.exec();

    for (int i = 0; i < runs; ++i)
        std::printf("run %d: service %.1f ms, bare client %.1f ms\n", i + 1, service[i], bare[i]);
    // Each cold pair ran back to back, so load from elsewhere falls on both alike: the cold figure
    // is the median of the pairs' ratios, as the median of either side alone moves with the load.
    QList<double> coldRatios, coldCpuRatios, coldServiceMs, coldBareMs;
    for (int i = 0; i < coldRuns; ++i) {
        const ColdRun &s = coldService[i];
        const ColdRun &b = coldBare[i];
        coldRatios << s.ms / b.ms;
        coldCpuRatios << s.cpuMs / b.cpuMs;
        coldServiceMs << s.ms;
        coldBareMs << b.ms;
        std::printf("cold pair %d in fresh processes (%s first): service %.1f ms (CPU %.0f ms), bare client %.1f ms "
                    "(CPU %.0f ms), ratio %.3f\n",
                    i + 1, i % 2 == 0 ? "service" : "bare client", s.ms, s.cpuMs, b.ms, b.cpuMs, s.ms / b.ms);
    }
    const double a = median(service);
    const double b = median(bare);
    std::printf("warm median of %d: service %.1f ms, bare libmpv client %.1f ms\n", runs, a, b);
    std::printf("cold median of %d: service %.1f ms, bare libmpv client %.1f ms\n", coldRuns, median(coldServiceMs),
                median(coldBareMs));
    std::printf("cold_cpu_ratio (process CPU to the first frame, median of pairs): %.3f\n", median(coldCpuRatios));
    std::printf("ratio: %.3f, cold_ratio: %.3f\n", a / b, median(coldRatios));
    return 0;
}
