// Play to picture of a three-hour film written as a DASH SegmentList manifest (12
// representations of 5,400 two-second segments, 2.9 MB), against the same film as a file, both
// through the network playback page in a shown window, as the play action opens it. The server
// wants its token in a header, so the manifest goes through the relay. A child process serves
// an Emby-shaped server with real segments cut by ffmpeg (each segment address names one of
// them in turn). Runs alternate after a warm-up of each, with a bare libmpv client opening the
// manifest and the file directly between them. Also printed: how often an open fetched the
// manifest, the interface loop's longest wait per open and while the relay fetched and rewrote
// the manifest for the player, and the app's own time for the manifest beyond what the player
// alone needs more for it than for the file. Run it under Xvfb. Last line: manifest / file
// through the page, medians (target <= 1.3).
#include "../bare_mpv_open.h"
#include "../bench_stats.h"
#include "dash_film_manifest.h"
#include "fake_http_server.h"
#include "playback_page_bench.h"
#include "player/media_route.h"

#include "app/pages/network_playback/play_network_page.h"
#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

using namespace tavimo;
using namespace tavimo::test;

namespace {

constexpr int runs = 15;
const QString dashItem = u"film-dash"_qs;
const QString fileItem = u"film-file"_qs;
const QString token = u"bench-token"_qs;
const QString user = u"u1"_qs;

void ffmpeg(const QStringList &args)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(u"ffmpeg"_qs, QStringList{u"-hide_banner"_qs, u"-loglevel"_qs, u"error"_qs, u"-y"_qs} + args);
    if (!run.waitForFinished(600000) || run.exitCode() != 0)
        qFatal("ffmpeg failed: %s", run.readAll().constData());
}

// The film as a file and as DASH segments cut from the same bytes: 2-second key frame spacing,
// so each segment starts on one.
void makeFilm(const QString &dir)
{
    ffmpeg({u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"testsrc2=size=1280x720:rate=30:duration=12"_qs, u"-f"_qs, u"lavfi"_qs,
            u"-i"_qs, u"sine=frequency=440:sample_rate=48000:duration=12"_qs, u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs,
            u"veryfast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, u"-g"_qs, u"60"_qs, u"-keyint_min"_qs, u"60"_qs,
            u"-sc_threshold"_qs, u"0"_qs, u"-c:a"_qs, u"aac"_qs, u"-shortest"_qs, dir + u"/film.mkv"_qs});
    QDir(dir).mkpath(u"dash"_qs);
    ffmpeg({u"-i"_qs, dir + u"/film.mkv"_qs, u"-map"_qs, u"0:v"_qs, u"-map"_qs, u"0:a"_qs, u"-c"_qs, u"copy"_qs, u"-f"_qs,
            u"dash"_qs, u"-seg_duration"_qs, u"2"_qs, u"-use_template"_qs, u"0"_qs, u"-use_timeline"_qs, u"0"_qs,
            u"-init_seg_name"_qs, u"init-$RepresentationID$.m4s"_qs, u"-media_seg_name"_qs,
            u"chunk-$RepresentationID$-$Number%05d$.m4s"_qs, dir + u"/dash/cut.mpd"_qs});
}

