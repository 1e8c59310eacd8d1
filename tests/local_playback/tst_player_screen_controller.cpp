#include "../player/media_route.h"
#include "await.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/pages/local_playback/local_playback_candidates.h"
#include "app/pages/local_playback/player_screen_controller.h"
#include "core/app_diagnostics_logger.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;
using Panel = PlayerScreenController::SidePanel;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr int openLimitMs = 60000;

QString clip(int seconds)
{
    return makeTestClip({.seconds = seconds, .width = 160, .height = 120, .fps = 10});
}

// 90 s with an English and a Japanese audio stream and a Chinese subtitle stream.
QString multiTrackClip()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    static QTemporaryDir dir;
    const QString srt = dir.path() + u"/subs.srt"_qs;
    QFile f(srt);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write subtitles");
    f.write("1\n00:00:01,000 --> 00:01:20,000\nhello\n\n");
    f.close();
    const QString out = dir.path() + u"/multi.mkv"_qs;
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_qs,
                 {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"testsrc2=size=160x120:rate=10:duration=90"_qs,
                  u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"sine=f=440:d=90"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs, u"sine=f=660:d=90"_qs,
                  u"-i"_qs, srt, u"-map"_qs, u"0"_qs, u"-map"_qs, u"1"_qs, u"-map"_qs, u"2"_qs, u"-map"_qs, u"3"_qs,
                  u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs, u"ultrafast"_qs, u"-c:a"_qs, u"aac"_qs, u"-c:s"_qs, u"srt"_qs,
                  u"-metadata:s:a:0"_qs, u"language=eng"_qs, u"-metadata:s:a:1"_qs, u"language=jpn"_qs,
                  u"-metadata:s:s:0"_qs, u"language=chi"_qs, out});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    path = out;
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

LocalPlaylistEntry entryFor(const QString &path, const QString &name = {})
{
    return LocalPlaylistEntry{path, name.isEmpty() ? QFileInfo(path).fileName() : name, QFileInfo(path).size(), {}};
}

QString prop(PlayerScreenController &c, const char *name)
{
    MpvPlayer *player = c.state().playerService().player();
    return player ? player->propertyString(QString::fromLatin1(name)).value_or(QString()) : QString();
}

// The local screen's log lines since `from` (a count of earlier lines).
QList<AppDiagnosticsLogEntry> localLog(qsizetype from = 0)
{
    QList<AppDiagnosticsLogEntry> out;
    const QList<AppDiagnosticsLogEntry> all = AppDiagnosticsLogger::instance().snapshot();
    for (qsizetype i = from; i < all.size(); ++i)
        if (all[i].category == PlayerScreenController::logCategory)
            out.append(all[i]);
    return out;
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    QList<bool> fullscreenCalls;
    QStringList pickedVideos;

    Fixture() { await(state.loadFromStorage()); }

    std::unique_ptr<PlayerScreenController> make(bool fullScreen = false)
    {
        PlayerScreenController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        options.setBorderlessFullscreen = [this](bool on) { fullscreenCalls.append(on); };
        options.pickers.pickVideos = [this]() -> QCoro::Task<QList<LocalPlaylistEntry>> {
            QList<LocalPlaylistEntry> out;
            for (const QString &p : pickedVideos)
                out.append(entryFor(p));
            co_return out;
        };
        return std::make_unique<PlayerScreenController>(state, fullScreen, options);
    }
};

// Waits until `count` openings have ended.
void waitOpenings(QSignalSpy &spy, int count)
{
    QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= count, openLimitMs);
}

void open(PlayerScreenController &c, const LocalPlaylistEntry &entry, int index, std::optional<Micros> start = {},
          std::optional<bool> autoPlay = {})
{
    await(c.playFile(entry, index, start, autoPlay), openLimitMs);
}

} // namespace

class TestPlayerScreenController : public QObject
{
    Q_OBJECT
private slots:
    // The clips live outside every fixture's temporary folders.
    void initTestCase()
    {
        clip(30);
        clip(60);
        multiTrackClip();
    }

