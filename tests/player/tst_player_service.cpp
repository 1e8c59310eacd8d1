/*
 * Exercises the player stack end to end and piece by piece, with real libmpv instances playing
 * generated clips from disk or from a local fake HTTP server. The pure helpers, such as source
 * choice, option building, log masking and rate formatting, are checked as tables of input and
 * expected output. The playback tests start a service or a player, wait for an asynchronous state
 * with a timeout, then read libmpv properties back to see what took effect. Environment variables
 * and the cache folder are process-wide state, so tests that touch them use scope guards or
 * temporary app folders.
 */
#include "await.h"
#include "fake_http_server.h"
#include "media_route.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "player/mpv_reaper.h"
#include "player/format_bytes_per_second.h"
#include "player/log_masking.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_init_options.h"
#include "player/player_option_list.h"
#include "player/player_service.h"
#include "player/player_source.h"
#include "player/stream_cache.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;

// Lets PlayerInitOptions travel through a QVariant, which addColumn and QFETCH need for the option
// table. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tavimo::PlayerInitOptions)

namespace {

// Shared by the service tests, which check playback through position and properties and so need
// neither a picture nor sound.
constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};

// Hardware decoding is pinned off so that results do not depend on the machine's GPU; the clip
// test relies on this when it expects "no" from the controller.
PlayerInitOptions localOptions(const QString &path)
{
    PlayerInitOptions o;
    o.filePath = path;
    o.hardwareDecoding = false;
    o.allowBadCertificates = false;
    return o;
}

// Leaves the cache size and back ratio at their defaults, which the header test later reads back
// from libmpv as byte counts.
PlayerInitOptions networkOptions(const QUrl &url)
{
    PlayerInitOptions o;
    o.url = url.toString();
    o.hardwareDecoding = false;
    o.allowBadCertificates = false;
    return o;
}

