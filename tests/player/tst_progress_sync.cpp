/*
 * Runs ServerPlaybackProgressSync against a loopback HTTP server and checks which requests leave
 * it, in what order and with what body. Each test changes a Playback object, which the sync reads
 * through its source callbacks; the values pass through the ProgressSyncServer callbacks into real
 * HTTP calls, which the fake server records. A ManualClock stands in for time, so timeouts and
 * intervals elapse only when a test advances it, while the network traffic still needs the real
 * event loop. Request counts run from the start of each test, because init replaces the server.
 */
#include "await.h"
#include "fake_http_server.h"
#include "manual_clock.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "player/server_playback_progress_sync.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace std::chrono_literals;
using tavimo::test::await;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

namespace {

const QString progressPath = u"/Sessions/Playing/Progress"_qs;
const QString userDataPath = u"/Users/u1/Items/i1/UserData"_qs;
const QString itemPath = u"/Users/u1/Items/i1"_qs;

// The parameters are taken by value because the coroutine keeps using them after it suspends, when
// a reference to a caller's temporary could dangle. An unsuccessful status becomes an ApiError
// whose message includes the response body; the masking test relies on that to carry its secret
// towards the log.
QCoro::Task<QByteArray> call(QUrl url, QByteArray method, QJsonObject body, QString what)
{
    auto client = TavimoHttpClientFactory::createClient();
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"X-Emby-Token", "tok"}, {"Content-Type", "application/json"}};
    // An empty object sends no body at all, which is how the GET call uses this helper.
    if (!body.isEmpty())
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await client->send(request);
    if (!response.isSuccess())
        throw ApiError(what + u" failed (" + QString::number(response.status) + u"): " + QString::fromUtf8(response.body),
                       response.status);
    co_return response.body;
}

// The server calls bound to an Emby-shaped loopback server, as the playback page binds them.
ProgressSyncServer embyShaped(FakeHttpServer &server, QString token = u"tok"_qs)
{
    ProgressSyncServer s;
    s.baseUrl = server.baseUrl().toString();
    s.token = token;
    s.userId = u"u1"_qs;
    // Captured by value, so the callbacks hold no reference to the server. They read it only while
    // building the request, before the first suspension, so a running call doesn't depend on the
    // closure's copy.
    const QUrl base = server.baseUrl();
    s.reportPlaybackProgress = [base](PlaybackProgressReport r) -> QCoro::Task<> {
        const QJsonObject body{{u"ItemId"_qs, r.itemId},          {u"MediaSourceId"_qs, r.mediaSourceId},
                               {u"PlaySessionId"_qs, r.playSessionId}, {u"PositionTicks"_qs, r.positionTicks},
                               {u"IsPaused"_qs, r.isPaused},        {u"CanSeek"_qs, true},
                               {u"EventName"_qs, u"TimeUpdate"_qs}};
        co_await call(base.resolved(QUrl(progressPath)), "POST", body, u"Progress"_qs);
    };
    s.updatePlaybackPosition = [base](QString itemId, qint64 ticks) -> QCoro::Task<> {
        const QJsonObject body{{u"PlaybackPositionTicks"_qs, ticks}};
        // For item i1 this resolves to userDataPath, the path init registers a reply for. The u1
        // in it has to stay equal to userId above.
        co_await call(base.resolved(QUrl(u"/Users/u1/Items/"_qs + itemId + u"/UserData")), "POST", body, u"UpdateUserData"_qs);
    };
    s.fetchPlaybackPositionTicks = [base](QString itemId) -> QCoro::Task<qint64> {
        const QByteArray body = co_await call(base.resolved(QUrl(u"/Users/u1/Items/"_qs + itemId)), "GET", {}, u"Detail"_qs);
        // A missing level in the JSON yields an empty object or 0 instead of an error, so an
        // answer without a position looks the same as one with zero ticks.
        co_return QJsonDocument::fromJson(body).object().value(u"UserData").toObject().value(u"PlaybackPositionTicks").toInteger();
    };
    return s;
}

struct Playback
{
    std::chrono::microseconds position{0};
    bool playing = true;
    std::optional<QString> playSessionId = u"ps"_qs;
    std::optional<QString> mediaSourceId = u"ms"_qs;

