/*
 * Runs PlayNetworkController with a real player against a fake Emby server on loopback, then
 * checks the requests that server recorded, the stored settings and the page state. A typical test
 * builds a Fixture, lets it open a page, waits for playback to pass some position, and then seeks,
 * reloads or leaves. Playback runs in real time, while the controller's own timers follow a manual
 * clock that the test advances. Requests arrive asynchronously, so expected ones are polled for
 * with a limit, and unwanted ones get a short wait before the count is checked. The key, threshold
 * and seek target rules are checked at the end without opening a stream.
 */
#include "fake_emby_server.h"
#include "manual_clock.h"
#include "../player/media_route.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "core/app_diagnostics_logger.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"
#include "await.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

// Neither a window nor a sound device is needed with these outputs. The missing sound device test
// builds its own outputs, because it needs audio switched on.
constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
// Upper bound only: the polling macros return as soon as their condition holds, so a large value
// costs time just when an open hangs.
constexpr int openLimitMs = 60000;

// The clip is made at the first call and kept for the whole run. Its 10 s length is built into the
// tests: the 9.3 s seek, the 90 % mark and the resume rows change meaning if it changes.
QByteArray clipBytes()
{
    static const QByteArray bytes = readFileBytes(makeTestClip({.seconds = 10}));
    return bytes;
}

// A tick is 100 ns, so a microsecond holds ten of them: 1 s is 1,000,000 µs and gives 10,000,000
// ticks.
qint64 ticksOf(Micros m)
{
    return m.count() * 10;
}

// Looks for the token in the request target, which includes the query, and in the header values.
// The search is for a substring, so a token embedded in a longer header value is found too.
bool carriesToken(const RecordedRequest &r)
{
    const QByteArray token = FakeEmbyServer::token.toUtf8();
    if (r.target.contains(token))
        return true;
    for (const auto &[name, value] : r.headers)
        if (value.contains(token))
            return true;
    return false;
}

// Member order matters: the store's default path comes from dirs, and state is built on store and
// secrets, so each must exist first. Controllers are given state and a pointer to clock, so a test
// declares its Fixture before the controller, which is then destroyed first.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store;
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    FakeEmbyServer emby{clipBytes()};

    // The settings file where it is asked to be, else in the test's own folder.
    explicit Fixture(const QString &settingsPath = {})
        : store(settingsPath.isEmpty() ? dirs.root() + u"/settings.json" : settingsPath)
    {
        // The cache is reached through a static call and so is not tied to one fixture. Clearing
        // it keeps a redirect resolved in one test from deciding where the stream of the next one
        // goes.
        StreamRedirectResolver::clearCache();
        // Loading is awaited before anything is set, so the values set below are applied on top of
        // what was loaded.
        await(state.loadFromStorage());
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        // The id srv1 set here is the server part that localKey() uses; the two must stay the
        // same, or tests would look up a position nobody stored.
        state.setActiveServerInfo(ActiveServerInfo{u"srv1"_qs, MediaServerType::Emby, u"Demo"_qs, emby.baseUrl(),
                                                   FakeEmbyServer::token.toString(), FakeEmbyServer::userId.toString()});
    }

    // Fills in the item and title only where the caller left them empty and does not start the
    // page, so a test can inspect or leave the controller before or during its set-up.
    std::unique_ptr<PlayNetworkController> make(PlayNetworkPageArgs args = {})
    {
        if (args.itemId.isEmpty())
            args.itemId = FakeEmbyServer::itemId.toString();
        if (args.title.isEmpty())
            args.title = u"Clip"_qs;
        PlayNetworkController::Options options;
        // With this clock, waits such as the 5 s progress tick end only when a test advances it,
        // not as real time passes.
        options.clock = &clock;
        options.outputs = headless;
        return std::make_unique<PlayNetworkController>(std::move(args), state, options);
    }

    // Starts the page's set-up and waits for the open to end.
    std::unique_ptr<PlayNetworkController> opened(PlayNetworkPageArgs args = {})
    {
        // The open may have ended in failure, so callers look at error() or playerReady()
        // themselves.
        auto c = make(std::move(args));
        c->start();
        waitOpen(*c);
        return c;
    }

    // Waits until loading is over and no open is running, whether it succeeded or not. By default
    // a timeout records a failure and returns from this helper only, so the calling test runs on.
    static void waitOpen(PlayNetworkController &c)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && !c.openRunning(), openLimitMs);
    }

    // Builds the key with the same function the reports use, so tests read and preset the very
    // entry the controller works with.
    QString localKey() const { return NetworkPlaybackReports::localProgressKeyFor(u"srv1"_qs, FakeEmbyServer::itemId.toString()); }
};