    void handoffIntake_data()
    {
        QTest::addColumn<QStringList>("urls"); // "" = blank, "clip" = the test clip
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<bool>("autoPlay");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QString>("name");
        const QStringList three{u"clip"_qs, u"clip"_qs, u"clip"_qs};
        QTest::newRow("start beyond the end opens the last") << three << 7 << true << 3 << 2 << u"c"_qs;
        QTest::newRow("negative start opens the first") << three << -2 << true << 3 << 0 << u"a"_qs;
        QTest::newRow("blank URLs dropped") << QStringList{u""_qs, u"  "_qs, u"clip"_qs} << 2 << true << 1 << 0 << u"c"_qs;
        QTest::newRow("autoPlay false stays paused") << three << 1 << false << 3 << 1 << u"b"_qs;
    }
    void handoffIntake()
    {
        QFETCH(QStringList, urls);
        QFETCH(int, startIndex);
        QFETCH(bool, autoPlay);
        Fixture f;
        LocalPlaybackHandoff handoff;
        const QStringList names{u"a"_qs, u"b"_qs, u"c"_qs};
        for (int i = 0; i < urls.size(); ++i)
            handoff.items.append({names[i], urls[i] == u"clip" ? clip(30) : urls[i], -5});
        handoff.startIndex = startIndex;
        handoff.autoPlay = autoPlay;
        f.state.pendingLocalPlaybackHandoff = handoff;

        auto c = f.make(true);
        QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
        c->setUp();
        QVERIFY(!f.state.pendingLocalPlaybackHandoff); // taken once
        waitOpenings(opened, 1);
        QTEST(int(c->playlist().files().size()), "files");
        QTEST(c->playlist().currentIndex(), "opened");
        QTEST(c->playlist().title(), "name");
        QCOMPARE(c->playlist().files().first().size, 0); // negative sizes become 0
        QVERIFY2(c->state().ready(), qPrintable(c->state().error().value_or(QString())));
        QCOMPARE(prop(*c, "pause"), autoPlay ? u"no"_qs : u"yes"_qs);
    }

    void withoutUsableHandoffNoFile()
    {
        Fixture f;
        for (const std::optional<LocalPlaybackHandoff> &h :
             {std::optional<LocalPlaybackHandoff>(), std::optional(LocalPlaybackHandoff{}),
              std::optional(LocalPlaybackHandoff{{{u"x"_qs, u" "_qs, 0}}, 0, 0ms, true})}) {
            f.state.pendingLocalPlaybackHandoff = h;
            auto c = f.make();
            c->setUp();
            QVERIFY(c->playlist().files().isEmpty());
            QCOMPARE(c->playlist().currentIndex(), -1);
            QCOMPARE(c->playlist().title(), u"Tavimo"_qs);
            QVERIFY(!c->state().playerOpen());
            QVERIFY(!c->state().error());
        }
    }