FakeResponse json(const QJsonObject &object)
{
    return FakeResponse::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The child's part: an Emby-shaped server of the two items, the manifest and its segments.
int serveFilm(int argc, char **argv)
{
    if (!endWithParent())
        return 1;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    makeFilm(dir.path());
    const QByteArray film = readFileBytes(dir.path() + u"/film.mkv");
    // [0] video, [1] audio: the init segment, then the media segments in order.
    QList<QByteArray> cut[2];
    for (int kind = 0; kind < 2; ++kind) {
        cut[kind] << readFileBytes(dir.path() + u"/dash/init-" + QString::number(kind) + u".m4s");
        for (int n = 1; QFile::exists(dir.path() + u"/dash/chunk-%1-%2.m4s"_qs.arg(kind).arg(n, 5, 10, QChar(u'0'))); ++n)
            cut[kind] << readFileBytes(dir.path() + u"/dash/chunk-%1-%2.m4s"_qs.arg(kind).arg(n, 5, 10, QChar(u'0')));
        if (cut[kind].size() < 2)
            qFatal("ffmpeg cut no segments");
    }
    const QByteArray manifest = dashFilmManifest();

    FakeHttpServer server;
    int manifestGets = 0;
    int manifestHeads = 0;
    server.onHandler("*", u"/emby/*"_qs, [&](const RecordedRequest &r) {
        const QStringList parts = r.path.split(u'/', Qt::SkipEmptyParts);
        if (r.path.endsWith(u"/PlaybackInfo")) {
            const QString id = parts.value(parts.size() - 2);
            QJsonObject source{{u"Id"_qs, QString(u"ms-"_qs + id)}, {u"Name"_qs, u"Film"_qs}};
            if (id == dashItem) {
                source.insert(u"Container"_qs, u"mpd"_qs);
                source.insert(u"DirectStreamUrl"_qs, u"/film/film.mpd"_qs);
                source.insert(u"Path"_qs, u"/srv/film/film.mpd"_qs);
            } else {
                source.insert(u"Container"_qs, u"mkv"_qs);
                source.insert(u"Size"_qs, film.size());
                source.insert(u"Path"_qs, u"/srv/film/film.mkv"_qs);
            }
            return json({{u"PlaySessionId"_qs, QString(u"ps-"_qs + id)}, {u"MediaSources"_qs, QJsonArray{source}}});
        }
        if (r.path.startsWith(u"/emby/Sessions/Playing"))
            return FakeResponse::text(204, "");
        if (r.path.endsWith(u"/UserData"))
            return json(QJsonObject());
        if (parts.size() == 5 && parts[1] == u"Users" && parts[3] == u"Items")
            return json({{u"Id"_qs, parts[4]},
                         {u"Name"_qs, u"Film"_qs},
                         {u"Type"_qs, u"Movie"_qs},
                         {u"RunTimeTicks"_qs, qint64(3) * 3600 * 10000000},
                         {u"UserData"_qs, QJsonObject{{u"PlaybackPositionTicks"_qs, 0}}}});
        return FakeResponse::text(404, "not found");
    });
    serveMedia(server, u"/emby/Videos/"_qs + fileItem + u"/stream"_qs, film);
    // "/film/<representation>/init.mp4" and "/film/<representation>/<n>.m4s": representations 0-5
    // are video, 6-11 audio, as the manifest's adaptation sets say.
    static const QRegularExpression segment(QStringLiteral("^/film/(\\d+)/(init\\.mp4|(\\d+)\\.m4s)$"));
    server.onHandler("*", u"/film/*"_qs, [&](const RecordedRequest &r) {
        const QRegularExpressionMatch m = segment.match(r.path);
        if (!m.hasMatch())
            return FakeResponse::text(404, "not found");
        const QList<QByteArray> &files = cut[m.captured(1).toInt() < 6 ? 0 : 1];
        const int at = m.captured(3).isEmpty() ? 0 : 1 + m.captured(3).toInt() % int(files.size() - 1);
        return FakeResponse{200, "OK", {{"Content-Type", "video/mp4"}}, files.at(at)};
    });
    server.onHandler("*", u"/film/film.mpd"_qs, [&](const RecordedRequest &r) {
        ++(r.method == "HEAD" ? manifestHeads : manifestGets);
        return FakeResponse{200, "OK", {{"Content-Type", "application/dash+xml"}}, manifest};
    });
    server.onHandler("GET", u"/counts"_qs, [&](const RecordedRequest &) {
        return FakeResponse::text(200, QByteArray::number(manifestGets) + ' ' + QByteArray::number(manifestHeads));
    });
    std::printf("%s %s %s srv\n", qPrintable(server.baseUrl().toString()), qPrintable(token), qPrintable(user));
    std::fflush(stdout);
    return app.exec();
}

// The manifest's GETs and HEADs at the server so far.
std::pair<int, int> manifestFetches(const QUrl &base)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(base.resolved(QUrl(u"/counts"_qs)))));
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QList<QByteArray> counts = reply->readAll().split(' ');
    return {counts.value(0).toInt(), counts.value(1).toInt()};
}

struct Open
{
    double ms = 0;
    double longestWaitMs = 0;
    double longestWaitWhileRelayingMs = 0;
};

// The play action on the item, timed to the page's first rendered frame; meanwhile a 1 ms timer
// notes the longest time the interface loop went without a turn. Then the page is left and its
// player torn down before the next open.
Open openToPicture(Navigator &navigator, AppState &state, const QString &item)
{
    // Every open asks the server afresh, as a new play session would.
    StreamRedirectResolver::clearCache();
    PlayNetworkPageArgs args;
    args.title = u"Film"_qs;
    args.itemId = item;
    QElapsedTimer timer;
    timer.start();
    PlayNetworkController::Options options;
    // This machine has no sound device: libmpv's null driver stands for a working one.
    options.outputs = PlayerOutputs{.renderVideo = true, .audio = true, .audioOutput = "null"};
    QCoro::Task<QVariant> playing = PlayNetworkPage::open(navigator, state, args, {}, options);
    QPointer<PlayNetworkPage> page = qobject_cast<PlayNetworkPage *>(navigator.top());
    if (!page)
        qFatal("the page was not pushed");
    Open open;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    const int fetchesBefore = HttpStreamProxyServer::instance().rewrittenFetchCount();
    QPointer<MpvPlayer> watched;
    bool loaded = false;
    bool relaying = false;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const double wait = sinceTurn.nsecsElapsed() / 1e6 - 1.0;
        open.longestWaitMs = std::max(open.longestWaitMs, wait);
        // Waits that began after the relay's fetch of the manifest did, until the player has read
        // it (its file loaded).
        if (relaying && !loaded)
            open.longestWaitWhileRelayingMs = std::max(open.longestWaitWhileRelayingMs, wait);
        relaying = HttpStreamProxyServer::instance().rewrittenFetchCount() > fetchesBefore;
        MpvPlayer *player = page ? page->controller().playerService().player() : nullptr;
        if (player && player != watched) {
            watched = player;
            QObject::connect(player, &MpvPlayer::fileLoaded, &tick, [&loaded] { loaded = true; });
        }
        sinceTurn.restart();
    });
    tick.start(1);
    auto frames = [&]() -> quint64 {
        const MpvVideoController *video = page && page->videoWidget() ? page->videoWidget()->controller() : nullptr;
        return video ? video->renderedFrames() : 0;
    };
    while (page && frames() < 1) {
        if (page->controller().error())
            qFatal("the page failed: %s", qPrintable(*page->controller().error()));
        if (timer.elapsed() > 30000)
            qFatal("no picture within 30 s");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    open.ms = timer.nsecsElapsed() / 1e6;
    tick.stop();
    if (!page || !navigator.maybePop())
        qFatal("the page could not be left");
    test::await(std::move(playing));
    MpvReaper::waitForAll();
    spin(300);
    return open;
}

} // namespace

