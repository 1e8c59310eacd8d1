/*
 * Plays one demo movie through the network playback controller, without video or audio output, and
 * checks what the demo server saw: stream requests, session reports and stored user data. Every
 * test builds a Fixture, which resets the shared server's log, faults and user data and signs the
 * state in to it. opened() then starts a controller and waits for its open to settle. From there
 * the tests compare the controller's own state with the request log, so anything that has to
 * influence the open must be set between those two steps.
 */
#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QJsonDocument>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
const QString movie = QStringLiteral("101");

// The demo server for the whole run: its clips are made once.
DemoMediaServer &demo()
{
    static DemoMediaServer server;
    return server;
}

// Only POSTs count, so other methods on the same path don't disturb the size checks. A body that
// isn't a JSON object still adds an entry, as an empty object.
QList<QJsonObject> bodiesTo(const QString &pattern)
{
    QList<QJsonObject> out;
    for (const DemoMediaServer::Request &r : demo().requestsTo(pattern))
        if (r.method == "POST")
            out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

// Member order matters: the store's file lies in the temporary folder and the state is built on
// the store and secrets. Tests declare their controller after the fixture, so it is destroyed
// first, while the state and clock it was given still exist.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;

    explicit Fixture(DemoServerDialect dialect = DemoServerDialect::Emby)
    {
        // A page of the previous test may still be sending its stop reports: their answers must not
        // land on the user data set below.
        await(NetworkPlaybackReports::waitForStopReports(60s));
        // Cleared only after the wait above, or a late stop report would be counted in this test's
        // log.
        demo().clearRequests();
        demo().clearFaults();
        demo().library().setUserData(movie, {});
        await(state.loadFromStorage());
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        const MediaServerType type = dialect == DemoServerDialect::Emby ? MediaServerType::Emby : MediaServerType::Jellyfin;
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), type, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
    }

    // The item and title are set here whatever the caller passed. The controller comes back even
    // when its open failed or timed out, so tests that need a playing page check error()
    // themselves.
    std::unique_ptr<PlayNetworkController> opened(PlayNetworkPageArgs args = {})
    {
        args.itemId = movie;
        args.title = u"Demo"_qs;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        auto c = std::make_unique<PlayNetworkController>(std::move(args), state, options);
        c->start();
        // The QTRY macro returns without a value when it fails, which this function's return type
        // doesn't allow, hence the lambda. A timeout marks the test failed but doesn't end it
        // here.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!c->loading() && !c->openRunning(), 60000); }();
        return c;
    }
};

} // namespace