    // Preferred tracks once per opening, the subtitle options, the log lines.
    void opensWithPreferencesAndSubtitleOptions()
    {
        Fixture f;
        await(f.state.playbackSettings().setPreferredAudioLang(u"jpn"_qs));
        await(f.state.playbackSettings().setPreferredSubtitleLang(u"off"_qs));
        auto c = f.make();
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        const QString path = multiTrackClip();
        open(*c, entryFor(path, u"multi.mkv"_qs), 0);
        QVERIFY2(c->state().ready(), qPrintable(c->state().error().value_or(QString())));
        QVERIFY(c->state().preferredAudioApplied() && c->state().preferredSubtitleApplied());
        int audio = 0, subs = 0;
        qint64 jpnId = -1;
        for (const PlayerTrack &t : c->state().tracks()) {
            audio += t.type == u"audio";
            subs += t.type == u"sub";
            if (t.type == u"audio" && t.lang == u"jpn")
                jpnId = t.id;
        }
        QCOMPARE(audio, 2);
        QCOMPARE(subs, 1);
        QTRY_COMPARE(prop(*c, "aid"), QString::number(jpnId));
        QCOMPARE(prop(*c, "sid"), u"no"_qs);
        QCOMPARE(prop(*c, "sub-margin-y"), u"25"_qs);
        QCOMPARE(prop(*c, "sub-bold"), u"no"_qs);
        QCOMPARE(prop(*c, "sub-ass-override"), u"no"_qs);
        QCOMPARE(prop(*c, "sub-font-size").toDouble(), 32.0);
        QCOMPARE(std::chrono::round<std::chrono::seconds>(c->state().duration()), 90s);
        QVERIFY(!c->state().isNetworkSource());
        QVERIFY(!c->state().netSpeedTimerActive()); // a local file polls no speed
        QVERIFY(c->state().hasThumbnailGenerator());

        // The user's later choice survives later track lists of the same opening.
        c->state().playerService().player()->setPropertyString(u"aid"_qs, u"1"_qs);
        emit c->state().playerService().player()->tracksChanged();
        QCOMPARE(prop(*c, "aid"), u"1"_qs);

        c->panels().setSubtitleOptions(0.5, 80, 30, true, true);
        QTRY_COMPARE(prop(*c, "sub-delay").toDouble(), 0.5);
        QCOMPARE(prop(*c, "sub-font-size").toDouble(), 60.0);
        QCOMPARE(prop(*c, "sub-margin-y"), u"100"_qs);
        QCOMPARE(prop(*c, "sub-bold"), u"yes"_qs);
        QCOMPARE(prop(*c, "sub-ass-override"), u"force"_qs);

        QStringList messages;
        for (const AppDiagnosticsLogEntry &e : localLog(logStart)) {
            messages.append(e.message);
            QCOMPARE(e.data.value(u"fileName"_qs), u"multi.mkv"_qs);
        }
        QVERIFY(messages.contains(u"Resolved local playback candidates"_qs));
        QVERIFY(messages.contains(u"Trying local playback candidate"_qs));
        QVERIFY(messages.contains(u"Selected local playback candidate"_qs));
    }

    void startPositionAndSeeks()
    {
        Fixture f;
        auto c = f.make();
        open(*c, entryFor(clip(60)), 0, Micros(90'000'000));
        QVERIFY(c->state().ready());
        QCOMPARE(std::chrono::round<std::chrono::seconds>(c->state().duration()), 60s);
        // Clamped to the known duration (not 90 s). libmpv's own reports that follow may put the last
        // frame, or a refined duration, a frame or so to either side of it.
        QVERIFY(c->state().position() <= c->state().duration() + 500ms);
        QVERIFY(c->state().position() >= c->state().duration() - 1s);

        // Paused, so that no frame played between a seek and its check moves the position.
        await(c->transport().pause());
        await(c->transport().seekTo(5s));
        QCOMPARE(c->state().position(), Micros(5'000'000));
        await(c->transport().seekRelative(-10s, true));
        QCOMPARE(c->state().position(), Micros(0));
        QCOMPARE(c->chrome().gestureOverlayText(), u"快退 10s"_qs);
        await(c->transport().seekTo(55s));
        await(c->transport().seekRelative(20s, false));
        QCOMPARE(c->state().position(), c->state().duration());
        f.clock.advance(800ms);
        QTRY_VERIFY(!c->chrome().gestureOverlayText());

        c->chrome().desktopSetVolume(0.5);
        QCOMPARE(c->chrome().gestureOverlayText(), u"音量 50%"_qs);
        QCOMPARE(c->chrome().gestureOverlayIcon(), PlayerScreenController::OverlayIcon::Volume);
        QCOMPARE(c->chrome().desktopCurrentVolume(), 0.5);
        c->chrome().desktopSetVolume(0.0);
        QCOMPARE(c->chrome().gestureOverlayIcon(), PlayerScreenController::OverlayIcon::VolumeMuted);
        QCOMPARE(c->chrome().desktopLevelTarget(), PlayerScreenController::LevelTarget::Volume);

        await(c->transport().setRate(1.5));
        QCOMPARE(c->state().currentRate(), 1.5);
    }

