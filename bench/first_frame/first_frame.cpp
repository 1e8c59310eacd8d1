// Time to the first frames of a 1080p H.264 clip through PlayerService, against a bare libmpv
// client in the same process: the same options, the same library, the same null outputs, the
// same Qt event loop waking it, and the same end point (the first advance of "time-pos").
// Warm runs alternate after one warm-up of each; a cold first run of each is taken in a fresh
// process. Last line: "ratio: X", the warm medians, service over bare client.
#include "core/guarded_task.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/player_init_options.h"
#include "player/player_option_list.h"
#include "player/player_service.h"
#include "player/player_source.h"
#include "player/signal_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int runs = 11;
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
    PlayerService service(PlayerOutputs{.renderVideo = false, .audio = false});
    QCoro::Task<> starting = service.initialize(optionsFor(clip));
    co_await std::move(starting);
    MpvPlayer *player = service.player();
    while (player && player->position() <= 0.0) {
        QCoro::Task<bool> waiting = waitForSignal(player, &MpvPlayer::positionChanged, std::chrono::milliseconds(frameTimeoutMs));
        const bool moved = co_await std::move(waiting);
        if (!moved)
            qFatal("no frame within %d ms", frameTimeoutMs);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    co_await service.dispose();
    co_return ms;
}

// What a minimal libmpv client on a Qt event loop does: the option values the service gives
// libmpv for this clip, loadfile, then drain events on the loop until time-pos moves.
double bareClientRun(const QString &clip)
{
    QElapsedTimer timer;
    timer.start();
    const MpvLibrary &mpv = MpvLibrary::instance();
    mpv_handle *handle = mpv.create();
    const PlayerSource source = PlayerSource::choose(clip, std::nullopt);
    const PlayerOptionList list = PlayerOptionList::build(optionsFor(clip), source, {});
    const QByteArray buffer = QByteArray::number(list.totalBytes);
    const std::pair<QByteArray, QByteArray> fixed[] = {
        {"vo", "null"},          {"ao", "null"},          {"hwdec", "no"},
        {"idle", "yes"},         {"keep-open", "yes"},    {"audio-display", "no"},
        {"cache", "yes"},        {"cache-on-disk", "yes"}, {"hr-seek", "yes"},
        {"hr-seek-framedrop", "no"}, {"osc", "no"},       {"osd-level", "0"},
        {"demuxer-max-bytes", buffer}, {"demuxer-max-back-bytes", buffer},
    };
    for (const auto &[name, value] : fixed)
        mpv.set_option_string(handle, name.constData(), value.constData());
    for (const QString &entry : list.options) {
        const qsizetype eq = entry.indexOf(u'=');
        const QByteArray name = (eq > 0 ? entry.left(eq) : entry).trimmed().toUtf8();
        const QByteArray value = eq > 0 ? entry.mid(eq + 1).trimmed().toUtf8() : QByteArray("yes");
        mpv.set_option_string(handle, name.constData(), value.constData());
    }
    if (mpv.initialize(handle) < 0)
        qFatal("libmpv could not start");
    mpv.observe_property(handle, 0, "time-pos", MPV_FORMAT_DOUBLE);

    QEventLoop loop;
    bool seen = false;
    auto drain = [&] {
        while (!seen) {
            mpv_event *event = mpv.wait_event(handle, 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                auto *p = static_cast<mpv_event_property *>(event->data);
                if (p->format == MPV_FORMAT_DOUBLE && *static_cast<double *>(p->data) > 0.0) {
                    seen = true;
                    loop.quit();
                }
            }
        }
    };
    struct Waker
    {
        QObject context;
        std::function<void()> drain;
    } waker;
    waker.drain = drain;
    // libmpv calls this on its own threads; the drain runs on the loop, as the service's does.
    mpv.set_wakeup_callback(
        handle,
        [](void *w) {
            auto *self = static_cast<Waker *>(w);
            QMetaObject::invokeMethod(&self->context, [self] { self->drain(); }, Qt::QueuedConnection);
        },
        &waker);
    const char *load[] = {"loadfile", nullptr, nullptr};
    const QByteArray path = clip.toUtf8();
    load[1] = path.constData();
    mpv.command(handle, load);
    QTimer::singleShot(frameTimeoutMs, &loop, [] { qFatal("no frame within %d ms", frameTimeoutMs); });
    drain();
    if (!seen)
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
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

// One run in a fresh process: library load, codec set-up and file cache as on a first playback.
double coldRun(const QString &which, const QString &clip)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {u"--cold"_qs, which, clip});
    if (!child.waitForFinished(3 * frameTimeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("cold run failed: %s", child.readAllStandardError().right(2000).constData());
    return child.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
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
        std::printf("%.3f\n", ms);
        return 0;
    }

    QTemporaryDir dir;
    const QString clip = makeClip(dir.path());
    const double coldService = coldRun(u"service"_qs, clip);
    const double coldBare = coldRun(u"bare"_qs, clip);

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
    std::printf("cold first run in a fresh process: service %.1f ms, bare client %.1f ms\n", coldService, coldBare);
    const double a = median(service);
    const double b = median(bare);
    std::printf("warm median of %d: service %.1f ms, bare libmpv client %.1f ms\n", runs, a, b);
    std::printf("ratio: %.3f\n", a / b);
    return 0;
}