    // The callbacks capture this, so the object must outlive the sync and stay at its address; the
    // tests declare it before the sync for that reason. Each call reads the current fields, so a
    // test can change them between two syncs.
    ServerPlaybackProgressSync::Sources sources()
    {
        return {[this] { return position; }, [this] { return playing; }, [this] { return playSessionId; },
                [this] { return mediaSourceId; }};
    }
};

QJsonObject jsonBody(const tavimo::test::RecordedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

class TestProgressSync : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. A test that needs a
    // different answer registers the same path again.
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        m_server->on("POST", progressPath, FakeResponse::text(204, {}));
        m_server->on("POST", userDataPath, FakeResponse::text(204, {}));
    }

    void reportsWhenTheWholeSecondChanged()
    {
        Playback playback;
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);

        // 12'100'000 µs is 121'000'000 ticks of 100 ns, a factor of ten. The ticks keep the
        // fraction; only the decision whether to send works on whole seconds.
        playback.position = 12'100'000us;
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 2);
        const QJsonObject report = jsonBody(m_server->requests().at(0));
        QCOMPARE(m_server->requests().at(0).path, progressPath);
        QCOMPARE(report.value(u"PositionTicks").toInteger(), 121'000'000);
        QCOMPARE(report.value(u"IsPaused").toBool(), false);
        QCOMPARE(report.value(u"PlaySessionId").toString(), u"ps"_qs);
        QCOMPARE(report.value(u"MediaSourceId").toString(), u"ms"_qs);
        QCOMPARE(m_server->requests().at(1).path, userDataPath);
        QCOMPARE(jsonBody(m_server->requests().at(1)), QJsonObject({{u"PlaybackPositionTicks"_qs, 121'000'000}}));

        // 12.9 s is still second 12, so the count stays at 2 although the position moved by 0.8 s.
        playback.position = 12'900'000us;
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 2);

        playback.position = 13'000'000us;
        playback.playing = false;
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 4);
        QCOMPARE(jsonBody(m_server->requests().at(2)).value(u"PositionTicks").toInteger(), 130'000'000);
        QCOMPARE(jsonBody(m_server->requests().at(2)).value(u"IsPaused").toBool(), true);

        // Paused: the same second sends nothing until reset.
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 4);
        // Reset forgets the last reported second, so second 13 goes out again as two more
        // requests, 4 + 2 = 6.
        sync.reset();
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 6);
    }

    void withoutPlaySessionOnlyThePositionIsStored()
    {
        Playback playback;
        playback.playSessionId.reset();
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);
        // A negative position is clamped to 0. The one request also shows that second 0 counts as
        // changed on a sync that has reported nothing yet.
        playback.position = -5s;
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().at(0).path, userDataPath);
        QCOMPARE(sync.lastReportedSecond(), 0);
    }

    void serverFailuresAreSwallowedAndMasked()
    {
        const QString secret = u"Zq9SecretEchoedToken123"_qs;
        // Both error bodies echo the secret, once in header form and once as a query parameter, so
        // the masking has to recognise both shapes.
        m_server->on("POST", progressPath, FakeResponse::text(500, "bad request for X-Emby-Token: " + secret.toUtf8()));
        m_server->on("POST", userDataPath, FakeResponse::text(500, "see http://h/x?api_key=" + secret.toUtf8()));
        Playback playback;
        playback.position = 3s;
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);
        await(sync.syncBestEffort());
        // Two requests mean that a failed report doesn't keep the position from being stored. The
        // second counts as reported even though both calls failed.
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(sync.lastReportedSecond(), 3);
        QVERIFY(!sync.isBusy());
        // Without this flag the loop would also pass on a log that holds no entry from the sync at
        // all.
        bool logged = false;
        for (const auto &entry : AppDiagnosticsLogger::instance().snapshot()) {
            QVERIFY2(!entry.toTextLine().contains(secret), qPrintable(entry.toTextLine()));
            logged = logged || entry.category == u"progress_sync";
        }
        QVERIFY(logged);
    }

    void aServerThatNeverAnswersTimesOut()
    {
        FakeResponse silent = FakeResponse::text(204, {});
        // This delay is real time, far longer than the test runs, whereas the sync's timeout
        // follows the manual clock. Only advancing that clock ends the wait.
        silent.delayMs = 120000;
        m_server->on("POST", progressPath, silent);
        Playback playback;
        playback.position = 7s;
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);

        // Started without awaiting: the task can't finish until the clock is advanced further
        // down, so await would block here.
        startGuarded(sync.syncBestEffort());
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(sync.isBusy());
        // An overlapping sync is dropped, not queued.
        playback.position = 8s;
        await(sync.syncBestEffort());
        QCOMPARE(m_server->requests().size(), 1);

        // 4999 ms and then 1 ms pin the timeout to exactly 5000 ms. The short real wait between
        // them gives a timeout that fired too early the chance to show.
        clock.advance(4999ms);
        QTest::qWait(50);
        QVERIFY(sync.isBusy());
        clock.advance(1ms);
        // The position update still follows the timed-out report, which makes it the second
        // request.
        QTRY_COMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests().at(1).path, userDataPath);
        QTRY_VERIFY(!sync.isBusy());
        // The second read when the sync began counts as synced.
        QCOMPARE(sync.lastReportedSecond(), 7);
    }

    void timerRunsEveryIntervalUntilStopped()
    {
        Playback playback;
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);
        sync.start();
        // A second start must not add another timer loop, hence the single sleeper.
        sync.start();
        QCOMPARE(clock.pendingSleepers(), 1);

        playback.position = 5s;
        clock.advance(5s);
        QTRY_COMPARE(m_server->requests().size(), 2);
        // Waiting for the sync to finish keeps the next advance from falling into a running one,
        // where an overlapping sync would be dropped.
        QTRY_VERIFY(!sync.isBusy());
        playback.position = 10s;
        clock.advance(5s);
        QTRY_COMPARE(m_server->requests().size(), 4);
        QTRY_VERIFY(!sync.isBusy());

        sync.stop();
        // A new second and a full interval would trigger a sync if the timer still ran; the real
        // wait below leaves time for a stray request to arrive.
        playback.position = 15s;
        clock.advance(5s);
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 4);
    }

    void resumePosition_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("micros"); // -1: none
        // 12345678 ticks are 1234567.8 µs, so the expected 1234568 requires rounding; truncation
        // would give 1234567.
        QTest::newRow("ticks") << 200 << QByteArray("{\"UserData\":{\"PlaybackPositionTicks\":12345678}}") << qint64(1234568);
        QTest::newRow("zero ticks") << 200 << QByteArray("{\"UserData\":{\"PlaybackPositionTicks\":0}}") << qint64(-1);
        QTest::newRow("server error") << 500 << QByteArray("{}") << qint64(-1);
    }
    void resumePosition()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server->on("GET", itemPath, FakeResponse::json(status, body));
        Playback playback;
        tavimo::test::ManualClock clock;
        ServerPlaybackProgressSync sync(embyShaped(*m_server), u"i1"_qs, playback.sources(), clock);
        const auto position = await(sync.fetchServerProgressDurationBestEffort());
        QTEST(position ? qint64(position->count()) : qint64(-1), "micros");
    }

    void blankCredentialsDoNothing()
    {
        // A usable position is on offer, so an empty result below can't come from a zero or a
        // failed answer.
        m_server->on("GET", itemPath, FakeResponse::json(200, "{\"UserData\":{\"PlaybackPositionTicks\":50}}"));
        Playback playback;
        playback.position = 9s;
        tavimo::test::ManualClock clock;
        // A token of spaces only counts as blank, just like an empty one.
        ServerPlaybackProgressSync sync(embyShaped(*m_server, u"  "_qs), u"i1"_qs, playback.sources(), clock);
        sync.start();
        QVERIFY(!sync.isRunning());
        await(sync.syncBestEffort());
        QVERIFY(!await(sync.fetchServerProgressDurationBestEffort()));
        QCOMPARE(m_server->requests().size(), 0);
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
};

// The tests need an event loop for the network but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestProgressSync)
#include "tst_progress_sync.moc"
