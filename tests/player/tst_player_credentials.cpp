#include "await.h"
#include "fake_http_server.h"
#include "media_route.h"
#include "test_clip.h"

#include "core/credential_headers.h"
#include "player/external_player/external_mpv_launcher.h"
#include "player/mpv_player.h"
#include "player/mpv_reaper.h"
#include "player/mpv_thumbnail_generator.h"

#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;
using tavimo::test::RecordedRequest;

namespace {

// `first` answers /clip.mkv with a redirect to `second`, which serves the clip.
struct RedirectingOrigins
{
    FakeHttpServer first;
    FakeHttpServer second;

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
    return {{u"X-Emby-Token"_qs, u"emby-secret"_qs},
            {u"Authorization"_qs, u"Bearer auth-secret"_qs},
            {u"X-Plex-Token"_qs, u"plex-secret"_qs},
            {u"X-Injected-Value"_qs, u"a\r\nX-Smuggled: 1"_qs},
            {u"User-Agent"_qs, u"custom-agent"_qs}};
}

void verifyCleanAtSecond(const FakeHttpServer &second)
{
    QVERIFY(!second.requests().isEmpty());
    for (const RecordedRequest &r : second.requests()) {
        for (const QByteArray &name : credentialHeaderNames())
            QVERIFY2(r.header(name).isEmpty(), name.constData());
        QVERIFY(r.header("X-Smuggled").isEmpty());
    }
}

void verifyCredentialedAtFirst(const FakeHttpServer &first)
{
    QVERIFY(!first.requests().isEmpty());
    for (const RecordedRequest &r : first.requests()) {
        QCOMPARE(r.header("X-Emby-Token"), QByteArray("emby-secret"));
        QCOMPARE(r.header("User-Agent"), QByteArray("custom-agent"));
        QVERIFY(r.header("X-Smuggled").isEmpty());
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
        player->setPropertyString(u"vid"_qs, u"auto"_qs); // no video output attached
        try {
            await(player->open(origins.source(), credentialed(), false));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QTRY_VERIFY(player->duration() > 0);
        if (crossOrigin) {
            verifyCleanAtSecond(origins.second);
            verifyCredentialedAtFirst(origins.first);
        } else {
            verifyCredentialedAtFirst(origins.first);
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
        QTRY_VERIFY(!target.requestsTo(u"/landing.mpd"_qs).isEmpty());
        if (crossOrigin)
            verifyCleanAtSecond(second);
        verifyCredentialedAtFirst(first);
        player->dispose();
    }

    // A credentialed HLS playlist on one origin whose second segment sits on another: the player
    // plays both, the other origin never sees a credential and the playlist's origin always does.
    void hlsSegmentsKeepCredentialsWithTheirOrigin()
    {
        const QByteArray ts = tavimo::test::readFileBytes(tavimo::test::makeTestClip(
            {.seconds = 2, .width = 320, .height = 180, .audio = false, .container = u"ts"_qs}));
        FakeHttpServer first;
        FakeHttpServer second;
        tavimo::test::serveMedia(first, u"/hls/s0.ts"_qs, ts, "video/mp2t");
        tavimo::test::serveMedia(first, u"/hls/s2.ts"_qs, ts, "video/mp2t");
        tavimo::test::serveMedia(second, u"/cdn/s1.ts"_qs, ts, "video/mp2t");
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
        QTRY_VERIFY_WITH_TIMEOUT(!second.requestsTo(u"/cdn/s1.ts"_qs).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!first.requestsTo(u"/hls/s2.ts"_qs).isEmpty(), 30000);
        QVERIFY(!first.requestsTo(u"/hls/s0.ts"_qs).isEmpty());
        verifyCleanAtSecond(second);
        verifyCredentialedAtFirst(first);
        player->dispose();
    }

    void externalPlayerGetsNoSplitHeaders()
    {
        const QStringList args = ExternalMpvLauncher::arguments(credentialed(), u"https://h/v.mkv"_qs, std::nullopt, false);
        const QStringList fields = args.filter(u"--http-header-fields-append="_qs);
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
        for (int i = 0; i < 10 && !thumb; ++i)
            thumb = await(generator.getThumbnail(1s));
        QVERIFY(thumb && !thumb->isEmpty());
        verifyCleanAtSecond(origins.second);
        verifyCredentialedAtFirst(origins.first);
        await(generator.dispose());
    }
};

QTEST_MAIN(TestPlayerCredentials)
#include "tst_player_credentials.moc"