    void failures()
    {
        Fixture f;
        QTemporaryDir dir;
        FakeHttpServer server;
        serveMedia(server, u"/live.mkv"_qs, readFileBytes(clip(30)));
        server.on("GET", u"/dead.mkv"_qs, FakeResponse::text(404, "gone"));
        server.on("HEAD", u"/dead.mkv"_qs, FakeResponse::text(404, "gone"));
        const QString dead = server.url(u"/dead.mkv?api_key=SECRET123"_qs).toString();
        const QString live = server.url(u"/live.mkv"_qs).toString();

        // A corrupt file: the player's own failure text.
        const QString corrupt = dir.path() + u"/broken.mkv"_qs;
        writeFile(corrupt, QByteArray(64 * 1024, '\x5a'));
        auto c = f.make();
        open(*c, entryFor(corrupt), 0);
        QVERIFY(c->state().error());
        QVERIFY(!c->state().error()->isEmpty());
        QVERIFY(!c->state().playerOpen());
        QCOMPARE(localLog().last().message, u"All local playback candidates failed"_qs);

        // A file that is gone: the player's failure told in the interface's words; the log keeps
        // the player's own.
        const qsizetype goneFrom = AppDiagnosticsLogger::instance().snapshot().size();
        open(*c, entryFor(dir.path() + u"/gone.mkv"_qs), 0);
        QCOMPARE(c->state().error(), std::optional<QString>(u"无法打开该文件，请确认文件存在且可以读取"_qs));
        const QList<AppDiagnosticsLogEntry> goneLog = localLog(goneFrom);
        QVERIFY(std::any_of(goneLog.cbegin(), goneLog.cend(), [](const AppDiagnosticsLogEntry &e) {
            return e.message == u"Local playback candidate failed" && e.toTextLine().contains(u"loading failed");
        }));

        // A STRM with a dead and a live address plays the live one.
        const QString mixed = dir.path() + u"/mixed.strm"_qs;
        writeFile(mixed, (dead + u'\n' + live + u'\n').toUtf8());
        open(*c, entryFor(mixed), 0);
        QVERIFY2(c->state().ready(), qPrintable(c->state().error().value_or(QString())));
        QVERIFY(c->state().isNetworkSource());
        QVERIFY(c->state().netSpeedTimerActive());

        // An STRM that cannot be read leaves the playing file alone.
        open(*c, entryFor(dir.path() + u"/missing.strm"_qs), 0);
        QVERIFY(c->state().error());
        QVERIFY(c->state().playerOpen());

        // Every address dead: the STRM failure with the player's text, never the key.
        const QString deadOnly = dir.path() + u"/dead.strm"_qs;
        writeFile(deadOnly, dead.toUtf8());
        open(*c, entryFor(deadOnly), 0);
        QVERIFY(c->state().error());
        QVERIFY2(c->state().error()->startsWith(LocalPlaybackCandidates::strmFailedPrefix) || *c->state().error() == u"STRM 播放失败",
                 qPrintable(*c->state().error()));
        QVERIFY(!c->state().error()->contains(u"SECRET123"));
        for (const AppDiagnosticsLogEntry &e : localLog())
            QVERIFY2(!e.toTextLine().contains(u"SECRET123"), qPrintable(e.toTextLine()));
    }

    // The end of a file opens nothing else; the decoding toggle restarts the entry from 0.
    void endOfFileAndHardwareToggle()
    {
        Fixture f;
        QTemporaryDir dir;
        const QString a = dir.path() + u"/ep1.mkv"_qs;
        const QString b = dir.path() + u"/ep2.mkv"_qs;
        QVERIFY(QFile::copy(clip(30), a));
        QVERIFY(QFile::copy(clip(30), b));
        auto c = f.make();
        await(c->playlist().openLocalVideoFromPath(a));
        QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
        waitOpenings(opened, 1);
        QCOMPARE(c->playlist().files().size(), 2);
        QCOMPARE(c->playlist().currentIndex(), 0);

        await(c->transport().seekTo(28s));
        MpvPlayer *player = c->state().playerService().player();
        QTRY_VERIFY_WITH_TIMEOUT(player->isCompleted(), 20000);
        QTest::qWait(300);
        QCOMPARE(c->playlist().currentIndex(), 0);
        QCOMPARE(c->state().playerService().player(), player);
        QVERIFY(prop(*c, "path").endsWith(u"ep1.mkv"));

        await(c->transport().seekTo(20s));
        const bool hw = c->state().hwdecOn();
        await(c->toggleHardwareDecode());
        QCOMPARE(c->state().hwdecOn(), !hw);
        QVERIFY(c->state().ready());
        QCOMPARE(c->playlist().currentIndex(), 0);
        QVERIFY(c->state().position() < Micros(3'000'000));
        QTRY_VERIFY_WITH_TIMEOUT(c->state().isPlaying(), 30000);
    }

