/*
 * Plays one demo item in the real player for each server dialect and checks both ends. The adapter
 * logs in and fetches playback info, one media source is picked from it, and the built URL and
 * headers go to the player service. Once playback runs, tracks and height are read back from the
 * player, the stream request is looked up in the server's record, and the player's position is
 * reported as progress before it is disposed.
 */
#include "await.h"
#include "demo_media_server.h"

#include "player/mpv_player.h"
#include "player/player_init_options.h"
#include "player/player_service.h"
#include "player/preload/stream_preload_service.h"
#include "server_adapters/tavimo_emby_adapter.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {
const QString device = QStringLiteral("demoplay01234567");
// No picture is rendered and no sound is put out, so the test runs under the GUI-less main at the
// bottom.
constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
} // namespace

// A demo item plays in the real player the way a playback page opens it: playback info from
// the adapter, the stream URL from the shared builder, the adapter's stream headers.
class TestDemoPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    void playsAVersionWithItsTracks_data()
    {
        QTest::addColumn<DemoServerDialect>("dialect");
        QTest::addColumn<QString>("sourceId");
        QTest::newRow("emby, 720p") << DemoServerDialect::Emby << "201-1-2_720p";
        QTest::newRow("jellyfin, 1080p") << DemoServerDialect::Jellyfin << "201-1-2_1080p";
    }
    void playsAVersionWithItsTracks()
    {
        QFETCH(DemoServerDialect, dialect);
        QFETCH(QString, sourceId);
        const MediaServerType type = dialect == DemoServerDialect::Emby ? MediaServerType::Emby : MediaServerType::Jellyfin;
        DemoMediaServer server({.dialect = dialect});
        TavimoEmbyAdapter adapter(type, device);
        const ServerAuthSession session = await(adapter.authenticate(
            {server.baseUrl().toString(), server.username(), server.password(), std::nullopt, u"http"_qs}));

        const QString itemId = u"201-1-2"_qs;
        const PlaybackInfoResult info = await(adapter.fetchPlaybackInfo(session, itemId));
        // The lookup can come back empty, so it is checked before buildStreamUrl dereferences it.
        const std::optional<QJsonObject> source = StreamPreloadService::findMediaSource(info.mediaSources, sourceId);
        QVERIFY(source.has_value());
        StreamPreloadServer target{session.baseUrl, session.token, session.userId, session.apiPrefix, device, {}, {}};
        StreamPreloadRequest request;
        request.itemId = itemId;
        request.selectedMediaSourceId = sourceId;
        const QString url = StreamPreloadService::buildStreamUrl(target, request, info, *source);

        PlayerInitOptions options;
        options.url = url;
        options.hardwareDecoding = false;
        options.allowBadCertificates = false;
        PlayerHeaders headers;
        for (const auto &[name, value] : adapter.buildStreamHeaders(session))
            headers.append({QString::fromUtf8(name), QString::fromUtf8(value)});
        options.httpHeaders = headers;
        PlayerService player(headless);
        await(player.initialize(options));
        // A position past one second shows that the clip is open and advancing; the duration,
        // track and height checks below rely on that.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1s, 30000);
        // Both sides are in microseconds, so the clip may differ from its nominal length by less
        // than half a second.
        QVERIFY(std::abs(player.duration().count() - DemoLibrary::clipSeconds * 1'000'000) < 500'000);

        QStringList audio;
        for (const PlayerTrack &t : player.player()->tracksOfType(u"audio"))
            audio.append(t.lang);
        QCOMPARE(audio, (QStringList{u"chi"_qs, u"eng"_qs}));
        QCOMPARE(player.player()->tracksOfType(u"sub").size(), 1);
        // The expected height comes from the id's suffix: 201-1-2_720p must play at 720, the other
        // row at 1080.
        const QString height = sourceId.endsWith(u"720p") ? u"720"_qs : u"1080"_qs;
        QCOMPARE(player.player()->propertyString(u"height"_qs).value_or(QString()), height);

        const auto streams = server.requestsTo(u"/Videos/201-1-2/stream*"_qs);
        QVERIFY(!streams.isEmpty());
        QCOMPARE(streams.first().queryValue(u"MediaSourceId"_qs), sourceId);
        QCOMPARE(streams.first().header("X-Emby-Token"), session.token.toUtf8());

        // Microseconds times ten gives 100 ns ticks: 1.5 s is 1,500,000 and becomes 15,000,000.
        // The value is kept because playback may move on before the comparison.
        const qint64 ticks = player.position().count() * 10;
        await(adapter.reportPlaybackProgress(session, false, itemId, sourceId, info.playSessionId, ticks));
        QCOMPARE(server.library().userData(itemId).positionTicks, ticks);
        await(player.dispose());
    }
};

QTEST_GUILESS_MAIN(TestDemoPlayback)
#include "tst_demo_playback.moc"