// The messages of the settings log written since a mark.
struct SettingsLog
{
    // The mark is taken when the object is created, so create it before the action whose messages
    // are wanted.
    qsizetype start = AppDiagnosticsLogger::instance().snapshot().size();
    // Takes a fresh snapshot at each call, which lets a polling macro call it repeatedly until the
    // expected messages are there.
    QStringList messages() const
    {
        QStringList out;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(start))
            if (e.category == u"settings")
                out.append(e.message);
        return out;
    }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// it is named after, which then runs once per row. Tests that need a controller build a Fixture of
// their own, so requests and settings do not carry over between rows.
class TestPlayNetworkController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    // Follows one viewing from open to leaving. The steps build on each other: the start report, a
    // progress report, the played mark at the threshold, then a single stop that also clears the
    // stored position.
    void opensTheServerStreamAndReportsOnePlaySession()
    {
        Fixture f;
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        // The comparison ends at DeviceId= because the device's own value is not fixed by the
        // test.
        QVERIFY(c->streamUrl().startsWith(f.emby.baseUrl() + u"/emby/Videos/item1/stream?static=true&MediaSourceId=ms-1"
                                                                 "&PlaySessionId=ps-1&UserId=u1&DeviceId="));
        QCOMPARE(c->streamSizeBytes(), std::optional<qint64>(clipBytes().size()));
        const QList<RecordedRequest> stream = f.emby.streamRequests();
        QVERIFY(!stream.isEmpty());
        QCOMPARE(stream.first().header("X-Emby-Token"), FakeEmbyServer::token.toUtf8());

        // Start: once the player runs, with the session and source of the playback information.
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing").size(), 1, 10000);
        const QJsonObject start = f.emby.bodiesOf(u"Sessions/Playing").first();
        QCOMPARE(start.value(u"ItemId").toString(), u"item1"_qs);
        QCOMPARE(start.value(u"MediaSourceId").toString(), u"ms-1"_qs);
        QCOMPARE(start.value(u"PlaySessionId").toString(), u"ps-1"_qs);
        QCOMPARE(start.value(u"IsPaused").toBool(), false);

        // Progress: the sync's 5 s tick.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 1s, 20000);
        f.clock.advance(5s);
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Progress").size(), 1, 10000);
        const QJsonObject progress = f.emby.bodiesOf(u"Sessions/Playing/Progress").first();
        QCOMPARE(progress.value(u"PlaySessionId").toString(), u"ps-1"_qs);
        QVERIFY(progress.value(u"PositionTicks").toInteger() > 0);
        QVERIFY(f.store.getInt(f.localKey()).value_or(0) > 0);

        // Played: the threshold (90 % of 10 s) marks the item once. Paused there, so that the end
        // of the stream (whose stop report carries the flag too) cannot come first on a slow machine.
        await(c->playerService().pause());
        // 9.3 s lies past the threshold of 9.0 s and still short of the 10 s end.
        await(c->playerService().seek(Micros(9'300'000), true));
        QTRY_VERIFY_WITH_TIMEOUT(c->reports().playedMarked(), 10000);
        // Counts the updates with Played set to true; an update without the field reads as false
        // and is not counted.
        auto markedPlayed = [&f] {
            const QList<QJsonObject> updates = f.emby.bodiesOf(u"UserData");
            return std::count_if(updates.begin(), updates.end(), [](const QJsonObject &b) { return b.value(u"Played").toBool(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(markedPlayed(), 1, 10000);
        // Gives a second, unwanted mark time to arrive; without the wait the next check could pass
        // too early.
        QTest::qWait(200);
        QCOMPARE(markedPlayed(), 1);
        await(c->playerService().play());

        // Stop: the end of the stream, then leaving the page, give one stop report.
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1, 20000);
        const QJsonObject stop = f.emby.bodiesOf(u"Sessions/Playing/Stopped").first();
        QCOMPARE(stop.value(u"PlaySessionId").toString(), u"ps-1"_qs);
        QVERIFY(stop.value(u"PositionTicks").toInteger() >= ticksOf(9s));
        // Destroying the controller is leaving the page. The stop for this session went out at the
        // end of the stream, so the count must stay at one.
        c.reset();
        QTest::qWait(200);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
        // The stop's own position update carries the played flag too.
        QTRY_COMPARE_WITH_TIMEOUT(markedPlayed(), 2, 10000);
        QCOMPARE(f.emby.bodiesOf(u"UserData").last().value(u"Played").toBool(), true);
        // A played item forgets its local position, once the server has answered the stop.
        QTRY_VERIFY_WITH_TIMEOUT(!f.store.getInt(f.localKey()), 10000);
    }

    // While playing on a full or read-only disk, the position stored every second fails without
    // a word to the user (no "not saved" message, no error on the page) and the log notes the
    // run once, and once more when a write succeeds again.
    void localProgressOnAFailingDiskShowsNothing_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("disk full") << false;
        QTest::newRow("read-only profile") << true;
    }
    void localProgressOnAFailingDiskShowsNothing()
    {
        QFETCH(bool, readOnly);
        SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        // The settings file lies on the small file system. That object is declared before the
        // fixture and so outlives the store writing to it.
        Fixture f(fs.path() + u"/settings.json");
        // Proves that writing works before the disk is made to fail, so the failure logged later
        // comes from that step.
        QVERIFY(f.store.flush());
        auto c = f.opened();
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 500ms, 20000);
        // The spy and the log mark are set before the disk fails; set later, they could miss the
        // first failure.
        QSignalSpy notSaved(&f.state, &AppState::settingsNotSaved);
        SettingsLog log;
        QVERIFY(readOnly ? fs.setReadOnly(true) : fs.fill());

        // Three seconds of positions, each stored and failing.
        const Micros from = c->lastPosition();
        // Playback has to move on by 3 s in spite of the failing writes, which also gives several
        // of them the chance to log.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > from + 3s, 20000);
        QTRY_COMPARE(log.messages(), QStringList{"Settings write failed"});
        // A forced write still fails here, and the log check below shows that this adds no second
        // message.
        QVERIFY(!f.store.flush());
        QCOMPARE(notSaved.count(), 0);
        QCOMPARE(f.state.error(), QString());
        QCOMPARE(log.messages(), QStringList{"Settings write failed"});

        if (readOnly)
            QVERIFY(fs.setReadOnly(false));
        else
            fs.makeRoom();
        // The whole list is compared, so a repeated failure or recovery message would fail the
        // test as well.
        QTRY_COMPARE_WITH_TIMEOUT(log.messages(),
                                  (QStringList{"Settings write failed", "Settings written after a failed write"}), 30000);
        const std::optional<qint64> stored = f.store.getInt(f.localKey());
        QVERIFY(stored && *stored > ticksOf(from));
        // Reads the file directly, because the store's answer above could come from memory and
        // would not prove that the write reached the disk.
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(file.readAll()).object().value(f.localKey()).toInteger() > ticksOf(from));
        QCOMPARE(notSaved.count(), 0);
    }

    void leavingSendsExactlyOneStopAndKeepsThePosition()
    {
        Fixture f;
        auto c = f.opened();
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 1s, 20000);
        // Disposing twice and later destroying the controller must add up to one stop report, so
        // dispose() has to tolerate repeated calls.
        c->dispose();
        c->dispose();
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.emby.bodiesOf(u"UserData").isEmpty(), 10000);
        const QJsonObject update = f.emby.bodiesOf(u"UserData").last();
        // The default of true makes a missing field fail: the update has to say explicitly that
        // the item was not played.
        QCOMPARE(update.value(u"Played").toBool(true), false);
        const qint64 stopped = f.emby.bodiesOf(u"Sessions/Playing/Stopped").first().value(u"PositionTicks").toInteger();
        QVERIFY(stopped >= ticksOf(1s));
        // The stored position is in ticks and equals the reported one exactly, with no tolerance.
        QCOMPARE(f.store.getInt(f.localKey()), std::optional<qint64>(stopped));
        // The store writes its file on a worker; once written, a later start reads the same.
        QVERIFY(f.store.flush());
        QCOMPARE(SettingsStore(f.store.path()).getInt(f.localKey()), std::optional<qint64>(stopped));
        c.reset();
        QTest::qWait(100);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
    }

    // The largest of the three positions wins, and the result is then kept 5 s clear of the end.
    // In the last row 60,000 ms is beyond the 10,000 ms clip, so the target becomes 10,000 - 5,000
    // = 5,000 ms.
    void resumeGoesToTheLargestKnownPosition_data()
    {
        QTest::addColumn<qint64>("callerMs");
        QTest::addColumn<qint64>("serverMs");
        QTest::addColumn<qint64>("localMs");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("local largest") << 2000LL << 4000LL << 6000LL << 6000LL;
        QTest::newRow("server largest") << 2000LL << 7000LL << 3000LL << 7000LL;
        QTest::newRow("caller largest") << 5000LL << 0LL << 0LL << 5000LL;
        // Beyond the 10 s clip: 5 s before its end.
        QTest::newRow("beyond the end") << 0LL << 0LL << 60000LL << 5000LL;
    }
    void resumeGoesToTheLargestKnownPosition()
    {
        QFETCH(qint64, callerMs);
        QFETCH(qint64, serverMs);
        QFETCH(qint64, localMs);
        QFETCH(qint64, expectedMs);
        Fixture f;
        // One millisecond is 10,000 ticks, so 7,000 ms becomes 70,000,000.
        f.emby.resumeTicks = serverMs * 10000;
        // Zero stands for no stored position: the key stays unset, just as the caller's position
        // below becomes an empty optional.
        if (localMs)
            f.store.setInt(f.localKey(), localMs * 10000);
        PlayNetworkPageArgs args;
        args.startPosition = callerMs ? std::optional(Micros(callerMs * 1000)) : std::nullopt;
        auto c = f.opened(args);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        // Landed within 1 s: the start report goes out at once, at the resumed position.
        QVERIFY(!c->resumeSeekPending());
        QVERIFY(c->showStartOverHint());
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing").size(), 1, 10000);
        const qint64 startTicks = f.emby.bodiesOf(u"Sessions/Playing").first().value(u"PositionTicks").toInteger();
        // The tolerance of 10,000,000 ticks is 1 s either way: for 7,000 ms, a start between
        // 60,000,000 and 80,000,000 ticks passes.
        QVERIFY2(std::abs(startTicks - expectedMs * 10000) <= 10'000'000, qPrintable(QString::number(startTicks)));
        // The start-over hint goes after its 5 s.
        f.clock.advance(5s);
        QTRY_VERIFY(!c->showStartOverHint());
    }

    // Without playback information there is no play session or media source id. The stream is then
    // opened by item id alone, session reports are left out, and the position update on leaving is
    // still sent.
    void failedPlaybackInformationPlaysTheStaticStreamWithoutReports()
    {
        Fixture f;
        f.emby.playbackInfoStatus = 500;
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        QVERIFY(c->streamUrl().startsWith(f.emby.baseUrl() + u"/emby/Videos/item1/stream?static=true&UserId=u1&DeviceId="));
        QVERIFY(!c->playSessionId() && !c->mediaSourceId());
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 500ms, 20000);
        c.reset();
        // Waiting for the update sent on leaving means the scan below also covers requests made at
        // that point, not just those of the open.
        QTRY_VERIFY_WITH_TIMEOUT(!f.emby.bodiesOf(u"UserData").isEmpty(), 10000);
        for (const RecordedRequest &r : f.emby.http.requests())
            QVERIFY2(!r.path.startsWith(u"/emby/Sessions"), qPrintable(r.path));
    }

    void foreignSourcesGetNoCredentials_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("foreign direct URL") << false;
        QTest::newRow("server stream redirecting away") << true;
    }
    void foreignSourcesGetNoCredentials()
    {
        QFETCH(bool, redirect);
        Fixture f;
        FakeHttpServer cdn;
        serveMedia(cdn, u"/cdn/clip.mkv"_qs, clipBytes());
        const QString cdnUrl = cdn.url(u"/cdn/clip.mkv?sig=abc"_qs).toString();
        // Both rows lead to the second server in different ways: the fake server answers its
        // stream path with a redirect, or the media source names the foreign URL itself.
        if (redirect) {
            f.emby.http.on("*", f.emby.streamPath(), FakeResponse{.status = 302, .headers = {{"Location", cdnUrl.toUtf8()}}});
        } else {
            QJsonObject source = f.emby.mediaSources.first().toObject();
            source.insert(u"DirectStreamUrl"_qs, cdnUrl);
            f.emby.mediaSources = {source};
        }
        // Another port of the same address is another origin.
        auto c = f.opened();
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        // Only a directly named foreign URL counts as external. In the redirect row the chosen
        // stream is still the server's own, and it is the redirect target that must not get the
        // token.
        QCOMPARE(c->isExternalStream(), !redirect);
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 500ms, 20000);
        // Without this check the loop below would pass on an empty list, having proved nothing.
        QVERIFY(!cdn.requests().isEmpty());
        for (const RecordedRequest &r : cdn.requests())
            QVERIFY2(!carriesToken(r), r.target.constData());
    }

    // A media source path with another scheme is passed over in favour of the server's static
    // stream. The recorded stream request shows that this stream was really fetched.
    void serverPathsOtherThanHttpAreNotOpened()
    {
        Fixture f;
        QJsonObject source = f.emby.mediaSources.first().toObject();
        source.insert(u"Path"_qs, u"lavfi://testsrc"_qs);
        f.emby.mediaSources = {source};
        auto c = f.opened();
        QVERIFY(c->playerReady());
        QVERIFY(c->streamUrl().startsWith(f.emby.baseUrl() + u"/emby/Videos/item1/stream?static=true"));
        QVERIFY(!f.emby.streamRequests().isEmpty());
    }

    void failedOpenShowsAMaskedErrorAndLeavesPositionsAlone()
    {
        Fixture f;
        // 42,000,000 ticks are 4.2 s, a position from an earlier viewing. An open that never
        // played must neither overwrite nor remove it.
        f.store.setInt(f.localKey(), 42'000'000);
        f.emby.http.on("*", f.emby.streamPath(), FakeResponse::text(404, "gone"));
        auto c = f.opened();
        QVERIFY(c->error());
        QVERIFY(!c->playerReady());
        QVERIFY(!c->error()->contains(FakeEmbyServer::token));
        c.reset();
        // Leaves time for a wrongly sent update or stop to arrive before their absence is checked.
        QTest::qWait(200);
        QCOMPARE(f.store.getInt(f.localKey()), std::optional<qint64>(42'000'000));
        QVERIFY(f.emby.bodiesOf(u"UserData").isEmpty());
        QVERIFY(f.emby.bodiesOf(u"Sessions/Playing/Stopped").isEmpty());
    }

    void noSoundDeviceIsANoticeAndPlaybackGoesOn()
    {
        Fixture f;
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.title = u"Clip"_qs;
        // The options are built by hand because the fixture's make() always uses the headless
        // outputs, which have audio off.
        PlayNetworkController::Options options;
        options.clock = &f.clock;
        // A sound driver with a device that does not exist: libmpv goes on without sound.
        options.outputs = PlayerOutputs{.renderVideo = false, .audio = true, .audioOutput = "alsa",
                                        .audioDevice = "alsa/tavimo-no-such-device"};
        PlayNetworkController c(std::move(args), f.state, options);
        // Connected before start(), so a notice raised during the open is counted too.
        QSignalSpy snacks(&c, &PlayNetworkController::snackBar);
        c.start();
        Fixture::waitOpen(c);
        QTRY_VERIFY_WITH_TIMEOUT(c.lastPosition() > 1s, 20000);
        QVERIFY2(!c.error(), qPrintable(c.error().value_or(QString())));
        QVERIFY(c.controlsEnabled());
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), PlayNetworkController::noAudioDeviceText.toString());
    }

    void reopenEndsTheOldSessionFirstAndOverlappingOpensRunOnce()
    {
        Fixture f;
        auto c = f.opened();
        // The first start report is awaited so that the later counts have a fixed base of one
        // start and no stop.
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing").size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 500ms, 20000);
        // Two reloads at once: the second overtakes the first, which ends without a player of its
        // own, a report or an error.
        QCoro::Task<> first = c->reload();
        // A QCoro task begins running at the call, so the first reload is already under way when
        // this one starts. Only the second is awaited, since it is the one that ends with a
        // player.
        QCoro::Task<> second = c->reload();
        await(std::move(second));
        Fixture::waitOpen(*c);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(c->playerReady());
        // Three opens were asked for, but the overtaken one reports nothing: two starts, and one
        // stop for the session that the reload ended.
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing").size(), 2, 10000);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
        // Only the new player's events drive the page.
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 300ms, 20000);
        c.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 2, 10000);
    }

    void pushingAnotherPageStopsAndDropsThePlayer()
    {
        Fixture f;
        auto c = f.opened();
        QTRY_VERIFY_WITH_TIMEOUT(c->lastPosition() > 500ms, 20000);
        c->didPushNext();
        // Checked without waiting: the player must be gone by the time didPushNext() returns.
        // Destroying the controller later must not send a second stop.
        QVERIFY(!c->playerReady());
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1, 10000);
        c.reset();
        QTest::qWait(100);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
    }

    // The page is left while one of its loads waits on the server; the answer then lands.
    void leavingWhileALoadRunsIsSafe_data()
    {
        QTest::addColumn<QString>("slowPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requestsBeforeLeaving");
        QTest::addColumn<bool>("danmaku");
        QTest::newRow("playback information") << u"/emby/Items/item1/PlaybackInfo"_qs << 200 << 1 << false;
        // The second lookup of the item is the automatic danmaku load's, after the open.
        QTest::newRow("danmaku item lookup, failing") << u"/emby/Users/u1/Items/item1"_qs << 500 << 2 << true;
    }
    void leavingWhileALoadRunsIsSafe()
    {
        QFETCH(QString, slowPath);
        QFETCH(int, status);
        QFETCH(int, requestsBeforeLeaving);
        QFETCH(bool, danmaku);
        Fixture f;
        if (danmaku) {
            // The address points at the fake server, so a request sent after leaving would show up
            // in its record.
            await(f.state.danmakuSettings().setDanmakuApiUrls({f.emby.baseUrl() + u"/danmaku"_qs}));
            await(f.state.danmakuSettings().setDanmakuEnabled(true));
            await(f.state.danmakuSettings().setDanmakuLoadMode(DanmakuLoadMode::Online));
        }
        // The 300 ms delay leaves time to destroy the controller after the request was recorded
        // and before its answer arrives.
        f.emby.http.on("GET", slowPath, FakeResponse{.status = status, .body = "{}", .delayMs = 300});
        const auto requested = [&] {
            int n = 0;
            for (const RecordedRequest &r : f.emby.http.requests())
                n += r.path == slowPath;
            return n;
        };
        // Uses make() rather than opened(), which would wait for the open to end, while the first
        // row has to leave in the middle of it.
        auto c = f.make();
        c->start();
        QTRY_COMPARE_WITH_TIMEOUT(requested(), requestsBeforeLeaving, openLimitMs);
        c.reset();
        // Longer than the 300 ms delay, so the late answer is handled while the test still runs
        // and the controller is already gone.
        QTest::qWait(800);
        if (!danmaku) { // left before playing: nothing is reported
            QVERIFY(f.emby.bodiesOf(u"Sessions/Playing").isEmpty());
            QVERIFY(f.emby.bodiesOf(u"UserData").isEmpty());
        }
        // The late answer must not carry the load on to its next step, a request to the danmaku
        // address.
        for (const RecordedRequest &r : f.emby.http.requests())
            QVERIFY2(!r.path.startsWith(u"/danmaku"), qPrintable(r.path));
    }

    // Slashes and colons in the server part each become one underscore, so :// turns into three.
    // Letters, digits, dots, hyphens and underscores stay. Positions are stored under these keys,
    // so a change to the format would lose sight of those already saved.
    void localProgressKey_data()
    {
        QTest::addColumn<QString>("serverPart");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash") << "srv/1" << "networkPlaybackProgress_v1:srv_1:42";
        QTest::newRow("base url") << "http://h.example:8096" << "networkPlaybackProgress_v1:http___h.example_8096:42";
        QTest::newRow("kept") << "a-Z.9_" << "networkPlaybackProgress_v1:a-Z.9_:42";
    }
    void localProgressKey()
    {
        QFETCH(QString, serverPart);
        QTEST(NetworkPlaybackReports::localProgressKeyFor(serverPart, u"42"_qs), "expected");
    }

    // With neither an active server nor an id in the profile, the base URL takes the server's
    // place in the key. The controller is never started, so the example address is not contacted.
    void noServerIdUsesTheBaseUrl()
    {
        Fixture f;
        ServerProfile profile;
        profile.baseUrl = u"http://h.example:8096"_qs;
        PlayNetworkPageArgs args;
        args.server = profile;
        args.itemId = u"42"_qs;
        // Clears the server that the fixture set, whose id would otherwise be available for the
        // key.
        f.state.setActiveServerInfo(std::nullopt);
        auto c = f.make(args);
        QCOMPARE(c->reports().localProgressKey(), u"networkPlaybackProgress_v1:http___h.example_8096:42"_qs);
    }

    // The threshold itself counts as played: 90 % of 40 min is 36 min, or 2,160,000 ms, and one
    // millisecond less is not enough. With a duration of zero nothing counts as played, whatever
    // the position.
    void playedThreshold_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<bool>("played");
        QTest::newRow("90 %, exactly") << 90 << 36 * 60000LL << 40 * 60000LL << true;
        QTest::newRow("90 %, just before") << 90 << 36 * 60000LL - 1 << 40 * 60000LL << false;
        QTest::newRow("no duration") << 90 << 5000LL << 0LL << false;
        QTest::newRow("75 % floor") << 75 << 75000LL << 100000LL << true;
    }
    void playedThreshold()
    {
        QFETCH(int, percent);
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        Fixture f;
        // Set before the controller is made, so the percentage is in place whenever the reports
        // read it.
        await(f.state.playbackSettings().setMarkPlayedThresholdPercent(percent));
        auto c = f.make();
        QTEST(c->reports().isPlayedByThreshold(Micros(positionMs * 1000), Micros(durationMs * 1000)), "played");
    }

    // Targets are held between zero and 5 s before the end: 42 min of 42 min gives 2,520,000 -
    // 5,000 = 2,515,000 ms. A 3 s file would give -2,000 ms, which is raised to 0. While the
    // duration is unknown, given as 0, the upper bound does not apply.
    void safeSeekTarget_data()
    {
        QTest::addColumn<qint64>("targetMs");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("at the end") << 42 * 60000LL << 42 * 60000LL << 42 * 60000LL - 5000;
        QTest::newRow("short") << 10000LL << 3000LL << 0LL;
        QTest::newRow("no duration yet") << 10000LL << 0LL << 10000LL;
        QTest::newRow("inside") << 10000LL << 20000LL << 10000LL;
        QTest::newRow("negative") << -5LL << 20000LL << 0LL;
    }
    void safeSeekTarget()
    {
        QFETCH(qint64, targetMs);
        QFETCH(qint64, durationMs);
        QFETCH(qint64, expectedMs);
        // The namespace is needed here: inside this slot the bare name would find the slot itself,
        // not the function under test.
        QCOMPARE(tavimo::safeSeekTarget(Micros(targetMs * 1000), Micros(durationMs * 1000)),
                 Micros(expectedMs * 1000));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestPlayNetworkController)
#include "tst_play_network_controller.moc"
