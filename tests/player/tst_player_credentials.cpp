/*
 * Checks that credentials given with a stream go to the server they belong to and nowhere else,
 * whether the media is reached by a redirect, a DASH manifest, an HLS playlist or the thumbnail
 * generator. Local HTTP servers act as the separate origins and record what they receive. A
 * network test opens the source, waits until the requests it cares about have arrived, and then
 * inspects the recorded headers. The waiting matters, because the player fetches in the background
 * and an early check would find too few requests.
 */
#include "await.h"
#include "fake_http_server.h"
#include "dash_presentation.h"
#include "media_route.h"
#include "test_clip.h"
#include "two_origins.h"

#include "core/credential_headers.h"
#include "player/external_player/external_mpv_launcher.h"
#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/protocol_whitelist.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;
using tavimo::test::RecordedRequest;
using tavimo::test::DashPresentation;
using tavimo::test::makeDashPresentation;

namespace {

// `first` answers /clip.mkv with a redirect to `second`, which serves the clip.
struct RedirectingOrigins
{
    FakeHttpServer first;
    FakeHttpServer second;

    // Without crossOrigin the clip is served by `first` itself and `second` gets no route, so the
    // redirect stays within one origin.
    explicit RedirectingOrigins(bool crossOrigin)
    {
        const QByteArray bytes = tavimo::test::readFileBytes(
            tavimo::test::makeTestClip({.seconds = 6, .width = 320, .height = 180, .audio = false}));
        FakeHttpServer &target = crossOrigin ? second : first;
        tavimo::test::serveMedia(target, u"/landing.mkv"_qs, bytes);
        FakeResponse moved;
        moved.status = 302;
        moved.headers = {{"Location", target.url(u"/landing.mkv"_qs).toEncoded()}};
        first.on("*", u"/clip.mkv"_qs, moved);
    }
    QString source() const { return first.url(u"/clip.mkv"_qs).toString(); }
};

PlayerHeaders credentialed()
{
    // The line break in X-Injected-Value would start a second header, X-Smuggled, if it were
    // written into a request as it is. User-Agent is no credential and shows that ordinary headers
    // still arrive.
    return {{u"X-Emby-Token"_qs, u"emby-secret"_qs},
            {u"Authorization"_qs, u"Bearer auth-secret"_qs},
            {u"X-Plex-Token"_qs, u"plex-secret"_qs},
            {u"X-Injected-Value"_qs, u"a\r\nX-Smuggled: 1"_qs},
            {u"User-Agent"_qs, u"custom-agent"_qs}};
}

void verifyCleanAtSecond(const FakeHttpServer &second)
{
    // A loop over no requests would pass without testing anything. A failed check leaves just this
    // helper: the test is marked as failed, but its caller goes on.
    QVERIFY(!second.requests().isEmpty());
    for (const RecordedRequest &r : second.requests()) {
        // The names come from the program's own list, so a header added there is checked here as
        // well.
        for (const QByteArray &name : credentialHeaderNames())
            QVERIFY2(r.header(name).isEmpty(), name.constData());
        QVERIFY(r.header("X-Smuggled").isEmpty());
    }
}

void verifyCredentialedAtFirst(const FakeHttpServer &first)
{
    QVERIFY(!first.requests().isEmpty());
    // Every request counts, the one answered by a redirect as well as those for the media behind
    // it.
    for (const RecordedRequest &r : first.requests()) {
        QCOMPARE(r.header("X-Emby-Token"), QByteArray("emby-secret"));
        QCOMPARE(r.header("User-Agent"), QByteArray("custom-agent"));
        QVERIFY(r.header("X-Smuggled").isEmpty());
        // The header with the line break must be dropped whole, not cut down to its harmless first
        // part "a".
        QVERIFY(r.header("X-Injected-Value").isEmpty());
    }
}

} // namespace