// Runs the task to its end and turns a thrown std::exception into its message. An empty result
// means success, so callers test for emptiness or compare the text; an exception of another type
// passes through and fails the test.
QString failureOf(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Needs a live player, since service.player() is dereferenced unchecked: call it after a
// successful initialize and before dispose. An unreadable property gives a marker text, so a
// comparison fails with a visible reason rather than matching an empty value.
QString propertyOf(PlayerService &service, const char *name)
{
    return service.player()->propertyString(QString::fromLatin1(name)).value_or(u"<unreadable>"_qs);
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row of its
// matching _data slot. A failed QVERIFY or QCOMPARE returns from the function at once, so clean-up
// that must happen anyway belongs in destructors or scope guards.
class TestPlayerService : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so libmpv's one-time set-up is done before any player is
    // created.
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    // An https address typed as a path moves to the url side with its surrounding spaces trimmed,
    // and the path comes back empty. An ftp address is not treated as a url. When both are given,
    // both are kept.
    void chooseSource_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedUrl");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("https url given as path") << " https://media.example/v.mkv " << "" << "https://media.example/v.mkv" << "";
        QTest::newRow("ftp url stays a path") << "ftp://media.example/v.mkv" << "" << "" << "ftp://media.example/v.mkv";
        QTest::newRow("local path") << "/srv/v.mkv" << "" << "" << "/srv/v.mkv";
        QTest::newRow("url wins over path") << "/srv/v.mkv" << "http://h/v" << "http://h/v" << "/srv/v.mkv";
    }
    void chooseSource()
    {
        QFETCH(QString, path);
        QFETCH(QString, url);
        // An empty cell stands for "no url given" and is passed as nullopt, so the table cannot
        // express a url that is present but empty.
        const PlayerSource s = PlayerSource::choose(path, url.isEmpty() ? std::nullopt : std::optional(url));
        QTEST(s.url, "expectedUrl");
        QTEST(s.path, "expectedPath");
    }

    // Expected sizes are in bytes. The base row gives 500 * 1048576 = 524288000 for the forward
    // limit, and 0.15 of that, 78643200, for the back buffer. Each later row copies an earlier set
    // of options and changes a few fields, so an edit to base shifts the other rows too.
    void optionList_data()
    {
        QTest::addColumn<PlayerInitOptions>("init");
        QTest::addColumn<bool>("network");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("backBytes");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        PlayerInitOptions base;
        base.cacheSizeMb = 500;
        base.backRatio = 0.15;
        base.allowBadCertificates = false;
        QTest::newRow("network 500 MiB at 0.15")
            << base << true << qint64(524288000) << qint64(78643200)
            << QStringList{u"tls-verify=yes"_qs, u"cache-on-disk=no"_qs, u"demuxer-max-bytes=524288000"_qs,
                           u"demuxer-max-back-bytes=78643200"_qs}
            << QStringList{u"target-colorspace-hint=yes"_qs, u"gpu-context=d3d11"_qs};

        // With a known stream size both limits equal that size, and the 500 MiB setting and the
        // 0.15 ratio no longer count. Three billion does not fit a signed 32-bit integer, so this
        // row also catches a narrowing conversion.
        PlayerInitOptions sized = base;
        sized.unlimitedStreamCache = true;
        sized.streamSizeBytes = 3000000000;
        QTest::newRow("unlimited cache with a size")
            << sized << true << qint64(3000000000) << qint64(3000000000)
            << QStringList{u"cache-on-disk=yes"_qs, u"cache-dir=/cache"_qs, u"demuxer-max-bytes=3000000000"_qs,
                           u"demuxer-max-back-bytes=3000000000"_qs}
            << QStringList{u"cache-on-disk=no"_qs};

        // Without a size there is nothing to match, so both limits fall back to 32 GiB: 32 *
        // 1073741824 = 34359738368.
        PlayerInitOptions unsized = base;
        unsized.unlimitedStreamCache = true;
        QTest::newRow("unlimited cache without a size")
            << unsized << true << qint64(34359738368) << qint64(34359738368)
            << QStringList{u"demuxer-max-bytes=34359738368"_qs} << QStringList{};

        // For a local file the unlimited flag has no effect and the sizes are computed from 500
        // MiB as usual. The back buffer option is still passed to libmpv, while the forward limit,
        // the disk cache switch and the proxy are left out of the list.
        PlayerInitOptions localUnlimited = unsized;
        localUnlimited.httpProxy = u"http://127.0.0.1:8080"_qs;
        QTest::newRow("local file ignores cache and proxy")
            << localUnlimited << false << qint64(524288000) << qint64(78643200)
            << QStringList{u"demuxer-max-back-bytes=78643200"_qs}
            << QStringList{u"cache-on-disk=yes"_qs, u"cache-on-disk=no"_qs, u"demuxer-max-bytes=524288000"_qs,
                           u"http-proxy=http://127.0.0.1:8080"_qs};

        // 100 MiB is raised to the 200 MiB floor. A ratio of 0.0 is accepted as it is and gives a
        // back buffer of zero bytes.
        PlayerInitOptions small = base;
        small.cacheSizeMb = 100;
        small.backRatio = 0.0;
        QTest::newRow("cache below 200 MiB") << small << true << qint64(200) * 1048576 << qint64(0) << QStringList{}
                                             << QStringList{};
        // Both inputs are clamped: 4096 MiB becomes 2048 and 0.9 becomes 0.3. The product is 614.4
        // MiB, and the expected 614 shows that the back buffer is cut to whole MiB.
        PlayerInitOptions big = base;
        big.cacheSizeMb = 4096;
        big.backRatio = 0.9;
        QTest::newRow("cache above 2048 MiB, ratio above 0.3")
            << big << true << qint64(2048) * 1048576 << qint64(614) * 1048576 << QStringList{} << QStringList{};

        // The spaces around the proxy address must be gone in the option, and allowing bad
        // certificates must replace tls-verify=yes rather than add a second, conflicting entry.
        PlayerInitOptions proxied = base;
        proxied.httpProxy = u"  http://127.0.0.1:3128 "_qs;
        proxied.allowBadCertificates = true;
        QTest::newRow("proxy and bad certificates") << proxied << true << qint64(524288000) << qint64(78643200)
                                                    << QStringList{u"http-proxy=http://127.0.0.1:3128"_qs, u"tls-verify=no"_qs}
                                                    << QStringList{u"tls-verify=yes"_qs};

        PlayerInitOptions hdr = base;
        hdr.hdrMode = true;
        QTest::newRow("hdr mode") << hdr << true << qint64(524288000) << qint64(78643200)
                                  << QStringList{u"target-colorspace-hint=yes"_qs, u"tone-mapping=bt.2390"_qs,
                                                 u"hdr-compute-peak=yes"_qs}
                                  << QStringList{};
        // Dolby Vision mode shares the colour space hint with HDR mode but must not bring in the
        // HDR tone mapping curve.
        PlayerInitOptions dv = base;
        dv.dolbyVisionMode = true;
        QTest::newRow("dolby vision mode") << dv << true << qint64(524288000) << qint64(78643200)
                                           << QStringList{u"target-colorspace-hint=yes"_qs}
                                           << QStringList{u"tone-mapping=bt.2390"_qs};
    }
    void optionList()
    {
        QFETCH(PlayerInitOptions, init);
        QFETCH(bool, network);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // The aggregate takes the url first and the path second; exactly one of them is filled,
        // and that is what marks the source as network or local.
        const PlayerSource source = network ? PlayerSource{u"http://h/v.mkv"_qs, {}} : PlayerSource{{}, u"/v.mkv"_qs};
        const PlayerOptionList list = PlayerOptionList::build(init, source, u"/cache"_qs);
        QTEST(list.maxBytes, "maxBytes");
        QTEST(list.backBytes, "backBytes");
        for (const QString &o : present)
            QVERIFY2(list.options.contains(o), qPrintable(o + u" missing from " + list.options.join(u' ')));
        for (const QString &o : absent)
            QVERIFY2(!list.options.contains(o), qPrintable(o));
        // The order of the first options is fixed.
        QVERIFY(list.options.at(0).startsWith(u"tls-verify="));
        QCOMPARE(list.options.at(1), u"embeddedfonts=yes"_qs);
    }

    void socksProxyIsRefused()
    {
        // libmpv speaks only to HTTP proxies; a SOCKS proxy would receive HTTP requests.
        auto service = getPlayerService(headless);
        PlayerInitOptions options = networkOptions(QUrl(u"http://127.0.0.1:9/v.mkv"_qs));
        options.httpProxy = u"socks5://127.0.0.1:1080"_qs;
        const QString failure = failureOf(service->initialize(options));
        // Checking for the word SOCKS separates a refusal of the proxy from an ordinary connection
        // failure, which would also make initialize throw.
        QVERIFY2(failure.contains(u"SOCKS"), qPrintable(failure));
        QVERIFY(!service->player());
    }

    // Takes one service through its whole life: load, play, pause, seek, resume, a failed file,
    // and dispose. The steps build on each other, so their order matters.
    void localClipPlaysSeeksAndDisposes()
    {
        const QString clip = tavimo::test::makeTestClip({.seconds = 6});
        auto service = getPlayerService(headless);
        QVERIFY(!service->player());
        await(service->initialize(localOptions(clip)));
        QVERIFY(service->player());
        QVERIFY(service->controller());
        QVERIFY(!service->isExternalPlayback());
        QCOMPARE(service->controller()->hardwareDecoding(), u"no"_qs);

        // Playback starts asynchronously. Waiting for the position to pass 300 ms ensures that the
        // duration and the playing state are read from a running file.
        QTRY_VERIFY_WITH_TIMEOUT(service->position() > 300ms, 20000);
        QVERIFY(service->isPlaying());
        // Durations count microseconds, so a six second clip is 6'000'000, with 0.2 s of slack for
        // container rounding.
        QVERIFY(std::abs(service->duration().count() - 6'000'000) < 200'000);
        // This libmpv predates some properties; they are skipped, not fatal.
        QVERIFY(service->player()->skippedNames().contains(u"subs-fallback"_qs));

        await(service->pause());
        QTRY_VERIFY_WITH_TIMEOUT(!service->isPlaying(), 30000);
        // The seek is made while paused, so the position stays near 4 s and the 0.1 s tolerance
        // holds however late the check runs.
        await(service->seek(4s, true));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(service->position().count() - 4'000'000) < 100'000, 10000);
        // Awaiting a flushing seek must leave the back buffer limit at its configured value, so
        // libmpv's own property is compared with what the service reports.
        QCOMPARE(propertyOf(*service, "demuxer-max-back-bytes"), QString::number(*service->backBufferBytes()));
        await(service->play());
        QTRY_VERIFY_WITH_TIMEOUT(service->isPlaying(), 30000);

        // A flushing seek libmpv refuses (the file failed to load) still brings the back buffer
        // back; otherwise every later file would play without one.
        QTemporaryDir junkDir;
        const QString junk = junkDir.filePath(u"junk.mkv"_qs);
        {
            // The inner block closes the file, and so flushes its 4096 meaningless bytes, before
            // libmpv is told to load it.
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        // The command goes straight to the player, past the service. A result of 0 means libmpv
        // accepted the command, not that the file loaded; the failure arrives later, so the next
        // line waits for the player to become idle.
        QCOMPARE(service->player()->command({u"loadfile"_qs, junk}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(propertyOf(*service, "idle-active"), u"yes"_qs, 10000);
        QVERIFY(!failureOf(service->seek(1s, true)).isEmpty());
        QCOMPARE(propertyOf(*service, "demuxer-max-back-bytes"), QString::number(*service->backBufferBytes()));

        await(service->dispose());
        QVERIFY(!service->player());
        QCOMPARE(service->position(), 0us);
        QCOMPARE(service->duration(), 0us);
        QVERIFY(!service->isPlaying());
        QVERIFY(!service->backBufferBytes());
        // A second dispose and a seek without a player must both finish quietly; await would
        // rethrow an exception and fail the test.
        await(service->dispose());
        await(service->seek(1s, true));
    }

    void initializeAgainReplacesThePlayer()
    {
        const QString clip = tavimo::test::makeTestClip({.seconds = 3});
        PlayerService service(headless);
        await(service.initialize(localOptions(clip)));
        // QPointer turns null when the object is destroyed, so it can show that the first player
        // is gone without touching freed memory.
        QPointer<MpvPlayer> first = service.player();
        PlayerInitOptions again = localOptions(clip);
        // Changing one option between the two calls proves that the second player was built from
        // the new options rather than the old ones.
        again.hardwareDecoding = true;
        await(service.initialize(again));
        QVERIFY(!first);
        // The replaced player's teardown thread is joined once it is done, not kept until exit.
        QTRY_COMPARE_WITH_TIMEOUT(MpvReaper::unjoinedCount(), 0, 20000);
        QCOMPARE(service.controller()->hardwareDecoding(), u"auto-safe"_qs);
        QCOMPARE(propertyOf(service, "hwdec"), u"auto-safe"_qs);
    }

    // Listing the audio devices probes every sound system on libmpv's core thread; the list is
    // read once the opened file has shown its first picture, and kept from then on.
    void audioDevicesAreListedOnceTheFileStarted()
    {
        const QString clip = tavimo::test::makeTestClip({.seconds = 3});
        // Set before the controller is created so that it renders in software. The guard removes
        // the variable even when a failed check leaves the function early, so later tests do not
        // inherit it.
        qputenv("TAVIMO_VIDEO_RENDER", "software");
        const auto unforce = qScopeGuard([] { qunsetenv("TAVIMO_VIDEO_RENDER"); });
        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        MpvPlayer player({}, settings);
        MpvVideoController video(&player, u"no"_qs, true);
        video.attach();
        QVERIFY(video.rendersInSoftware());
        // Records, at each change of the device list, whether the file had started by then. The
        // connection is made before open so that an early listing is caught as a false entry.
        QList<bool> startedAtEachList;
        connect(&player, &MpvPlayer::audioDevicesChanged, &player, [&] { startedAtEachList << player.hasStarted(); });

        await(player.open(clip, {}, true));
        QTRY_VERIFY_WITH_TIMEOUT(!player.audioDevices().isEmpty(), 20000);
        QVERIFY(!startedAtEachList.contains(false));
        QVERIFY(video.renderedFrames() > 0);
        QStringList names;
        for (const QVariant &device : player.audioDevices())
            names << device.toMap().value(u"name"_qs).toString();
        QVERIFY2(names.contains(u"auto"_qs), qPrintable(names.join(u", ")));
        player.dispose();
    }

    // The two rows fail at different stages: the first has neither path nor url, the second
    // reaches libmpv and fails while loading.
    void openFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("no source") << "" << "No media source provided";
        QTest::newRow("missing file") << "/nonexistent/clip.mkv" << "Failed to open media: loading failed";
    }
    void openFailures()
    {
        QFETCH(QString, path);
        PlayerService service(headless);
        PlayerInitOptions o = localOptions(path);
        QTEST(failureOf(service.initialize(o)), "message");
        // A failed initialize must not leave a half-built player or controller behind.
        QVERIFY(!service.player());
        QVERIFY(!service.controller());
    }

    void networkStreamGetsHeadersAndBufferSizes()
    {
        tavimo::test::FakeHttpServer server;
        tavimo::test::serveMedia(server, u"/Videos/1/stream.mkv"_qs,
                                 tavimo::test::readFileBytes(tavimo::test::makeTestClip({.seconds = 4})));
        PlayerInitOptions o = networkOptions(server.url(u"/Videos/1/stream.mkv"_qs));
        // The comma in "a, b" matters because libmpv takes header fields as a comma-separated
        // list; unescaped, the value would be split into two headers.
        o.httpHeaders = PlayerHeaders{{u"X-Emby-Token"_qs, u"tok-123"_qs}, {u"X-Trace"_qs, u"a, b"_qs}};
        PlayerService service(headless);
        await(service.initialize(o));

        const auto requests = server.requestsTo(u"/Videos/1/stream.mkv"_qs);
        QVERIFY(!requests.isEmpty());
        // One playback may cause several requests, for example range requests, and each of them
        // must carry the headers.
        for (const auto &r : requests) {
            QCOMPARE(r.header("X-Emby-Token"), QByteArray("tok-123"));
            QCOMPARE(r.header("X-Trace"), QByteArray("a, b"));
        }
        QCOMPARE(propertyOf(service, "demuxer-max-bytes"), u"524288000"_qs);
        QCOMPARE(propertyOf(service, "demuxer-max-back-bytes"), u"78643200"_qs);
        QCOMPARE(propertyOf(service, "cache-on-disk"), u"no"_qs);
        QCOMPARE(propertyOf(service, "tls-verify"), u"yes"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 200ms, 20000);
        const std::optional<double> rate = await(service.queryNetworkInputRateBytesPerSecond());
        QVERIFY(rate.has_value());
        // Zero is a valid rate, since a clip this short may be fully downloaded by the time the
        // rate is asked for.
        QVERIFY(*rate >= 0);
    }

    // Values that are not positive, not numeric or above 600 seconds fall back to the default of
    // 5. A null QByteArray means the variable is absent, not empty.
    void networkTimeoutOverride_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << QByteArray() << u"5"_qs;
        QTest::newRow("whole seconds") << QByteArray("30") << u"30"_qs;
        QTest::newRow("zero") << QByteArray("0") << u"5"_qs;
        QTest::newRow("negative") << QByteArray("-4") << u"5"_qs;
        QTest::newRow("not a number") << QByteArray("soon") << u"5"_qs;
        QTest::newRow("past ten minutes") << QByteArray("601") << u"5"_qs;
    }

    void networkTimeoutOverride()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, expected);
        // qgetenv returns a null array for an unset variable and a non-null one for an empty
        // value, so the guard can restore either state exactly.
        const QByteArray saved = qgetenv("TAVIMO_PLAYER_NETWORK_TIMEOUT");
        const auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("TAVIMO_PLAYER_NETWORK_TIMEOUT");
            else
                qputenv("TAVIMO_PLAYER_NETWORK_TIMEOUT", saved);
        });
        if (environment.isNull())
            qunsetenv("TAVIMO_PLAYER_NETWORK_TIMEOUT");
        else
            qputenv("TAVIMO_PLAYER_NETWORK_TIMEOUT", environment);

        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        // Created after the environment is prepared, because the timeout must already be in force
        // when the constructor returns.
        MpvPlayer player({}, settings);
        // Compared as numbers because libmpv may print the value with decimals. An unreadable
        // property becomes 0, which matches no row.
        QCOMPARE(player.propertyString(u"network-timeout"_qs).value_or(QString()).toDouble(), expected.toDouble());
    }

    void unlimitedCacheUsesTheStreamCacheFolder()
    {
        tavimo::test::TempAppDirs dirs;
        tavimo::test::FakeHttpServer server;
        tavimo::test::serveMedia(server, u"/v.mkv"_qs, tavimo::test::readFileBytes(tavimo::test::makeTestClip({.seconds = 3})));
        PlayerInitOptions o = networkOptions(server.url(u"/v.mkv"_qs));
        o.unlimitedStreamCache = true;
        // Far larger than the clip really is, so the back buffer check below shows that the
        // declared size is used, not the served length.
        o.streamSizeBytes = 3000000000;
        PlayerService service(headless);
        await(service.initialize(o));
        QVERIFY(QDir(StreamCache::directory()).exists());
        QVERIFY(StreamCache::directory().startsWith(dirs.cacheHome()));
        QCOMPARE(propertyOf(service, "cache-dir"), StreamCache::directory());
        QCOMPARE(propertyOf(service, "demuxer-max-back-bytes"), u"3000000000"_qs);
    }

    void certificatesAreVerifiedUnlessAllowed()
    {
        tavimo::test::FakeHttpServer server(true);
        tavimo::test::serveMedia(server, u"/v.mkv"_qs, tavimo::test::readFileBytes(tavimo::test::makeTestClip({.seconds = 3})));
        PlayerService service(headless);
        // The same options and service are used for both attempts, so the changed flag alone
        // explains the different outcome, and a service must be usable again after a failed
        // initialize.
        PlayerInitOptions o = networkOptions(server.url(u"/v.mkv"_qs));
        QVERIFY(failureOf(service.initialize(o)).startsWith(u"Failed to open media"));
        QVERIFY(!service.player());

        o.allowBadCertificates = true;
        await(service.initialize(o));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 200ms, 20000);
    }

    // A playlist from a server must not make the player read local files.
    void networkPlaylistCannotReachLocalFiles()
    {
        tavimo::test::TempAppDirs dirs;
        const QString segment = tavimo::test::makeTestClip({.seconds = 2, .container = u"ts"_qs});
        const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://"
            + segment.toUtf8() + "\n#EXT-X-ENDLIST\n";
        tavimo::test::FakeHttpServer server;
        server.on("GET", u"/live.m3u8"_qs,
                  tavimo::test::FakeResponse::text(200, playlist, "application/vnd.apple.mpegurl"));
        PlayerService service(headless);
        QVERIFY(failureOf(service.initialize(networkOptions(server.url(u"/live.m3u8"_qs)))).startsWith(u"Failed to open media"));

        // The user's own playlist on disk keeps file access.
        const QString local = dirs.root() + u"/local.m3u8";
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(playlist);
        f.close();
        // Opening the identical playlist from disk also proves that the playlist and its segment
        // are playable, so the failure above comes from where the playlist was loaded.
        await(service.initialize(localOptions(local)));
        QTRY_VERIFY_WITH_TIMEOUT(service.position() > 200ms, 20000);
    }

    void playerErrorsAreMaskedInTheLog()
    {
        tavimo::test::FakeHttpServer server;
        server.on("GET", u"/missing.mkv"_qs, tavimo::test::FakeResponse::text(404, "gone"));
        const QString secret = u"S3cretTokenValue0123456789"_qs;
        PlayerService service(headless);
        QStringList errors;
        connect(&service, &PlayerService::playerError, this, [&](const QString &t) { errors << t; });
        const QUrl url = server.url(u"/missing.mkv?api_key="_qs + secret);
        QVERIFY(!failureOf(service.initialize(networkOptions(url))).isEmpty());
        // The error signal may arrive after initialize has thrown, so the test waits for it before
        // looking at the log and the collected texts.
        QTRY_VERIFY(!errors.isEmpty());
        for (const auto &entry : AppDiagnosticsLogger::instance().snapshot()) {
            QVERIFY2(!entry.toTextLine().contains(secret), qPrintable(entry.toTextLine()));
        }
        QVERIFY(!errors.join(u'\n').contains(secret));
    }

    // Each row pairs a text with the part that must vanish. In the row with two @ signs the
    // credentials run to the last one; stopping at the first would leave "ss@" visible. The
    // encoded row spells the underscore of api_key as %5F, and the row with a space has its token
    // after the point where a simple address match would end.
    void maskLogText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::newRow("url query") << "Failed to open http://h:8096/v.mkv?api_key=abcdefghijklmnopqrstu." << "abcdefghijklmnopqrstu";
        QTest::newRow("token header") << "header X-Emby-Token: 0123456789abcdef rejected" << "0123456789abcdef";
        QTest::newRow("authorization") << "Authorization: MediaBrowser Client=\"x\" Token=\"zzsecretzz\"" << "zzsecretzz";
        QTest::newRow("password parameter") << "login password=hunter2 failed" << "hunter2";
        QTest::newRow("url in a sentence, brackets") << "cannot open (https://admin:hunter2@h/v.mkv)." << "hunter2";
        QTest::newRow("url with a space") << "Failed: http://h/a b.mkv?token=abcdefghijklmnop" << "abcdefghijklmnop";
        QTest::newRow("address without scheme") << "nas.lan:8096/v.mkv?api_key=abcdefghijkl failed" << "abcdefghijkl";
        QTest::newRow("json answer") << R"(server said {"AccessToken":"tok-secret-1"})" << "tok-secret-1";
        QTest::newRow("session path parameter") << "GET http://h/v;jsessionid=SESSIONVALUE1 failed" << "SESSIONVALUE1";
        QTest::newRow("password holding @") << "Failed to open https://user:p@ss@host/x" << "ss@";
        QTest::newRow("sig in free text") << "segment 3 sig=0a1b2c3d4e refused" << "0a1b2c3d4e";
        QTest::newRow("encoded key name") << "options: api%5Fkey=abcdef123 set" << "abcdef123";
        QTest::newRow("json-escaped address") << R"(answer {"u":"http:\/\/user:pw123@host\/x"})" << "pw123";
    }
    void maskLogText()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        const QString masked = tavimo::maskLogText(text);
        // Only the absence of the secret is checked, so the wording of the mask can change without
        // touching the table.
        QVERIFY2(!masked.contains(secret), qPrintable(masked));
    }

    void streamCacheClear()
    {
        tavimo::test::TempAppDirs dirs;
        // Clearing a cache that does not exist must succeed and must not create the folder.
        await(StreamCache::clear());
        QVERIFY(!QDir(StreamCache::directory()).exists());
        const QString dir = await(StreamCache::ensureDirectory());
        QCOMPARE(dir, StreamCache::directory());
        QDir(dir).mkpath(u"nested"_qs);
        QFile f(dir + u"/nested/chunk.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
        f.close();
        await(StreamCache::clear());
        // Clearing empties the folder, nested folders included, but keeps the folder itself.
        // Hidden entries are part of the check, as they would otherwise be overlooked.
        QVERIFY(QDir(dir).exists());
        QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(dir.startsWith(dirs.cacheHome()));
        QVERIFY(!dir.startsWith(dirs.tmp()));
    }

    void streamCacheLinkIsNeitherUsedNorCleared()
    {
        tavimo::test::TempAppDirs dirs;
        // Someone made the cache folder a link to files of their choosing.
        const QString victim = dirs.root() + u"/victim";
        QVERIFY(QDir().mkpath(victim));
        QFile keep(victim + u"/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("mine");
        keep.close();
        // Creates just the parent, leaving the last path component free for the link.
        QVERIFY(QDir().mkpath(QFileInfo(StreamCache::directory()).path()));
        QVERIFY(QFile::link(victim, StreamCache::directory()));

        await(StreamCache::clear());
        QVERIFY(QFile::exists(victim + u"/keep.txt"));
        // An empty string is how ensureDirectory reports that no usable folder exists; callers
        // must check for it before using the path.
        QCOMPARE(await(StreamCache::ensureDirectory()), QString());
        QVERIFY(QFileInfo(StreamCache::directory()).isSymLink());

        // A link higher up counts the same.
        QVERIFY(QFile::remove(StreamCache::directory()));
        const QString parent = QFileInfo(StreamCache::directory()).path();
        // The parent is removed whole so that a link can take its place; creating a link fails
        // where something already exists.
        QVERIFY(QDir(parent).removeRecursively());
        QVERIFY(QFile::link(victim, parent));
        QCOMPARE(await(StreamCache::ensureDirectory()), QString());
    }

    // Negative, NaN and infinite rates have no meaningful text and become a dash. The unit is
    // chosen before rounding: 1023.6 is below 1024, so it stays in bytes and prints as "1024 B/s"
    // rather than "1.0 KB/s". Larger units divide by powers of 1024 and keep one decimal, as in
    // 1536 / 1024 = 1.5.
    void formatRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << -1.0 << "—";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "—";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "—";
        QTest::newRow("zero") << 0.0 << "0 B/s";
        QTest::newRow("rounds up to 1024 B/s") << 1023.6 << "1024 B/s";
        QTest::newRow("kilobytes") << 1536.0 << "1.5 KB/s";
        QTest::newRow("one megabyte") << 1048576.0 << "1.0 MB/s";
        QTest::newRow("one gigabyte") << 1073741824.0 << "1.0 GB/s";
    }
    void formatRate()
    {
        QFETCH(double, rate);
        QTEST(formatBytesPerSecond(rate), "text");
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPlayerService)
#include "tst_player_service.moc"
