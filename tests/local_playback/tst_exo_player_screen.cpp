/*
 * Runs ExoPlayerScreenController against a scripted video player and checks how it maps addresses
 * to sources, takes over a playlist, handles a failing open, logs and shows its notice. A test
 * that needs a controller builds a Fixture, which loads the settings first and then lends its
 * state, clock and player factory. The players made by that factory write into one shared call
 * list and report one shared value, so a test reads or changes them from outside. An opening
 * finishes asynchronously, so the spy on openFinished has to be attached before the opening
 * starts.
 */
#include "await.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/local_playback/exo_player_screen.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

// This platform has no platform video player: a scripted one stands in for it.
struct ScriptedPlayers
{
    // Sources in the order the factory received them, added before the player exists, so a source
    // whose initialize() later throws is listed too.
    QList<PlatformVideoPlayer::Source> created;
    // One list for all players, which keeps the order of calls visible across them.
    QStringList calls;
    QSet<QString> failing; // locations whose initialise fails
    // Returned by value() of every player, so a test can change the playback state after the
    // controller has taken its player.
    PlatformVideoPlayer::Value value;

    // Holds a reference to the script and keeps no playback state of its own, so the
    // ScriptedPlayers must outlive each player.
    class Player : public PlatformVideoPlayer
    {
    public:
        Player(ScriptedPlayers &s, Source source) : m_s(s), m_source(std::move(source)) {}
        QCoro::Task<> initialize() override
        {
            // Logged before the failure check, so a failed attempt still leaves its "init" entry.
            m_s.calls.append(u"init "_qs + m_source.location);
            if (m_s.failing.contains(m_source.location))
                throw AppError(u"cannot open"_qs);
            co_return;
        }
        QCoro::Task<> seekTo(Micros p) override
        {
            // Microseconds become whole milliseconds by integer division: 4 s is 4000000 us and is
            // logged as "seek 4000".
            m_s.calls.append(u"seek "_qs + QString::number(p.count() / 1000));
            co_return;
        }
        QCoro::Task<> play() override
        {
            m_s.calls.append(u"play"_qs);
            co_return;
        }
        QCoro::Task<> pause() override
        {
            m_s.calls.append(u"pause"_qs);
            co_return;
        }
        QCoro::Task<> dispose() override
        {
            m_s.calls.append(u"dispose"_qs);
            co_return;
        }
        Value value() const override { return m_s.value; }

    private:
        ScriptedPlayers &m_s;
        Source m_source;
    };

    PlatformVideoPlayer::Factory factory()
    {
        // The lambda captures this, so the ScriptedPlayers must neither move nor die while a
        // controller holds the factory.
        return [this](const PlatformVideoPlayer::Source &source) -> std::unique_ptr<PlatformVideoPlayer> {
            created.append(source);
            return std::make_unique<Player>(*this, source);
        };
    }
};

// The member order matters: the store needs the directory, and the state needs the store and the
// secrets. Destruction runs in reverse, and a controller declared after the fixture in a test goes
// before all of them.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    ScriptedPlayers players;

    Fixture()
    {
        // Both steps are awaited here, so a controller starts from loaded settings and an empty
        // list of danmaku API addresses.
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({}));
    }

    // Creates a real one-byte file, so the path exists. The content need not be a video because
    // the scripted player doesn't open it.
    QString file(const QString &name)
    {
        const QString path = dirs.root() + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    std::unique_ptr<ExoPlayerScreenController> make()
    {
        return std::make_unique<ExoPlayerScreenController>(state, true,
                                                            ExoPlayerScreenController::Options{&clock, players.factory()});
    }
};

} // namespace