    // Two openings overlap: only the newer one's file, index and player remain.
    void overlappingOpenings()
    {
        Fixture f;
        QTemporaryDir dir;
        const QString a = dir.path() + u"/a.mkv"_qs;
        const QString b = dir.path() + u"/b.mkv"_qs;
        QVERIFY(QFile::copy(clip(60), a));
        QVERIFY(QFile::copy(clip(30), b));
        auto c = f.make();
        QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
        QCoro::Task<> first = c->playFile(entryFor(a), 0);
        QCoro::Task<> second = c->playFile(entryFor(b), 1);
        waitOpenings(opened, 2);
        QCOMPARE(c->playlist().currentIndex(), 1);
        QVERIFY(c->state().ready());
        QVERIFY(prop(*c, "path").endsWith(u"b.mkv"));
        QCOMPARE(std::chrono::round<std::chrono::seconds>(c->state().duration()), 30s);
        // The older opening's player, if it got one, does not drive the screen.
        await(c->transport().seekTo(25s));
        QCOMPARE(c->state().position(), Micros(25'000'000));
    }

    // A replaced playlist whose opening fails before the reset: the title does not read past it.
    void titleAfterReplacedPlaylist()
    {
        Fixture f;
        QTemporaryDir dir;
        LocalPlaybackHandoff handoff;
        for (const QString &n : {u"a"_qs, u"b"_qs, u"c"_qs})
            handoff.items.append({n, clip(30), 0});
        handoff.startIndex = 2;
        f.state.pendingLocalPlaybackHandoff = handoff;
        auto c = f.make();
        QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
        c->setUp();
        waitOpenings(opened, 1);
        QCOMPARE(c->playlist().currentIndex(), 2);

        const QString empty = dir.path() + u"/empty.strm"_qs;
        writeFile(empty, "\n");
        await(c->playlist().openLocalVideoFromPath(empty));
        waitOpenings(opened, 2);
        QCOMPARE(c->playlist().files().size(), 1);
        QCOMPARE(c->playlist().currentIndex(), 2);
        QVERIFY(c->state().error());
        QCOMPARE(c->playlist().currentEntry(), nullptr);
        QCOMPARE(c->playlist().title(), u"Tavimo"_qs);
    }

    void folders()
    {
        Fixture f;
        QTemporaryDir dir;
        for (const char *name : {"ep10.mkv", "ep2.mkv", "EP1.MP4"})
            QVERIFY(QFile::copy(clip(30), dir.path() + u'/' + QString::fromLatin1(name)));
        writeFile(dir.path() + u"/notes.txt"_qs, "x");
        auto c = f.make();
        QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
        QSignalSpy snacks(c.get(), &PlayerScreenController::snackBar);

        // A dropped folder is listed, nothing plays.
        c->playlist().dropPaths({dir.path()});
        QTRY_COMPARE(c->playlist().localFolderFiles().size(), 3);
        QCOMPARE(QFileInfo(c->playlist().localFolderFiles().at(0)).fileName(), u"EP1.MP4"_qs);
        QVERIFY(c->playlist().files().isEmpty());
        QCOMPARE(opened.size(), 0);

        // Three dropped files open only the first, with its folder as the playlist.
        c->playlist().dropPaths({dir.path() + u"/ep2.mkv"_qs, dir.path() + u"/ep10.mkv"_qs, dir.path() + u"/EP1.MP4"_qs});
        waitOpenings(opened, 1);
        QCOMPARE(c->playlist().files().size(), 3);
        QCOMPARE(c->playlist().currentIndex(), 1);
        QCOMPARE(c->playlist().title(), u"ep2.mkv"_qs);
        QVERIFY(c->state().ready());
        QCOMPARE(opened.size(), 1);

        // A path that is nothing.
        await(c->playlist().openLocalVideoFromPath(dir.path() + u"/nothing.mkv"_qs));
        QCOMPARE(snacks.last().first().toString(), u"无法打开：文件不存在"_qs);

        // A file of another kind in a folder without videos: a one-entry playlist.
        QTemporaryDir other;
        const QString odd = other.path() + u"/clip.bin"_qs;
        QVERIFY(QFile::copy(clip(30), odd));
        await(c->playlist().openLocalVideoFromPath(odd));
        waitOpenings(opened, 2);
        QCOMPARE(c->playlist().files().size(), 1);
        QVERIFY(c->playlist().localFolderFiles().isEmpty());
        QVERIFY(c->state().ready());
    }