class TestPlayerCredentials : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }
    void cleanupTestCase() { MpvReaper::waitForAll(); }

    void playerKeepsCredentialsWithTheirOrigin_data()
    {
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("redirect to another origin") << true;
        QTest::newRow("redirect within the origin") << false;
    }
    void playerKeepsCredentialsWithTheirOrigin()
    {
        QFETCH(bool, crossOrigin);
        RedirectingOrigins origins(crossOrigin);
        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        auto player = std::make_unique<MpvPlayer>(QStringList{u"audio=no"_qs}, settings);
        // Audio is off and the clip has no sound, so the video track has to be selected for
        // anything to play.
        player->setPropertyString(u"vid"_qs, u"auto"_qs); // no video output attached
        try {
            await(player->open(origins.source(), credentialed(), false));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // A duration is known only once the media behind the redirect has been read, so by then
        // the target has its requests.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 30000);
        if (crossOrigin) {
            verifyCleanAtSecond(origins.second);
            verifyCredentialedAtFirst(origins.first);
        } else {
            verifyCredentialedAtFirst(origins.first);
            // The redirect's own request would satisfy the check above, so this makes sure that
            // the landing address was fetched too.
            QVERIFY(!origins.first.requestsTo(u"/landing.mkv"_qs).isEmpty());
        }
        player->dispose();
    }

    // A DASH manifest cannot come back through the relay: its redirect is followed before libmpv
    // opens it, and libmpv gets only the headers of the final origin.
    void dashManifestKeepsCredentialsWithTheirOrigin_data()
    {
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("redirect to another origin") << true;
        QTest::newRow("redirect within the origin") << false;
    }
    void dashManifestKeepsCredentialsWithTheirOrigin()
    {
        QFETCH(bool, crossOrigin);
        FakeHttpServer first;
        FakeHttpServer second;
        FakeHttpServer &target = crossOrigin ? second : first;
        // An empty manifest names no segments. It is enough here, since the test looks just at how
        // the manifest itself is requested.
        target.on("*", u"/landing.mpd"_qs, FakeResponse::text(200, "<MPD/>", "application/dash+xml"));
        FakeResponse moved;
        moved.status = 302;
        moved.headers = {{"Location", target.url(u"/landing.mpd"_qs).toEncoded()}};
        first.on("*", u"/clip.mpd"_qs, moved);

        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        auto player = std::make_unique<MpvPlayer>(QStringList{u"audio=no"_qs}, settings);
        try {
            await(player->open(first.url(u"/clip.mpd"_qs).toString(), credentialed(), false));
        } catch (const std::exception &) {
            // The manifest is no real presentation; only what was sent where matters here.
        }
        // open() may fail or succeed, so the arrival of this request is what shows that the
        // redirect was followed.
        QTRY_VERIFY(!target.requestsTo(u"/landing.mpd"_qs).isEmpty());
        if (crossOrigin)
            verifyCleanAtSecond(second);
        verifyCredentialedAtFirst(first);
        player->dispose();
    }

    // libmpv plays a DASH manifest of the credentials' origin through the relay by its own path:
    // segments beside the manifest, or named by absolute paths of its origin, come back through
    // it with the credentials, and a BaseURL on another origin is fetched there without them.
    void dashSegmentsKeepCredentialsWithTheirOrigin_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("BaseURL on another origin") << u"elsewhere"_qs;
        QTest::newRow("segments beside the manifest") << u"beside"_qs;
        QTest::newRow("BaseURL as an absolute path") << u"baseUrlPath"_qs;
        QTest::newRow("SegmentTemplate as absolute paths") << u"templatePaths"_qs;
    }
    void dashSegmentsKeepCredentialsWithTheirOrigin()
    {
        QFETCH(QString, layout);
        // Built once and shared by all rows; each row edits its own copy of the manifest text.
        static const DashPresentation dash = makeDashPresentation();
        tavimo::test::TwoOrigins origins;
        const bool elsewhere = layout == u"elsewhere";
        // In the "elsewhere" layout the segments exist on the other origin alone, so playback
        // cannot succeed by fetching them from home.
        FakeHttpServer &segments = elsewhere ? origins.other : origins.home;
        const QString folder = elsewhere ? u"/cdn/"_qs : u"/dash/"_qs;
        // Absolute paths are the only way to the segments from a manifest in another folder.
        const QString manifestPath = layout == u"beside" || elsewhere ? u"/dash/manifest.mpd"_qs : u"/mpd/manifest.mpd"_qs;
        for (auto it = dash.files.cbegin(); it != dash.files.cend(); ++it)
            tavimo::test::serveMedia(segments, folder + it.key(), it.value(), "video/mp4");
        QString manifest = QString::fromUtf8(dash.manifest);
        static const QRegularExpression period(u"<Period[^>]*>"_qs);
        // The end of the opening Period tag is where a BaseURL can be inserted to apply to the
        // segments inside. At most one of the two insertions runs per row, so the position found
        // here stays valid.
        const auto m = period.match(manifest);
        QVERIFY(m.hasMatch());
        if (elsewhere)
            manifest.insert(m.capturedEnd(), u"<BaseURL>" + origins.other.url(folder).toString() + u"</BaseURL>");
        if (layout == u"baseUrlPath")
            manifest.insert(m.capturedEnd(), u"<BaseURL>"_qs + folder + u"</BaseURL>");
        if (layout == u"templatePaths") {
            static const QRegularExpression templated(u"\\b(media|initialization)=\""_qs);
            // Both attributes get the folder as a prefix: media="x" becomes media="/dash/x". The
            // count must rise by exactly 2, one media and one initialization, so a manifest of
            // another shape fails here and doesn't quietly test the wrong layout.
            const qsizetype before = manifest.count(u"=\"/dash/"_qs);
            manifest.replace(templated, u"\\1=\""_qs + folder);
            QCOMPARE(manifest.count(u"=\"/dash/"_qs) - before, 2);
        }
        origins.home.on("*", manifestPath, FakeResponse::text(200, manifest.toUtf8(), "application/dash+xml"));

        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        // As the player service opens a network stream: segments may be fetched over HTTP only.
        settings.protocolWhitelist = playerProtocolWhitelist(true);
        auto player = std::make_unique<MpvPlayer>(QStringList{u"audio=no"_qs}, settings);
        player->setPropertyString(u"vid"_qs, u"auto"_qs);
        try {
            await(player->open(origins.home.url(manifestPath + u"?api_key=query-secret").toString(), credentialed(),
                               true));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 30000);
        // The duration can be known from the manifest alone, so the first media segment is awaited
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!segments.requestsTo(folder + u"chunk-stream0-00001.m4s").isEmpty(), 30000);
        QVERIFY(!segments.requestsTo(folder + u"init-stream0.m4s").isEmpty());
        // This is the real test for the "elsewhere" layout, where the other origin serves the
        // segments. In the other layouts nothing points there.
        QCOMPARE(tavimo::test::TwoOrigins::credentialsSeenBy(origins.other), QStringList());
        verifyCredentialedAtFirst(origins.home);
        // The manifest's own query still reaches its origin, through the relay.
        QCOMPARE(origins.home.requestsTo(manifestPath).first().rawQuery, QByteArray("api_key=query-secret"));
        player->dispose();
    }

    // A credentialed HLS playlist on one origin whose second segment sits on another: the player
    // plays both, the other origin never sees a credential and the playlist's origin always does.
    void hlsSegmentsKeepCredentialsWithTheirOrigin()
    {
        // One clip serves as all three segments. Its timestamps start over each time, which is why
        // the playlist puts a discontinuity between them.
        const QByteArray ts = tavimo::test::readFileBytes(tavimo::test::makeTestClip(
            {.seconds = 2, .width = 320, .height = 180, .audio = false, .container = u"ts"_qs}));
        FakeHttpServer first;
        FakeHttpServer second;
        tavimo::test::serveMedia(first, u"/hls/s0.ts"_qs, ts, "video/mp2t");
        tavimo::test::serveMedia(first, u"/hls/s2.ts"_qs, ts, "video/mp2t");
        tavimo::test::serveMedia(second, u"/cdn/s1.ts"_qs, ts, "video/mp2t");
        // The segments are named in three ways: relative to the playlist, by a full address on the
        // other origin, and by a full address back on the first. The last one shows that
        // credentials are sent again after the detour.
        const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                                    "#EXTINF:2.0,\ns0.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2.0,\n"
            + second.url(u"/cdn/s1.ts"_qs).toEncoded() + "\n#EXT-X-DISCONTINUITY\n#EXTINF:2.0,\n"
            + first.url(u"/hls/s2.ts"_qs).toEncoded() + "\n#EXT-X-ENDLIST\n";
        first.on("GET", u"/hls/index.m3u8"_qs, FakeResponse::text(200, playlist, "application/vnd.apple.mpegurl"));

        MpvPlayerSettings settings;
        settings.audioOutput = u"null"_qs;
        auto player = std::make_unique<MpvPlayer>(QStringList{u"audio=no"_qs}, settings);
        player->setPropertyString(u"vid"_qs, u"auto"_qs);
        try {
            await(player->open(first.url(u"/hls/index.m3u8"_qs).toString(), credentialed(), true));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // Segments are requested as playback needs them, so the second and third are awaited in
        // turn before the headers are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!second.requestsTo(u"/cdn/s1.ts"_qs).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!first.requestsTo(u"/hls/s2.ts"_qs).isEmpty(), 30000);
        QVERIFY(!first.requestsTo(u"/hls/s0.ts"_qs).isEmpty());
        verifyCleanAtSecond(second);
        verifyCredentialedAtFirst(first);
        player->dispose();
    }

    void externalPlayerGetsNoSplitHeaders()
    {
        // The argument list is built directly, without launching anything, so the credentials do
        // appear in it; what matters here is how each header is written.
        const QStringList args = ExternalMpvLauncher::arguments(credentialed(), u"https://h/v.mkv"_qs, std::nullopt, false);
        const QStringList fields = args.filter(u"--http-header-fields-append="_qs);
        // Five headers go in and four come out, because the one with a line break is left out.
        QCOMPARE(fields.size(), 4);
        for (const QString &field : fields)
            QVERIFY2(!field.contains(u'\r') && !field.contains(u'\n'), qPrintable(field));
        QVERIFY(!args.join(u' ').contains(u"X-Smuggled"));
    }

    void thumbnailsKeepCredentialsWithTheirOrigin()
    {
        RedirectingOrigins origins(true);
        MpvThumbnailGenerator generator(std::nullopt, ThumbnailMedia{origins.source(), credentialed()});
        std::optional<QByteArray> thumb;
        // A thumbnail may not be ready on the first call, so up to ten are made, stopping at the
        // first result.
        for (int i = 0; i < 10 && !thumb; ++i)
            thumb = await(generator.getThumbnail(1s));
        QVERIFY(thumb && !thumb->isEmpty());
        // The thumbnail generator gets the address and headers directly, with no MpvPlayer in this
        // test, so it has to keep the same rule by itself.
        verifyCleanAtSecond(origins.second);
        verifyCredentialedAtFirst(origins.first);
        await(generator.dispose());
    }
};

QTEST_MAIN(TestPlayerCredentials)
#include "tst_player_credentials.moc"
