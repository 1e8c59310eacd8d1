/*
 * Drives StreamPreloadService against fake HTTP servers and checks both its helpers and the
 * requests it really sends. The tests of source choice, byte counts, URLs, playlists and proxy
 * settings call static functions on literal input. The on-the-wire tests share one path: a Server
 * answers PlaybackInfo for an item, handlers are put on the media paths, preloadFirst3Seconds is
 * awaited, and the recorded requests are checked. Handlers have to be registered before the
 * preload starts. Each of these tests makes its own service, since done keys and the disabled
 * state live in it.
 */
#include "await.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "two_origins.h"

#include "core/errors.h"
#include "player/preload/hls_playlist.h"
#include "player/preload/stream_preload_service.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;
using tavimo::test::RecordedRequest;

// Lets addColumn and QFETCH store this type in a QVariant. The macro specialises a Qt template, so
// it has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(tavimo::VideoVersionPreference)

namespace {

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonArray arr(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// Answers every ranged GET with 206 and a little data, as a media server would.
FakeResponse rangedAnswer(const RecordedRequest &request)
{
    // Both ends must be present to match. A request without a Range header, such as one for an HLS
    // segment, keeps the default status and gets no Content-Range.
    static const QRegularExpression range(u"bytes=(\\d+)-(\\d+)"_qs);
    const auto m = range.match(QString::fromLatin1(request.header("range")));
    FakeResponse r;
    r.body = QByteArray(4096, 'v');
    if (m.hasMatch()) {
        r.status = 206;
        r.headers = {{"Content-Range", "bytes " + m.captured(1).toLatin1() + '-' + QByteArray::number(m.captured(1).toLongLong() + 4095) + "/*"}};
    }
    r.headers.emplaceBack("Content-Type", "video/x-matroska");
    return r;
}

// One item server as the tests see it: a home origin, a second origin for cross-origin cases, and
// an EmbyApi pointed at the home one. Members are initialised in declaration order, so origins has
// to come before the two references into it, and http before api, whose base URL is read from it.
struct Server
{
    tavimo::test::TwoOrigins origins;
    FakeHttpServer &http = origins.home;
    FakeHttpServer &other = origins.other;
    std::shared_ptr<EmbyApi> api;

    Server() : api(std::make_shared<EmbyApi>(http.baseUrl().toString(), u"http"_qs, EmbyApi::Options{.deviceId = u"dev1"_qs})) {}

    void playbackInfo(const QString &itemId, const QByteArray &sources)
    {
        // The sources text is spliced in unparsed, so it has to be a valid JSON array. The star
        // answers whatever method is used.
        http.on("*", u"/emby/Items/" + itemId + u"/PlaybackInfo",
                FakeResponse::json(200, "{\"PlaySessionId\":\"ps 1\",\"MediaSources\":" + sources + "}"));
    }
    StreamPreloadServer preloadServer() const { return StreamPreloadServer::forEmbyApi(api, u"tok"_qs, u"u1"_qs); }
    // Requests to the other origin or to a proxy do not show up here, so an empty list means that
    // the home origin was asked for no media.
    QList<RecordedRequest> media() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : http.requests())
            if (!r.path.contains(u"PlaybackInfo"))
                out.append(r);
        return out;
    }
    int playbackInfoGets() const
    {
        int n = 0;
        for (const RecordedRequest &r : http.requests())
            n += r.path.contains(u"PlaybackInfo") && r.method == "GET";
        return n;
    }
};

// A request without a Range header ends in a bare space, and expected lists have to spell that
// out, as in "/hls/hi/init.mp4 ".
QStringList rangesOf(const QList<RecordedRequest> &requests)
{
    QStringList out;
    for (const RecordedRequest &r : requests)
        out.append(r.path + u' ' + QString::fromLatin1(r.header("range")));
    return out;
}