    void phonePicker()
    {
        Fixture f;
        QTemporaryDir dir;
        for (const char *name : {"x1.mkv", "x2.mkv"})
            QVERIFY(QFile::copy(clip(30), dir.path() + u'/' + QString::fromLatin1(name)));
        {
            auto c = f.make(true);
            QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
            f.pickedVideos = {dir.path() + u"/x2.mkv"_qs};
            await(c->playlist().pickFile());
            waitOpenings(opened, 1);
            QCOMPARE(c->playlist().files().size(), 2); // its folder
            QCOMPARE(c->playlist().currentIndex(), 1);
        }
        {
            auto c = f.make(true);
            QSignalSpy opened(c.get(), &PlayerScreenController::openFinished);
            f.pickedVideos = {dir.path() + u"/x2.mkv"_qs, dir.path() + u"/x1.mkv"_qs};
            await(c->playlist().pickFile());
            waitOpenings(opened, 1);
            QCOMPARE(c->playlist().files().size(), 2);
            QCOMPARE(c->playlist().currentIndex(), 0);
            QCOMPARE(c->playlist().title(), u"x2.mkv"_qs);
            await(c->playlist().pickFile()); // appends only
            QCOMPARE(c->playlist().files().size(), 4);
            QCOMPARE(opened.size(), 1);
        }
    }

