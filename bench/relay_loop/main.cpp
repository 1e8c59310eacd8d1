// Each shape is served by a loopback origin in a child process, registered with the relay and
// fetched through it by curl; meanwhile a zero timer measures the longest time the relay's loop
// went without a turn, in wall time and in the loop thread's own CPU time (which the other work
// of a loaded machine does not lengthen). Last line: the worst CPU hold over every shape and round
// (target: none over 16 ms).
#include "dash_film_manifest.h"
#include "fake_http_server.h"

#include "streams/relay/http_stream_proxy.h"

#include "await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>

using namespace tavimo;
using namespace tavimo::test;

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr int rounds = 5;

QByteArray mpd(const QByteArray &inside)
{
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\"><Period><AdaptationSet>"
        + inside + "</AdaptationSet></Period></MPD>";
}

QByteArray hlsPlaylist(int segments)
{
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:6\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n"
                     "#EXT-X-MAP:URI=\"init.mp4\"\n";
    for (int i = 0; i < segments; ++i)
        out += "#EXTINF:6.0,\nseg/" + QByteArray::number(i) + ".m4s\n";
    return out + "#EXT-X-ENDLIST\n";
}

struct Shape
{
    const char *name;
    QString path;
    QByteArray body;
};

QList<Shape> shapes()
{
    QByteArray attributes;
    for (int i = 0; i < 550000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    return {
        {"media of 1.4 million character references", u"/a/refs.mpd"_qs,
         mpd("<SegmentTemplate media=\"/" + QByteArray("&#x61;").repeated(1390000) + "\"/><Representation id=\"r\"/>")},
        {"one start tag of 550,000 attributes", u"/a/attrs.mpd"_qs,
         mpd("<SegmentTemplate" + attributes + " media=\"/x\"/><Representation id=\"r\"/>")},
        {"1.2 million comments", u"/a/comments.mpd"_qs,
         mpd(QByteArray("<!---->").repeated(1190000) + "<Representation id=\"r\"/>")},
        {"three-hour film, SegmentList", u"/film/film.mpd"_qs, dashFilmManifest()},
        {"HLS, 10 segments with a key and map", u"/hls/10.m3u8"_qs, hlsPlaylist(10)},
        {"HLS, 10,000 segments with a key and map", u"/hls/10k.m3u8"_qs, hlsPlaylist(10000)},
        {"HLS, 113,000 segments with a key and map", u"/hls/113k.m3u8"_qs, hlsPlaylist(113000)},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == u"--serve") {
        FakeHttpServer origin;
        for (const Shape &shape : shapes())
            origin.on("GET", shape.path, FakeResponse::text(200, shape.body, "application/octet-stream"));
        std::printf("%d\n", origin.port());
        std::fflush(stdout);
        return app.exec();
    }
    QProcess originProcess;
    originProcess.start(QCoreApplication::applicationFilePath(), {u"--serve"_qs});
    if (!originProcess.waitForReadyRead(120000)) {
        std::fprintf(stderr, "the origin did not start\n");
        return 1;
    }
    const QUrl originBase(u"http://127.0.0.1:"_qs + QString::fromLatin1(originProcess.readLine().trimmed()));
    const QList<Shape> shapes = ::shapes();
    HttpStreamProxyServer relay;

    double worst = 0;
    for (const Shape &shape : shapes) {
        QList<double> waits;
        QList<double> cpuHolds;
        for (int round = 0; round < rounds; ++round) {
            const QUrl remote = originBase.resolved(QUrl(shape.path));
            const QUrl local = shape.path.endsWith(u".mpd") ? await(relay.registerManifest(remote, {{u"X-Emby-Token"_qs, u"t"_qs}}))
                                                            : await(relay.registerStream(remote, {{u"X-Emby-Token"_qs, u"t"_qs}}, {}));
            QProcess curl;
            curl.start(u"curl"_qs, {u"-s"_qs, u"-o"_qs, u"/dev/null"_qs, u"-w"_qs, u"%{size_download}"_qs, local.toString()});
            curl.waitForStarted();
            QElapsedTimer sinceTurn;
            double longest = 0;
            double longestCpu = 0;
            double cpuAtTurn = threadCpuMs();
            QTimer turn;
            QObject::connect(&turn, &QTimer::timeout, &turn, [&] {
                longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
                sinceTurn.restart();
                const double cpu = threadCpuMs();
                longestCpu = std::max(longestCpu, cpu - cpuAtTurn);
                cpuAtTurn = cpu;
            });
            sinceTurn.start();
            turn.start(0);
            while (curl.state() != QProcess::NotRunning)
                app.processEvents(QEventLoop::WaitForMoreEvents);
            waits << longest;
            cpuHolds << longestCpu;
            if (round == 0)
                std::printf("%s: %lld bytes in, %s bytes out\n", shape.name, qlonglong(shape.body.size()),
                            curl.readAllStandardOutput().constData());
        }
        std::sort(waits.begin(), waits.end());
        std::sort(cpuHolds.begin(), cpuHolds.end());
        std::printf("  longest loop wait ms: wall median %.2f, worst %.2f; loop thread CPU median %.2f, worst %.2f\n",
                    waits[waits.size() / 2], waits.last(), cpuHolds[cpuHolds.size() / 2], cpuHolds.last());
        worst = std::max(worst, cpuHolds.last());
    }
    originProcess.kill();
    originProcess.waitForFinished();
    std::printf("longest_loop_hold_cpu_ms: %.2f (target <= 16)\n", worst);
    return 0;
}
