// Time from PlayerService::initialize to the first decoded frame of a 1080p H.264 clip, against
// the mpv program with the same options to its first frame. Last line: "ratio: X" (target <= 1.1).
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "player/player_init_options.h"
#include "player/player_option_list.h"
#include "player/player_service.h"
#include "player/player_source.h"
#include "player/signal_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr int runs = 9;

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

QCoro::Task<double> inProcessRun(const QString &clip)
{
    QElapsedTimer timer;
    timer.start();
    PlayerService service(PlayerOutputs{.renderVideo = false, .audio = false});
    QCoro::Task<> starting = service.initialize(optionsFor(clip));
    co_await std::move(starting);
    MpvPlayer *player = service.player();
    while (player && player->position() <= 0.0) {
        QCoro::Task<bool> waiting = waitForSignal(player, &MpvPlayer::positionChanged, std::chrono::milliseconds(10000));
        const bool moved = co_await std::move(waiting);
        if (!moved)
            qFatal("no frame within 10 s");
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    co_await service.dispose();
    co_return ms;
}

// From the start of the process to the moment mpv reports its first frame shown; its exit is not
// counted.
double commandLineRun(const QString &clip)
{
    const PlayerSource source = PlayerSource::choose(clip, std::nullopt);
    const PlayerOptionList list = PlayerOptionList::build(optionsFor(clip), source, {});
    QStringList args = {u"--no-config"_qs, u"--msg-level=all=error,cplayer=v"_qs, u"--vo=null"_qs, u"--ao=null"_qs,
                        u"--hwdec=no"_qs, u"--frames=1"_qs, u"--cache=yes"_qs, u"--hr-seek=yes"_qs, u"--osc=no"_qs,
                        u"--demuxer-max-bytes="_qs + QString::number(list.totalBytes)};
    for (const QString &o : list.options)
        args << u"--" + o;
    args << u"--"_qs << clip;
    QElapsedTimer timer;
    timer.start();
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(u"mpv"_qs, args);
    QByteArray output;
    double firstFrameMs = -1;
    while (firstFrameMs < 0 && mpv.waitForReadyRead(30000)) {
        output += mpv.readAll();
        if (output.contains("playback restart complete"))
            firstFrameMs = timer.nsecsElapsed() / 1e6;
    }
    mpv.waitForFinished(30000);
    if (firstFrameMs < 0)
        qFatal("mpv showed no frame: %s", output.constData());
    return firstFrameMs;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    QTemporaryDir dir;
    const QString clip = makeClip(dir.path());

    QList<double> inProcess;
    QList<double> commandLine;
    auto bench = [&]() -> QCoro::Task<> {
        // One warm-up run each: file cache, codec tables, first libmpv start.
        co_await inProcessRun(clip);
        commandLineRun(clip);
        for (int i = 0; i < runs; ++i) {
            QCoro::Task<double> run = inProcessRun(clip);
            inProcess << co_await std::move(run);
            commandLine << commandLineRun(clip);
        }
        app.quit();
    };
    QTimer::singleShot(0, &app, [&] { startGuarded(bench()); });
    app.exec();

    const double a = median(inProcess);
    const double b = median(commandLine);
    std::printf("in-process initialize to first frame, median of %d: %.1f ms\n", runs, a);
    std::printf("mpv command line to first frame, median of %d: %.1f ms\n", runs, b);
    std::printf("ratio: %.3f\n", a / b);
    return 0;
}