StreamPreloadRequest itemRequest(const QString &itemId, std::chrono::microseconds start = {})
{
    StreamPreloadRequest r;
    r.itemId = itemId;
    r.startPosition = start;
    return r;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot named without the suffix, which then runs once per row. QFETCH and QTEST find columns by
// name, so the names in both slots must agree.
class TestStreamPreload : public QObject
{
    Q_OBJECT
private slots:
    void mediaSourceChoice_data()
    {
        QTest::addColumn<VideoVersionPreference>("preference");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QByteArray>("sources");
        QTest::addColumn<QString>("expected");
        const QByteArray two = "[{\"Id\":\"sd\",\"Bitrate\":0,\"MediaStreams\":[{\"Type\":\"Video\",\"Height\":480}]},"
                               "{\"Id\":\"hd\",\"Bitrate\":4000000,\"VideoCodec\":\"h264\",\"MediaStreams\":[{\"Type\":\"Video\",\"Height\":1080}]}]";
        // x9 is neither source's id: an explicitly selected id is returned trimmed, without being
        // looked up in the list.
        QTest::newRow("selected id is trimmed") << VideoVersionPreference::DefaultVersion << u"  x9 "_qs << two << u"x9"_qs;
        QTest::newRow("default: tallest") << VideoVersionPreference::DefaultVersion << QString() << two << u"hd"_qs;
        // Taken as a number, 0 would make sd the lowest. As it counts as unknown, the only known
        // bitrate, 4000000, decides.
        QTest::newRow("lowest bitrate: 0 counts as unknown") << VideoVersionPreference::LowestBitrate << QString() << two << u"hd"_qs;
        // sd names no codec and hd names h264, so nothing is HEVC and height decides, 1080 over
        // 480.
        QTest::newRow("hevc missing: highest resolution of all") << VideoVersionPreference::PreferHevc << QString() << two << u"hd"_qs;
        // With no VideoCodec on either source, the codec comes from the video stream. The match
        // ignores case and outranks height: b at 720 beats a at 2160.
        QTest::newRow("avc from the stream codec")
            << VideoVersionPreference::PreferAvc << QString()
            << QByteArray("[{\"Id\":\"a\",\"MediaStreams\":[{\"Type\":\"Video\",\"Height\":2160,\"Codec\":\"hevc\"}]},"
                          "{\"Id\":\"b\",\"MediaStreams\":[{\"Type\":\"Video\",\"Height\":720,\"Codec\":\"H264\"}]}]")
            << u"b"_qs;
        QTest::newRow("ties keep the first") << VideoVersionPreference::HighestResolution << QString()
                                             << QByteArray("[{\"Id\":\"first\"},{\"Id\":\"second\"}]") << u"first"_qs;
        QTest::newRow("no sources") << VideoVersionPreference::DefaultVersion << QString() << QByteArray("[]") << QString();
    }
    void mediaSourceChoice()
    {
        QFETCH(VideoVersionPreference, preference);
        QFETCH(QString, selected);
        QFETCH(QByteArray, sources);
        QFETCH(QString, expected);
        const QJsonArray list = QJsonDocument::fromJson(sources).array();
        const std::optional<QString> id = StreamPreloadService::resolveMediaSourceId(
            preference, selected.isEmpty() ? std::nullopt : std::optional<QString>(selected), list);
        // An absent id and an empty one compare equal here, which lets the row without sources
        // expect an empty string.
        QCOMPARE(id.value_or(QString()), expected);
        // An id that matches no source falls back to the first source.
        if (!list.isEmpty())
            QCOMPARE(StreamPreloadService::findMediaSource(list, u"nope"_qs)->value(u"Id"), list.first().toObject().value(u"Id"));
    }

    void byteCounts_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<qint64>("target");
        QTest::newRow("nothing known") << QByteArray("{}") << qint64(262144);
        // Three seconds of data: 8000000 / 8 = 1000000 bytes a second, times 3.
        QTest::newRow("8 Mbit/s") << QByteArray("{\"Bitrate\":8000000}") << qint64(3000000);
        // Three seconds would be 30000000 bytes; the cap is 24 MiB, 24 * 1048576 = 25165824.
        QTest::newRow("80 Mbit/s is capped") << QByteArray("{\"Bitrate\":80000000}") << qint64(25165824);
        // Size comes as a hexadecimal string, 0x3D0900 = 4000000 bytes. The running time is in
        // ticks of 100 ns, so 40000000 is 4 s. That makes 1000000 bytes a second, and the same
        // target as for 8 Mbit/s.
        QTest::newRow("size over running time") << QByteArray("{\"Size\":\"0x3D0900\",\"RunTimeTicks\":40000000}") << qint64(3000000);
    }
    void byteCounts()
    {
        QFETCH(QByteArray, source);
        const auto bitrate = StreamPreloadService::estimateBitrateBitsPerSecond(QJsonDocument::fromJson(source).object());
        QTEST(StreamPreloadService::targetByteCount(bitrate), "target");
    }

    // What is added depends on where the source points: on the server's origin the key and audio
    // index are appended, on another origin the URL is left alone, and with no URL at all a static
    // one is built from the ids.
    void streamUrls_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("direct stream url on the server")
            << QByteArray("{\"Id\":\"s\",\"DirectStreamUrl\":\"/Videos/i/stream.mkv?Static=true\"}")
            << u"http://srv:8096/Videos/i/stream.mkv?Static=true&api_key=tok&AudioStreamIndex=2"_qs;
        QTest::newRow("path on another origin stays")
            << QByteArray("{\"Path\":\"https://cdn.example/v.mkv?x=1\"}") << u"https://cdn.example/v.mkv?x=1"_qs;
        // A key already in the query is kept and tok is not added beside it; the audio index still
        // is.
        QTest::newRow("path on the server with a key")
            << QByteArray("{\"Path\":\"http://srv:8096/v.mkv?api_key=own\"}") << u"http://srv:8096/v.mkv?api_key=own&AudioStreamIndex=2"_qs;
        // The space in the session id "ps 1" has to be escaped as %20.
        QTest::newRow("static url")
            << QByteArray("{\"Id\":\"ms1\"}")
            << u"http://srv:8096/emby/Videos/i/stream?static=true&MediaSourceId=ms1&PlaySessionId=ps%201&UserId=u1&DeviceId=dev1&api_key=tok&AudioStreamIndex=2"_qs;
    }
    void streamUrls()
    {
        QFETCH(QByteArray, source);
        StreamPreloadServer server;
        server.baseUrl = u"http://srv:8096/"_qs;
        server.token = u"tok"_qs;
        server.userId = u"u1"_qs;
        server.apiPrefix = u"emby"_qs;
        server.deviceId = u"dev1"_qs;
        StreamPreloadRequest request = itemRequest(u"i"_qs);
        request.audioStreamIndex = 2;
        // -1 puts no subtitle parameter in the URL: none of the expected strings has one.
        request.subtitleStreamIndex = -1;
        const PlaybackInfoResult info{u"ps 1"_qs, u"i"_qs, {}};
        QTEST(StreamPreloadService::buildStreamUrl(server, request, info, QJsonDocument::fromJson(source).object()), "expected");
    }

    void hlsParsing()
    {
        const QUrl base(u"http://h/live/master.m3u8"_qs);
        // Mixes CRLF and LF line ends. low.m3u8 is rated 900000 although its own BANDWIDTH is 100,
        // which puts it ahead of the two variants at 800000. Relative names resolve against
        // /live/, the folder of base.
        const HlsPlaylist master = HlsPlaylist::parse(
            u"#EXTM3U\r\n#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=900000,BANDWIDTH=100\r\nlow.m3u8\r\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid2.m3u8\n"_qs,
            base);
        // The first BANDWIDTH= in the line counts, so the AVERAGE-BANDWIDTH one wins.
        QCOMPARE(master.variantUri, QUrl(u"http://h/live/low.m3u8"_qs));

        // Of the two maps the later one holds, with the blanks inside its quotes trimmed.
        // Durations become milliseconds, 2.5 giving 2500; a negative one gives 0, and so does
        // c.ts, which has no EXTINF line. Blank lines are skipped and padded names trimmed.
        const HlsPlaylist media = HlsPlaylist::parse(
            u"#EXTM3U\n#EXT-X-MAP:URI=\"init0.mp4\"\n#EXT-X-MAP:URI=\" init.mp4 \"\n#EXTINF:2.5,\nseg/a.ts\n"
            "#EXTINF:-1,\nb.ts\n\n  c.ts  \n"_qs,
            base);
        QCOMPARE(media.mapUri, QUrl(u"http://h/live/init.mp4"_qs));
        const QList<HlsPlaylist::Segment> expected = {{QUrl(u"http://h/live/seg/a.ts"_qs), 2500},
                                                      {QUrl(u"http://h/live/b.ts"_qs), 0},
                                                      {QUrl(u"http://h/live/c.ts"_qs), 0}};
        QCOMPARE(media.segments, expected);
    }

    void proxyConfiguration_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("directive"); // empty: the global resolver stays
        // The resolver answers in the form used by proxy auto-config: a kind, then host and port.
        // Blanks around the proxy URL are trimmed.
        QTest::newRow("http") << u" http://127.0.0.1:8080 "_qs << u"PROXY 127.0.0.1:8080"_qs;
        // An https proxy still yields PROXY, with the scheme's default port filled in.
        QTest::newRow("https default port") << u"https://proxy.example"_qs << u"PROXY proxy.example:443"_qs;
        QTest::newRow("socks5 stays socks") << u"socks5://127.0.0.1:1080"_qs << u"SOCKS 127.0.0.1:1080"_qs;
        QTest::newRow("none") << QString() << QString();
        // Text without a host counts as no proxy and raises no error, unlike the socks4 URL in the
        // test below.
        QTest::newRow("no host") << u"not a url"_qs << QString();
    }
    void proxyConfiguration()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, directive);
        const TavimoHttpClientConfig config =
            StreamPreloadService::overrideConfig(proxy.isEmpty() ? std::nullopt : std::optional<QString>(proxy));
        QCOMPARE(config.userAgent, u"preload-tavimo"_qs);
        QCOMPARE(config.connectionTimeout, std::optional<std::chrono::milliseconds>(8s));
        QCOMPARE(config.idleTimeout, std::chrono::milliseconds(8s));
        QCOMPARE(config.maxConnectionsPerHost, std::optional<int>(4));
        // Compared with the factory's current setting rather than a constant: the preload follows
        // the global choice on certificates.
        QCOMPARE(config.allowBadCertificates, TavimoHttpClientFactory::config().allowBadCertificates);
        if (directive.isEmpty())
            QVERIFY(!config.proxyResolver);
        else
            QCOMPARE(config.proxyResolver(QUrl(u"http://any/x"_qs)), directive);
    }
    // An unsupported proxy kind throws instead of quietly going on without a proxy, so callers of
    // overrideConfig have to expect AppError.
    void socks4ProxyIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(AppError, StreamPreloadService::overrideConfig(u"socks4://127.0.0.1:1080"_qs));
    }

    void rangesOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QStringList>("ranges");
        // With no bitrate known, the fallback is 262144 bytes. The end of a range is inclusive,
        // hence 262143.
        QTest::newRow("stream start, nothing known")
            << QByteArray("[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]") << qint64(0)
            << QStringList{u"/media/s.mkv bytes=0-262143"_qs};
        // A resume asks twice: 512 KiB from the head of the file, then the data at the start
        // position. 60 s at 1000000 bytes a second is offset 60000000, past the end of the
        // 50000000 byte file, so the second range is moved back to its last 3000000 bytes.
        QTest::newRow("resume at 60 s inside the file size")
            << QByteArray("[{\"Id\":\"s\",\"Bitrate\":8000000,\"Size\":50000000,\"DirectStreamUrl\":\"/media/s.mkv\"}]")
            << qint64(60000) << QStringList{u"/media/s.mkv bytes=0-524287"_qs, u"/media/s.mkv bytes=47000000-49999999"_qs};
    }
    void rangesOnTheWire()
    {
        QFETCH(QByteArray, source);
        QFETCH(qint64, startMs);
        Server server;
        server.playbackInfo(u"i1"_qs, source);
        server.http.onHandler("GET", u"/media/*"_qs, rangedAnswer);
        StreamPreloadService service;
        const StreamPreloadResult result = await(
            service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, std::chrono::milliseconds(startMs))));
        QCOMPARE(result.status, StreamPreloadStatus::Success);
        // Compares the whole list, so an extra request, a missing one or a changed order fails the
        // row.
        QTEST(rangesOf(server.media()), "ranges");
        for (const RecordedRequest &r : server.media()) {
            QCOMPARE(r.header("User-Agent"), QByteArray("preload-tavimo"));
            QCOMPARE(r.header("X-Emby-Token"), QByteArray("tok"));
            QVERIFY(!r.header("X-Emby-Authorization").isEmpty());
        }
    }

    void otherOriginGetsNoServerHeaders()
    {
        Server server;
        FakeHttpServer cdn;
        const QByteArray url = cdn.url(u"/v.mkv"_qs).toString().toLatin1();
        // Same bitrate and size as the resume row above, but here the second range stays at
        // 60000000-62999999, beyond the stated size, instead of being moved back.
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"Bitrate\":8000000,\"Size\":50000000,\"DirectStreamUrl\":\"" + url + "\"}]");
        cdn.onHandler("GET", u"/v.mkv"_qs, rangedAnswer);
        StreamPreloadService service;
        const StreamPreloadResult result =
            await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, 60s)));
        QCOMPARE(result.status, StreamPreloadStatus::Success);
        // The size is not the CDN's to bound the range with.
        QCOMPARE(rangesOf(cdn.requests()), (QStringList{u"/v.mkv bytes=0-524287"_qs, u"/v.mkv bytes=60000000-62999999"_qs}));
        for (const RecordedRequest &r : cdn.requests()) {
            QCOMPARE(r.header("User-Agent"), QByteArray("preload-tavimo"));
            QVERIFY(r.header("X-Emby-Token").isEmpty());
            QVERIFY(r.header("Authorization").isEmpty());
            // The key can also travel in the query, so checking the headers alone would not be
            // enough.
            QVERIFY(!r.rawQuery.contains("api_key"));
        }
    }

    // Credentials go to the item's origin only: every hop is checked, so neither a playlist that
    // names another origin nor a redirect there carries them away.
    void credentialsStayOnTheItemsOrigin_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QStringList>("otherPaths");
        // Segments last 1 s, so three cover the 3 s wanted; s3 and s4 must not be asked for.
        const QStringList variantOnOther = {u"/hls/hi/index.m3u8"_qs, u"/hls/hi/init.mp4"_qs, u"/hls/hi/s0.ts"_qs,
                                            u"/hls/hi/s1.ts"_qs, u"/hls/hi/s2.ts"_qs};
        QTest::newRow("master names a variant on another origin") << u"variant elsewhere"_qs << qint64(0) << variantOnOther;
        // The master names its variant as the relative hi/index.m3u8. That leads to the second
        // origin only if it is resolved against the URL the redirect ended at, not the one first
        // asked for.
        QTest::newRow("master redirects to another origin")
            << u"master redirected"_qs << qint64(0) << (QStringList{u"/hls/master.m3u8"_qs} + variantOnOther);
        QTest::newRow("variant names its map and segments on another origin")
            << u"segments elsewhere"_qs << qint64(0)
            << QStringList{u"/cdn/init.mp4"_qs, u"/cdn/s0.ts"_qs, u"/cdn/s1.ts"_qs, u"/cdn/s2.ts"_qs};
        // Two entries for one file: the head range and the resume range each start at the item's
        // URL and are redirected separately.
        QTest::newRow("resumed file redirects to another origin")
            << u"file redirected"_qs << qint64(60000) << QStringList{u"/v.mkv"_qs, u"/v.mkv"_qs};
    }
    void credentialsStayOnTheItemsOrigin()
    {
        QFETCH(QString, layout);
        QFETCH(qint64, startMs);
        QFETCH(QStringList, otherPaths);
        Server server;
        const QByteArray mpegurl = "application/vnd.apple.mpegurl";
        const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2500000\nhi/index.m3u8\n";
        // An empty prefix gives relative names, which resolve against the playlist's own URL; an
        // absolute URL as prefix moves the map and segments to the origin it names.
        const auto variant = [](const QByteArray &prefix) {
            QByteArray text = "#EXTM3U\n#EXT-X-MAP:URI=\"" + prefix + "init.mp4\"\n";
            for (int i = 0; i < 5; ++i)
                text += "#EXTINF:1.0,\n" + prefix + 's' + QByteArray::number(i) + ".ts\n";
            return text;
        };
        FakeResponse moved;
        moved.status = 302;
        // The final else stands for "file redirected", so a new layout name needs a branch of its
        // own before it.
        if (layout == u"variant elsewhere") {
            server.http.on("GET", u"/hls/master.m3u8"_qs,
                           FakeResponse::text(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"
                                                   + server.other.url(u"/hls/hi/index.m3u8"_qs).toEncoded() + '\n', mpegurl));
        } else if (layout == u"master redirected") {
            moved.headers = {{"Location", server.other.url(u"/hls/master.m3u8"_qs).toEncoded()}};
            server.http.on("GET", u"/hls/master.m3u8"_qs, moved);
            server.other.on("GET", u"/hls/master.m3u8"_qs, FakeResponse::text(200, master, mpegurl));
        } else if (layout == u"segments elsewhere") {
            server.http.on("GET", u"/hls/master.m3u8"_qs, FakeResponse::text(200, master, mpegurl));
            server.http.on("GET", u"/hls/hi/index.m3u8"_qs,
                           FakeResponse::text(200, variant(server.other.url(u"/cdn/"_qs).toEncoded()), mpegurl));
            server.other.onHandler("GET", u"/cdn/*"_qs, rangedAnswer);
        } else {
            moved.headers = {{"Location", server.other.url(u"/v.mkv"_qs).toEncoded()}};
            server.http.on("GET", u"/media/s.mkv"_qs, moved);
            server.other.onHandler("GET", u"/v.mkv"_qs, rangedAnswer);
        }
        // Registered for every layout, needed or not: a request that strays to one of these paths
        // shows up as an extra entry in paths and fails the comparison.
        server.other.on("GET", u"/hls/hi/index.m3u8"_qs, FakeResponse::text(200, variant(""), mpegurl));
        server.other.onHandler("GET", u"/hls/hi/s*"_qs, rangedAnswer);
        server.other.onHandler("GET", u"/hls/hi/init.mp4"_qs, rangedAnswer);
        const QByteArray url = layout == u"file redirected" ? "/media/s.mkv" : "/hls/master.m3u8";
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"Bitrate\":8000000,\"DirectStreamUrl\":\"" + url + "\"}]");

        StreamPreloadService service;
        const StreamPreloadResult result = await(service.preloadFirst3Seconds(
            server.preloadServer(), itemRequest(u"i1"_qs, std::chrono::milliseconds(startMs))));
        QCOMPARE(result.status, StreamPreloadStatus::Success);
        QStringList paths;
        for (const RecordedRequest &r : server.other.requests())
            paths.append(r.path);
        QCOMPARE(paths, otherPaths);
        QCOMPARE(tavimo::test::TwoOrigins::credentialsSeenBy(server.other), QStringList());
        // The item's own origin still gets them.
        QVERIFY(!server.media().isEmpty());
        // The check for a non-empty list comes first, since over an empty one this loop would
        // compare nothing.
        for (const RecordedRequest &r : server.media())
            QCOMPARE(r.header("X-Emby-Token"), QByteArray("tok"));
    }

    void redirectsAreFollowedToTheFinalAnswer_data()
    {
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("same origin 302 to 200") << false;
        QTest::newRow("302 to another origin") << true;
    }
    void redirectsAreFollowedToTheFinalAnswer()
    {
        QFETCH(bool, crossOrigin);
        Server server;
        FakeHttpServer cdn;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]");
        FakeResponse moved;
        moved.status = 302;
        // The same-origin Location is a bare path, to be resolved against the URL asked for; the
        // other is a full URL.
        moved.headers = {{"Location", crossOrigin ? cdn.url(u"/v.mkv"_qs).toEncoded() : QByteArray("/media/final.mkv")}};
        server.http.on("GET", u"/media/s.mkv"_qs, moved);
        server.http.onHandler("GET", u"/media/final.mkv"_qs, rangedAnswer);
        cdn.onHandler("GET", u"/v.mkv"_qs, rangedAnswer);
        StreamPreloadService service;
        const StreamPreloadResult result = await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs)));
        QCOMPARE(result.status, StreamPreloadStatus::Success);
        // Were the 302 taken for a failed answer, the attempts would run out as in
        // threeFailuresSwitchTheServiceOff.
        QVERIFY(!service.disabled());
        // Across origins the token and authorization headers are dropped while the Range header
        // goes along; within one origin the token stays.
        if (crossOrigin) {
            QCOMPARE(cdn.requests().size(), 1);
            for (const RecordedRequest &r : cdn.requests()) {
                QVERIFY(r.header("X-Emby-Token").isEmpty());
                QVERIFY(r.header("X-Emby-Authorization").isEmpty());
                QVERIFY(r.header("Authorization").isEmpty());
                QCOMPARE(r.header("range"), QByteArray("bytes=0-262143"));
            }
        } else {
            QCOMPARE(server.http.requestsTo(u"/media/final.mkv"_qs).size(), 1);
            QCOMPARE(server.http.requestsTo(u"/media/final.mkv"_qs).first().header("X-Emby-Token"), QByteArray("tok"));
        }
    }

    void playbackProxyCarriesEveryRequest()
    {
        Server server;
        FakeHttpServer proxy;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]");
        proxy.onHandler("GET", u"/media/s.mkv"_qs, rangedAnswer);
        StreamPreloadService service;
        StreamPreloadRequest request = itemRequest(u"i1"_qs);
        // Only the media goes this way: the proxy sees a single request, while PlaybackInfo
        // reaches the home server directly.
        request.httpProxyUrl = proxy.baseUrl().toString();
        QCOMPARE(await(service.preloadFirst3Seconds(server.preloadServer(), request)).status, StreamPreloadStatus::Success);
        QVERIFY(server.media().isEmpty());
        QCOMPARE(proxy.requests().size(), 1);
        // A client of a plain HTTP proxy puts the full URL in the request line, not just the path,
        // so the proxy can tell which server is meant.
        QCOMPARE(proxy.requests().first().target, server.http.url(u"/media/s.mkv?api_key=tok"_qs).toString().toLatin1());
        QCOMPARE(proxy.requests().first().header("User-Agent"), QByteArray("preload-tavimo"));
    }

    void hlsOnTheWire_data()
    {
        QTest::addColumn<QString>("extinf");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QStringList>("segments");
        QTest::newRow("1 s segments: three") << u"1.0"_qs << qint64(0)
                                             << QStringList{u"/hls/hi/s0.ts"_qs, u"/hls/hi/s1.ts"_qs, u"/hls/hi/s2.ts"_qs};
        QTest::newRow("10 s segments: one") << u"10.0"_qs << qint64(0) << QStringList{u"/hls/hi/s0.ts"_qs};
        // s0 and s1 end at 1 s and 2 s, so 2.5 s falls in s2, and the three segments are counted
        // from there.
        QTest::newRow("start inside the third") << u"1.0"_qs << qint64(2500)
                                                << QStringList{u"/hls/hi/s2.ts"_qs, u"/hls/hi/s3.ts"_qs, u"/hls/hi/s4.ts"_qs};
        // The five segments end at 5 s; a start at 100 s takes the last one rather than none.
        QTest::newRow("start beyond the end: the last") << u"1.0"_qs << qint64(100000) << QStringList{u"/hls/hi/s4.ts"_qs};
        // A duration of -1 is parsed to 0. Counted as 3 s, one segment is enough; adding up zeros
        // would run through the whole list.
        QTest::newRow("unknown durations count 3 s") << u"-1"_qs << qint64(0) << QStringList{u"/hls/hi/s0.ts"_qs};
    }
    void hlsOnTheWire()
    {
        QFETCH(QString, extinf);
        QFETCH(qint64, startMs);
        QFETCH(QStringList, segments);
        Server server;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/hls/master.m3u8\"}]");
        const QByteArray mpegurl = "application/vnd.apple.mpegurl";
        // The higher bandwidth comes second, so taking the first variant listed would ask for lo,
        // which has no handler.
        server.http.on("GET", u"/hls/master.m3u8"_qs,
                       FakeResponse::text(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlo/index.m3u8\n"
                                               "#EXT-X-STREAM-INF:BANDWIDTH=2500000\nhi/index.m3u8\n", mpegurl));
        QByteArray variant = "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n";
        for (int i = 0; i < 5; ++i)
            variant += "#EXTINF:" + extinf.toLatin1() + ",\ns" + QByteArray::number(i) + ".ts\n";
        // Served without a playlist type: the text itself says what it is.
        server.http.on("GET", u"/hls/hi/index.m3u8"_qs, FakeResponse::text(200, variant, "text/plain"));
        server.http.onHandler("GET", u"/hls/hi/s*"_qs, rangedAnswer);
        server.http.onHandler("GET", u"/hls/hi/init.mp4"_qs, rangedAnswer);
        StreamPreloadService service;
        const StreamPreloadResult result = await(
            service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, std::chrono::milliseconds(startMs))));
        QCOMPARE(result.status, StreamPreloadStatus::Success);

        // The first request goes out before it is known that a playlist will come back, so it has
        // the range of a file's head: 256 KiB from the start, 512 KiB on a resume. The variant is
        // then asked for with 512 KiB in both cases, the map and segments without a range, and no
        // second range follows for the start position.
        QStringList expected = {u"/hls/master.m3u8 bytes=0-"_qs + (startMs > 0 ? u"524287"_qs : u"262143"_qs),
                                u"/hls/hi/index.m3u8 bytes=0-524287"_qs, u"/hls/hi/init.mp4 "_qs};
        for (const QString &s : segments)
            expected.append(s + u' ');
        QCOMPARE(rangesOf(server.media()), expected);
        for (const RecordedRequest &r : server.media())
            QCOMPARE(r.header("User-Agent"), QByteArray("preload-tavimo"));
    }

    void sharedRunsAndDoneKeys()
    {
        Server server;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]");
        server.http.onHandler("GET", u"/media/*"_qs, rangedAnswer);
        StreamPreloadService service;
        // 95.2 s and 95.9 s share a key: one run, one result for both.
        QCoro::Task<StreamPreloadResult> first = service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, 95200ms));
        // QCoro tasks start running when called, so the first run is already under way and this
        // call joins it. Awaiting the first one before this line would test the done key instead.
        QCoro::Task<StreamPreloadResult> second = service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, 95900ms));
        QCOMPARE(await(std::move(first)).status, StreamPreloadStatus::Success);
        QCOMPARE(await(std::move(second)).status, StreamPreloadStatus::Success);
        QCOMPARE(server.playbackInfoGets(), 1);

        // The key is made of the trimmed item id and the start cut to whole seconds: 95200 ms,
        // 95900 ms and 95 s all give 95. After a success the same key returns without asking the
        // server.
        QCOMPARE(await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u" i1 "_qs, 95s))).status,
                 StreamPreloadStatus::SkippedAlreadyDone);
        QCOMPARE(server.playbackInfoGets(), 1);
        // 96 s is a new key for the same item, so the preload runs again, PlaybackInfo included.
        QCOMPARE(await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs, 96s))).status,
                 StreamPreloadStatus::Success);
        QCOMPARE(server.playbackInfoGets(), 2);
    }

    void threeFailuresSwitchTheServiceOff()
    {
        Server server;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]");
        server.http.on("GET", u"/media/s.mkv"_qs, FakeResponse::text(503, "busy"));
        tavimo::test::ManualClock clock({}, true);
        StreamPreloadService service(clock);
        const StreamPreloadResult result = await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs)));
        QCOMPARE(result.status, StreamPreloadStatus::FailedDisabled);
        QVERIFY(!result.error); // every attempt answered false without an error
        QVERIFY(service.disabled());
        QCOMPARE(server.media().size(), 3);
        // Three attempts have two waits between them, 180 ms and 320 ms, and none after the last.
        QCOMPARE(clock.monotonicMs(), 180 + 320);

        // The off state belongs to the service, not to the item: another id is turned away too,
        // before a single request goes out.
        const qsizetype before = server.http.requests().size();
        QCOMPARE(await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"other"_qs))).status,
                 StreamPreloadStatus::SkippedDisabled);
        QCOMPARE(server.http.requests().size(), before);
    }

    void failureKeepsTheLastError()
    {
        Server server;
        // Here PlaybackInfo itself fails. That kind of failure comes with an error whose text
        // names the status, whereas the 503 on the media in the test above leaves none.
        server.http.on("*", u"/emby/Items/i1/PlaybackInfo"_qs, FakeResponse::text(500, "down"));
        tavimo::test::ManualClock clock({}, true);
        StreamPreloadService service(clock);
        const StreamPreloadResult result = await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs)));
        QCOMPARE(result.status, StreamPreloadStatus::FailedDisabled);
        QVERIFY(result.error && result.error->contains(u"500"));
        QCOMPARE(server.playbackInfoGets(), 3);
    }

    void serverIgnoringTheRangeIsReadOnlyToItsLength()
    {
        Server server;
        server.playbackInfo(u"i1"_qs, "[{\"Id\":\"s\",\"DirectStreamUrl\":\"/media/s.mkv\"}]");
        // 32 MiB at 64 KiB per 200 ms would take 100 s to read to the end.
        FakeResponse whole;
        // Of these 512 chunks the first four hold the 262144 bytes wanted when no bitrate is
        // known.
        whole.body = QByteArray(32 * 1024 * 1024, 'x');
        whole.chunkSize = 65536;
        whole.chunkIntervalMs = 200;
        whole.headers = {{"Content-Type", "video/x-matroska"}};
        // The answer has no Content-Range and starts at byte 0, so the service has to stop by its
        // own count of bytes read.
        server.http.on("GET", u"/media/s.mkv"_qs, whole);
        StreamPreloadService service;
        const StreamPreloadResult result =
            await(service.preloadFirst3Seconds(server.preloadServer(), itemRequest(u"i1"_qs)), 20000);
        QCOMPARE(result.status, StreamPreloadStatus::Success);
    }
};

// Sets up an application without a GUI, whose event loop the network calls need. The moc include
// after it is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStreamPreload)
#include "tst_stream_preload.moc"