// The page against the demo server: its real clips over HTTP with Range, its request log of
// reports and its user data.
class TestPlayNetworkDemo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MpvPlayer::ensureInitialized();
        // The first use of demo() is here at the latest, so the server is set up before any test.
        // A failure here keeps the test functions from running.
        QVERIFY(!demo().clipPath1080().isEmpty());
    }

    void playsReportsAndMarksPlayed()
    {
        Fixture f;
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        const QList<DemoMediaServer::Request> streams = demo().requestsTo(u"/Videos/101/stream*"_qs);
        QVERIFY(!streams.isEmpty());
        QCOMPARE(streams.first().queryValue(u"MediaSourceId"_qs), c->mediaSourceId().value_or(QString()));
        QVERIFY(std::any_of(streams.begin(), streams.end(), [](const auto &r) { return r.header("Range").startsWith("bytes="); }));

        QTRY_COMPARE_WITH_TIMEOUT(bodiesTo(u"/Sessions/Playing"_qs).size(), 1, 10000);
        const QJsonObject start = bodiesTo(u"/Sessions/Playing"_qs).first();
        QCOMPARE(start.value(u"ItemId").toString(), movie);
        QCOMPARE(start.value(u"PlaySessionId").toString(), c->playSessionId().value_or(QString()));
        QCOMPARE(start.value(u"MediaSourceId").toString(), c->mediaSourceId().value_or(QString()));

        // Real playback has to move on first, so that the progress report below carries a position
        // above zero.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 1s, 20000);
        // The report timer runs on the manual clock, so this single step of 5 s brings exactly one
        // progress report, however long the playback above really took.
        f.clock.advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(bodiesTo(u"/Sessions/Playing/Progress"_qs).size(), 1, 10000);
        QVERIFY(bodiesTo(u"/Sessions/Playing/Progress"_qs).first().value(u"PositionTicks").toInteger() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(demo().library().userData(movie).positionTicks > 0, 10000);

        // Near the end: the played mark, then the end of the stream stops the session once.
        await(c->playerService().seek(Micros(27'500'000), true));
        // The seek went to 27.5 s, given in microseconds. Each wait below follows one stage: the
        // controller's mark, the server's user data, then the stop report at the end of the
        // stream.
        QTRY_VERIFY_WITH_TIMEOUT(c->reports().playedMarked(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(demo().library().userData(movie).played, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(bodiesTo(u"/Sessions/Playing/Stopped"_qs).size(), 1, 20000);
        // The session has already stopped by itself, so destroying the controller must not send a
        // second report. The short wait gives a wrong one time to arrive.
        c.reset();
        QTest::qWait(300);
        QCOMPARE(bodiesTo(u"/Sessions/Playing/Stopped"_qs).size(), 1);
        QVERIFY(demo().library().userData(movie).played);
    }

    void leavingKeepsThePositionOnTheServer()
    {
        Fixture f;
        auto c = f.opened();
        // Leaving after 1.5 s puts the stored position safely past the 10'000'000 ticks, one
        // second, asked for below, yet far from the played mark.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 1500ms, 20000);
        c.reset();
        QTRY_COMPARE_WITH_TIMEOUT(bodiesTo(u"/Sessions/Playing/Stopped"_qs).size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(demo().library().userData(movie).positionTicks >= 10'000'000, 10000);
        QVERIFY(!demo().library().userData(movie).played);
        QTest::qWait(300);
        QCOMPARE(bodiesTo(u"/Sessions/Playing/Stopped"_qs).size(), 1);
    }

    void resumesAtTheServerPosition()
    {
        Fixture f;
        // Set after the fixture, whose constructor empties the user data, and before the open,
        // which reads the resume position.
        demo().library().setUserData(movie, {.positionTicks = 12 * DemoLibrary::ticksPerSecond});
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(!c->resumeSeekPending());
        QVERIFY(c->showStartOverHint());
        QTRY_COMPARE_WITH_TIMEOUT(bodiesTo(u"/Sessions/Playing"_qs).size(), 1, 10000);
        const qint64 ticks = bodiesTo(u"/Sessions/Playing"_qs).first().value(u"PositionTicks").toInteger();
        // A seek may land beside its target, so a start report between 11 and 13 s passes.
        QVERIFY2(std::abs(ticks - 12 * DemoLibrary::ticksPerSecond) <= DemoLibrary::ticksPerSecond, qPrintable(QString::number(ticks)));
    }

    void theVersionFollowsThePreference_data()
    {
        QTest::addColumn<DemoServerDialect>("dialect");
        QTest::addColumn<int>("preference");
        QTest::addColumn<QString>("source");
        QTest::newRow("emby, default") << DemoServerDialect::Emby << int(VideoVersionPreference::DefaultVersion) << "101_1080p";
        QTest::newRow("emby, lowest bit rate") << DemoServerDialect::Emby << int(VideoVersionPreference::LowestBitrate) << "101_720p";
    }
    void theVersionFollowsThePreference()
    {
        QFETCH(DemoServerDialect, dialect);
        QFETCH(int, preference);
        Fixture f(dialect);
        // Stored before opened(), since the version is picked during the open.
        await(f.state.playbackSettings().setPreferredVideoVersion(VideoVersionPreference(preference)));
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        // The choice is followed through three places: the selection, the source actually opened
        // and the id in the stream request.
        QTEST(c->selection().selectedMediaSourceId.value_or(QString()), "source");
        QTEST(c->mediaSourceId().value_or(QString()), "source");
        // The previous row's player may still read while it is taken down: only this open's count.
        QList<DemoMediaServer::Request> streams = demo().requestsTo(u"/Videos/101/stream*"_qs);
        streams.removeIf([&](const DemoMediaServer::Request &r) {
            return r.queryValue(u"PlaySessionId"_qs) != c->playSessionId().value_or(QString());
        });
        QVERIFY(!streams.isEmpty());
        QTEST(streams.first().queryValue(u"MediaSourceId"_qs), "source");
        // The static stream is always asked under "/emby/".
        QCOMPARE(streams.first().apiPrefix, u"emby"_qs);
    }
};

// No GUI application is created, so this test runs without a display, in keeping with the headless
// outputs.
QTEST_GUILESS_MAIN(TestPlayNetworkDemo)
#include "tst_play_network_demo.moc"