class TestExoPlayerScreen : public QObject
{
    Q_OBJECT
private slots:
    void sourceKinds_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("headers");
        QTest::newRow("bare path: file") << "/media/a.mkv" << false << "/media/a.mkv" << 0;
        QTest::newRow("http with host: network with headers") << "http://127.0.0.1:9/a.mkv" << true
                                                             << "http://127.0.0.1:9/a.mkv" << 1;
        QTest::newRow("http without host: network without headers") << "http:a.mkv" << true << "http:a.mkv" << 0;
        QTest::newRow("file URL: its file") << "file:///media/b.mkv" << false << "/media/b.mkv" << 0;
        QTest::newRow("other scheme: network without headers") << "rtsp://h/s" << true << "rtsp://h/s" << 0;
    }
    void sourceKinds()
    {
        QFETCH(QString, address);
        // Every row offers the same single header, so the count of 1 or 0 tells whether it was
        // passed on. "http:a.mkv" has a scheme but no host and gets none.
        const PlatformVideoPlayer::Source s = PlatformVideoPlayer::sourceFor(address, {{u"User-Agent"_qs, u"t"_qs}});
        QTEST(s.network, "network");
        QTEST(s.location, "location");
        QTEST(int(s.headers.size()), "headers");
    }

    void handoffOpensTicksAndStopsWhenCovered()
    {
        Fixture f;
        const QString a = f.file(u"a.mkv"_qs);
        const QString b = f.file(u"b.mkv"_qs);
        // The entry with the blank path is dropped, which leaves two files. Index 9 lies past
        // their end and becomes 1, so b is the file that opens.
        f.state.pendingLocalPlaybackHandoff =
            LocalPlaybackHandoff{{{u"blank"_qs, u" "_qs, 0}, {u"a"_qs, a, 1}, {u"b"_qs, b, 1}}, 9, 4000ms, false};
        auto c = f.make();
        QSignalSpy opened(c.get(), &ExoPlayerScreenController::openFinished);
        c->setUp();
        QTRY_VERIFY(opened.size() >= 1);
        QCOMPARE(c->files().size(), 2);
        QCOMPARE(c->currentIndex(), 1);
        QVERIFY(!c->error());
        // The start position is sought after initialise and before the final pause; no "play" may
        // appear, as the handoff ends with false.
        QCOMPARE(f.players.calls, (QStringList{u"init "_qs + b, u"seek 4000"_qs, u"pause"_qs}));
        QCOMPARE(c->position(), Micros(4s));

        f.players.value = {7s, true, false};
        // The new value reaches the controller through its tick, which runs on the manual clock;
        // without this advance the position would stay at 4 s.
        f.clock.advance(250ms);
        QTRY_COMPARE_WITH_TIMEOUT(c->position(), Micros(7s), 30000);
        QVERIFY(c->buffering());
        QVERIFY(c->danmaku().paused());

        c->didPushNext();
        // Player and tick are gone as soon as didPushNext() returns, while the dispose call may
        // come later and is therefore waited for.
        QVERIFY(!c->hasPlayer());
        QVERIFY(!c->tickRunning());
        QTRY_COMPARE(f.players.calls.last(), u"dispose"_qs);
    }

    void everyCandidateFailing()
    {
        Fixture f;
        const QString a = f.file(u"a.mkv"_qs);
        f.players.failing.insert(a);
        auto c = f.make();
        QSignalSpy opened(c.get(), &ExoPlayerScreenController::openFinished);
        // Starts the task without awaiting it; openFinished is emitted for a failed opening as
        // well, so the wait below ends.
        startGuarded(c->playFile(LocalPlaylistEntry{a, u"a.mkv"_qs, 1, {}}, 0));
        QTRY_VERIFY(opened.size() >= 1);
        QCOMPARE(c->error(), std::optional<QString>(u"cannot open"_qs));
        QVERIFY(!c->hasPlayer());
        QVERIFY(!c->tickRunning());
    }

    // The opening's log lines carry the same keys as the libmpv screen's, under the screen's category.
    void openingLogsItsCandidates()
    {
        Fixture f;
        const QString a = f.file(u"a.mkv"_qs);
        auto c = f.make();
        QSignalSpy opened(c.get(), &ExoPlayerScreenController::openFinished);
        // The logger is shared by the whole process and may already hold entries of earlier tests,
        // so only those from this index on are examined.
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        startGuarded(c->playFile(LocalPlaylistEntry{a, u"a.mkv"_qs, 1, {}}, 0));
        QTRY_VERIFY(opened.size() >= 1);

        std::optional<AppDiagnosticsLogEntry> resolved;
        const QList<AppDiagnosticsLogEntry> all = AppDiagnosticsLogger::instance().snapshot();
        for (qsizetype i = logStart; i < all.size(); ++i) {
            if (all[i].category != ExoPlayerScreenController::logCategory)
                continue;
            // Checked for each entry of the category, not just for the one with the candidates.
            QCOMPARE(all[i].data.value(u"fileName"_qs), u"a.mkv"_qs);
            if (all[i].message == u"Resolved local playback candidates")
                resolved = all[i];
        }
        QVERIFY(resolved);
        QCOMPARE(resolved->data.value(u"looksLikeStrm"_qs), u"false"_qs);
        QCOMPARE(resolved->data.value(u"count"_qs), u"1"_qs);
        // The log holds the address in its summarised form, so the location given to the factory
        // goes through the same function before comparing.
        QCOMPARE(resolved->data.value(u"candidates"_qs), AppDiagnosticsLogger::summarizeUrl(f.players.created.first().location));
    }

    void viewShowsTheNotice()
    {
        Fixture f;
        ExoPlayerScreen screen(f.state, true, {&f.clock, PlatformVideoPlayer::unavailableFactory()});
        QCOMPARE(screen.findChild<QLabel *>(u"exoTitle"_qs)->text(), u"本地播放（Exo）"_qs);
        QCOMPARE(screen.findChild<QLabel *>(u"exoNotice"_qs)->text(), u"Exo 内核仅支持 Android"_qs);
        QVERIFY(screen.controller().files().isEmpty());
    }
};

QTEST_MAIN(TestExoPlayerScreen)
#include "tst_exo_player_screen.moc"