int main(int argc, char **argv)
{
    if (isDemoServerChild(argc, argv))
        return serveFilm(argc, argv);
    AppBenchProcess process(argc, argv);
    PlaybackPageBench bench;
    if (!bench.start(process.dirs.path()))
        return 1;
    const QUrl base(bench.state->activeServerInfo()->baseUrl);
    spin(300);

    QList<double> dash;
    QList<double> file;
    QList<double> waits;
    QList<double> relayWaits;
    QList<double> fileWaits;
    QList<double> bareDash;
    QList<double> bareFile;
    int gets = 0;
    int heads = 0;
    const PlayerHeaders headers{{u"X-Emby-Token"_qs, token}};
    const QString manifestUrl = base.resolved(QUrl(u"/film/film.mpd"_qs)).toString();
    const QString fileUrl = base.resolved(QUrl(u"/emby/Videos/"_qs + fileItem + u"/stream"_qs)).toString();
    // Warm-up: libmpv, the codec tables, the loopback paths, the relay.
    openToPicture(bench.navigator, *bench.state, dashItem);
    openToPicture(bench.navigator, *bench.state, fileItem);
    for (int run = 0; run < runs; ++run) {
        const auto [getsBefore, headsBefore] = manifestFetches(base);
        const Open manifest = openToPicture(bench.navigator, *bench.state, dashItem);
        const auto [getsAfter, headsAfter] = manifestFetches(base);
        gets = std::max(gets, getsAfter - getsBefore);
        heads = std::max(heads, headsAfter - headsBefore);
        dash << manifest.ms;
        waits << manifest.longestWaitMs;
        relayWaits << manifest.longestWaitWhileRelayingMs;
        const Open plain = openToPicture(bench.navigator, *bench.state, fileItem);
        file << plain.ms;
        fileWaits << plain.longestWaitMs;
        bareDash << bareMpvFirstFrameMs(manifestUrl, headers);
        bareFile << bareMpvFirstFrameMs(fileUrl, headers);
        std::printf("run %d: manifest %.1f ms (loop wait %.1f ms), file %.1f ms (loop wait %.1f ms); bare client: "
                    "manifest %.1f ms, file %.1f ms\n",
                    run + 1, manifest.ms, manifest.longestWaitMs, plain.ms, plain.longestWaitMs, bareDash.last(),
                    bareFile.last());
        std::fflush(stdout);
    }

    const double a = percentile(dash, 50);
    const double b = percentile(file, 50);
    const double bareA = percentile(bareDash, 50);
    const double bareB = percentile(bareFile, 50);
    std::printf("bare libmpv client, median of %d: manifest %.1f ms, file %.1f ms (the player alone needs %.1f ms more "
                "for the manifest)\n",
                runs, bareA, bareB, bareA - bareB);
    std::printf("manifest fetched per open through the relay: %d GET, %d HEAD (at most)\n", gets, heads);
    std::printf("interface loop's longest wait per open, median and worst: manifest %.1f and %.1f ms, file %.1f and "
                "%.1f ms\n",
                percentile(waits, 50), percentile(waits, 100), percentile(fileWaits, 50), percentile(fileWaits, 100));
    std::printf("its longest wait from the relay's fetch of the manifest until the player had read it, median and worst: "
                "%.1f and %.1f ms (target <= 16)\n",
                percentile(relayWaits, 50), percentile(relayWaits, 100));
    std::printf("play to picture through the page, median of %d: manifest %.1f ms, file %.1f ms\n", runs, a, b);
    std::printf("the app's own time for the manifest beyond the player's: %.1f ms\n", (a - b) - (bareA - bareB));
    std::printf("ratio: %.3f (target <= 1.3)\n", a / b);
    return 0;
}