    // Covering releases the player for good; leaving the app pauses; disposal leaves full screen.
    void lifecycle()
    {
        Fixture f;
        await(f.state.interactionSettings().setReturnHomeBehavior(ReturnHomeBehavior::Pause));
        auto c = f.make();
        open(*c, entryFor(clip(30)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(c->state().isPlaying(), 30000);
        c->appLifecycleChanged(Qt::ApplicationInactive);
        QTRY_VERIFY_WITH_TIMEOUT(!c->state().isPlaying(), 30000);
        c->appLifecycleChanged(Qt::ApplicationActive);
        QTest::qWait(200);
        QVERIFY(!c->state().isPlaying());

        c->chrome().toggleDesktopFullscreen();
        QCOMPARE(f.fullscreenCalls, QList<bool>{true});
        c->didPushNext();
        QTRY_VERIFY(!c->state().playerOpen());
        QTest::qWait(200);
        QVERIFY(!c->state().playerOpen()); // not reopened
        QVERIFY(!c->state().error());
        c.reset();
        QCOMPARE(f.fullscreenCalls, (QList<bool>{true, false}));

        // Covered while an opening runs: no player comes back under the covering page.
        auto covered = f.make();
        QSignalSpy opened(covered.get(), &PlayerScreenController::openFinished);
        QCoro::Task<> opening = covered->playFile(entryFor(clip(30)), 0);
        QTest::qWait(50);
        covered->didPushNext();
        waitOpenings(opened, 1);
        QTRY_VERIFY(!covered->state().playerOpen());
        QTest::qWait(300);
        QVERIFY(!covered->state().playerOpen());
    }

    // Full screen can always be left: also after a failed opening, when nothing is ready.
    void fullscreenNeverTraps()
    {
        Fixture f;
        QTemporaryDir dir;
        auto c = f.make();
        c->chrome().toggleDesktopFullscreen();
        QVERIFY(!c->chrome().desktopFullscreen()); // nothing ready: no entering
        open(*c, entryFor(clip(30)), 0);
        c->chrome().toggleDesktopFullscreen();
        QVERIFY(c->chrome().desktopFullscreen());
        const QString corrupt = dir.path() + u"/broken.mkv"_qs;
        writeFile(corrupt, QByteArray(32 * 1024, '\x11'));
        open(*c, entryFor(corrupt), 0);
        QVERIFY(!c->state().ready());
        QVERIFY(c->chrome().desktopFullscreen()); // survives file changes
        c->chrome().toggleDesktopFullscreen();
        QVERIFY(!c->chrome().desktopFullscreen());
        QCOMPARE(f.fullscreenCalls, (QList<bool>{true, false}));
    }

    // The controls' timers, on the fake clock; no player needed.
    void controlsVisibility()
    {
        Fixture f;
        auto c = f.make();
        c->chrome().showControls();
        f.clock.advance(999ms);
        QVERIFY(c->chrome().controlsVisible());
        f.clock.advance(1ms);
        QTRY_VERIFY(!c->chrome().controlsVisible());

        // Hovering a hidden bar brings the controls back and holds them.
        c->chrome().setDesktopBarHover(true, true);
        QVERIFY(c->chrome().controlsVisible());
        QVERIFY(!c->chrome().controlsHideTimerActive());
        f.clock.advance(5s);
        QTest::qWait(10);
        QVERIFY(c->chrome().controlsVisible());
        c->chrome().setDesktopBarHover(false, true);
        f.clock.advance(1s);
        QTRY_VERIFY(!c->chrome().controlsVisible());

        // An open panel holds them; closing it restarts the hiding.
        c->chrome().toggleDesktopPanel(Panel::Anime4k);
        QVERIFY(c->chrome().controlsVisible());
        f.clock.advance(5s);
        QTest::qWait(10);
        QVERIFY(c->chrome().controlsVisible());
        c->chrome().toggleDesktopPanel(Panel::Audio);
        QCOMPARE(c->chrome().desktopPanel(), Panel::Audio);
        c->chrome().toggleDesktopPanel(Panel::Audio);
        QCOMPARE(c->chrome().desktopPanel(), Panel::None);
        QVERIFY(c->chrome().controlsHideTimerActive());
        f.clock.advance(1s);
        QTRY_VERIFY(!c->chrome().controlsVisible());

        // Scrubbing holds them too.
        c->chrome().onScrubStart();
        f.clock.advance(5s);
        QTest::qWait(10);
        QVERIFY(c->chrome().controlsVisible());
        c->chrome().onScrubEnd();
        f.clock.advance(1s);
        QTRY_VERIFY(!c->chrome().controlsVisible());

        // The phone layout waits 3 s; remote-control keys keep the controls.
        auto phone = f.make(true);
        QCOMPARE(phone->chrome().activeControlsAutoHideDelay(), 3000ms);
        phone->chrome().showControls();
        f.clock.advance(2999ms);
        QTest::qWait(10);
        QVERIFY(phone->chrome().controlsVisible());
        f.clock.advance(1ms);
        QTRY_VERIFY(!phone->chrome().controlsVisible());
        await(f.state.interactionSettings().setForceRemoteControlKeys(true));
        phone->chrome().showControls();
        QVERIFY(!phone->chrome().controlsHideTimerActive());
    }

    void brightnessAndOverlay()
    {
        Fixture f;
        auto c = f.make();
        c->chrome().desktopSetBrightness(0.05);
        QCOMPARE(c->chrome().brightness(), 0.2);
        QCOMPARE(c->chrome().gestureOverlayText(), u"亮度 20%"_qs);
        QCOMPARE(c->chrome().desktopLevelTarget(), PlayerScreenController::LevelTarget::Brightness);
        f.clock.advance(500ms);
        c->chrome().desktopSetBrightness(0.5); // a new overlay cancels the pending clearing
        f.clock.advance(500ms);
        QTest::qWait(10);
        QCOMPARE(c->chrome().gestureOverlayText(), u"亮度 50%"_qs);
        f.clock.advance(300ms);
        QTRY_VERIFY(!c->chrome().gestureOverlayText());
        c->chrome().desktopSetVolume(0.3); // no player: nothing
        QVERIFY(!c->chrome().gestureOverlayText());
        QCOMPARE(c->chrome().desktopCurrentVolume(), 1.0);
    }

    // Position events repaint at most every 250 ms unless the position jumps; the buffer fill
    // rate is sampled at the refresh interval, on the fake clock.
    void eventThrottlingAndFillRate()
    {
        Fixture f;
        await(f.state.interactionSettings().setShowBufferSpeed(true));
        await(f.state.interactionSettings().setBufferSpeedRefreshSeconds(0.5));
        auto c = f.make();
        open(*c, entryFor(clip(60)), 0, std::nullopt, false);
        MpvPlayer *player = c->state().playerService().player();
        QSignalSpy changes(c.get(), &PlayerScreenController::changed);
        f.clock.advance(1s);
        emit player->positionChanged(10.0);
        emit player->positionChanged(10.1);
        QCOMPARE(c->state().position(), Micros(10'100'000));
        QCOMPARE(changes.size(), 1);
        f.clock.advance(250ms);
        emit player->positionChanged(10.2);
        QCOMPARE(changes.size(), 2);
        emit player->positionChanged(11.3); // a jump of a second or more
        QCOMPARE(changes.size(), 3);

        emit player->bufferingChanged(true);
        QVERIFY(c->state().buffering());
        emit player->bufferChanged(20.0);
        QVERIFY(!c->state().bufferFillRate());
        f.clock.advance(499ms);
        emit player->bufferChanged(20.4);
        QVERIFY(!c->state().bufferFillRate()); // before the interval
        f.clock.advance(1ms);
        emit player->bufferChanged(21.0);
        QCOMPARE(c->state().bufferFillRate(), 2.0);
        f.clock.advance(500ms);
        emit player->bufferChanged(20.5); // went back
        QVERIFY(!c->state().bufferFillRate());
        emit player->bufferingChanged(false);
        QVERIFY(!c->state().buffering());
    }

    // The proxy's credentials and the address's key never reach the log.
    void proxyCredentialsNeverLogged()
    {
        Fixture f;
        await(f.state.playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom));
        await(f.state.playbackSettings().setPlaybackProxyUrl(u"http://alice:hunter2@127.0.0.1:9"_qs));
        auto c = f.make();
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        // A documentation-only address: the player only ever talks to the (closed) proxy.
        open(*c, entryFor(u"http://192.0.2.10/movie.mkv?api_key=SECRET123"_qs, u"movie.mkv"_qs), 0);
        QVERIFY(c->state().error());
        bool proxyLogged = false;
        for (const AppDiagnosticsLogEntry &e : localLog(logStart)) {
            const QString line = e.toTextLine();
            QVERIFY2(!line.contains(u"hunter2") && !line.contains(u"SECRET123"), qPrintable(line));
            proxyLogged |= e.data.value(u"httpProxy"_qs).contains(u"127.0.0.1:9");
        }
        QVERIFY(proxyLogged);
        QVERIFY(!c->state().error()->contains(u"SECRET123"));
    }

    void orientationCycle()
    {
        Fixture f;
        auto c = f.make(true);
        QSignalSpy snacks(c.get(), &PlayerScreenController::snackBar);
        for (int i = 0; i < 3; ++i)
            c->playlist().cycleOrientationMode();
        QCOMPARE(c->playlist().orientationMode(), PlayerScreenController::OrientationMode::Auto);
        QCOMPARE(snacks.last().first().toString(), u"Orientation: Auto"_qs);
        QCOMPARE(snacks.first().first().toString(), u"Orientation: Landscape"_qs);
    }
};

QTEST_MAIN(TestPlayerScreenController)
#include "tst_player_screen_controller.moc"
