/*
 * Checks the desktop playback controllers end to end: a real player opens a short clip from a fake
 * Emby server while a manual clock drives the timers. The text and chapter tests call static or
 * free functions directly, and the others build their own Fixture, usually call open(), then act
 * on the chrome, input or intro objects and read back state, overlay text or mpv properties. Two
 * kinds of time run side by side: advance() moves the chrome's timers, while QTRY waits spend real
 * time on the player and the network. Server replies and settings that influence the opening have
 * to be in place before open().
 */
#include "fake_emby_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "../player/media_route.h"
#include "test_clip.h"
#include "await.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/skip_intro_model.h"
#include "player/anime4k.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

// The player decodes with neither a video surface nor sound, so the tests need no display or audio
// device for it.
const PlayerOutputs headless{.renderVideo = false, .audio = false};
// This is an upper bound and not a delay, because the QTRY macros go on as soon as their condition
// holds.
constexpr int openLimitMs = 60000;

// The clip is built by the first caller and kept in a static. Later fixtures get a QByteArray that
// shares the same data.
QByteArray clipBytes()
{
    static const QByteArray bytes = readFileBytes(makeTestClip({.seconds = 10}));
    return bytes;
}

// Reads mpv's own speed property, so a test sees what reached the player and not what a controller
// remembers. A missing property turns into an empty string and then 0.0, which matches none of the
// expected speeds.
double speedOf(PlayNetworkController &c)
{
    return c.playerService().player()->propertyString(u"speed"_qs).value_or(QString()).toDouble();
}

// A seek to the end of a paused clip lands on its last frame; the player may report that frame's
// time after the landing, a little before the end.
bool nearTheEnd(PlayNetworkController &c)
{
    // Both values are in microseconds, so the tolerance is half a second on either side of the
    // duration.
    return std::abs((c.lastPosition() - c.playerService().duration()).count()) < 500000;
}

// The event carries an empty text, so the handler can go only by key code, modifiers and the
// auto-repeat flag.
QKeyEvent key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = {}, bool repeat = false)
{
    return QKeyEvent(type, qtKey, mods, QString(), repeat);
}

// One page's controllers over the real player playing the fake server's clip, on a manual clock.
struct Fixture
{
    // Members are built in this order and depend on it: the store needs the directory, the state
    // needs the store and the secrets, and the controllers made in the constructor need all of
    // these plus the clock and the server.
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    FakeEmbyServer emby{clipBytes()};
    // Keeps each value passed to the fullscreen callback, in order, so a test can compare the
    // whole sequence without a real window.
    QList<bool> fullscreenCalls;
    std::unique_ptr<PlayNetworkController> playback;
    std::unique_ptr<DesktopChromeController> chrome;
    std::unique_ptr<DesktopPlaybackInput> input;
    std::unique_ptr<SkipIntroModel> intro;

    Fixture()
    {
        // The cache is cleared through a static call and so is not tied to one fixture. Without
        // this a test could meet an entry left behind by an earlier one.
        StreamRedirectResolver::clearCache();
        await(state.loadFromStorage());
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        // The server is made active before the playback controller is built on this state, with
        // the address and credentials that the fake server defines.
        state.setActiveServerInfo(ActiveServerInfo{u"srv1"_qs, MediaServerType::Emby, u"Demo"_qs, emby.baseUrl(),
                                                   FakeEmbyServer::token.toString(), FakeEmbyServer::userId.toString()});
        PlayNetworkPageArgs args;
        args.itemId = FakeEmbyServer::itemId.toString();
        args.title = u"Clip"_qs;
        PlayNetworkController::Options options;
        // The clock is passed by address. It is a member declared ahead of the controllers and so
        // outlives them.
        options.clock = &clock;
        options.outputs = headless;
        playback = std::make_unique<PlayNetworkController>(std::move(args), state, options);
        DesktopChromeController::Options chromeOptions;
        chromeOptions.clock = &clock;
        // The callback captures this, so the fixture must stay at its address while the chrome
        // exists. Its body never suspends, so the value is recorded within the call itself.
        chromeOptions.setBorderlessFullscreen = [this](bool on) -> QCoro::Task<> {
            fullscreenCalls.append(on);
            co_return;
        };
        // The chrome and the intro model work on the same playback controller, while the input
        // object reaches it through the chrome. Playback therefore has to exist first.
        chrome = std::make_unique<DesktopChromeController>(*playback, state, chromeOptions);
        input = std::make_unique<DesktopPlaybackInput>(*chrome);
        intro = std::make_unique<SkipIntroModel>(*playback, state);
    }

    ~Fixture()
    {
        // Each object goes before the one it was built on: input before chrome, then chrome and
        // intro before playback. The state, clock and server are still alive here, since members
        // are destroyed after this body.
        input.reset();
        chrome.reset();
        intro.reset();
        playback.reset();
    }

    void open()
    {
        // start() only sets the opening going. The wait below runs the event loop until both the
        // loading flag and the open operation have ended, whether in success or in an error.
        playback->start();
        QTRY_VERIFY_WITH_TIMEOUT(!playback->loading() && !playback->openRunning(), openLimitMs);
        // Checked once the wait is over, so a failed opening reports the controller's own message
        // and not a bare timeout.
        QVERIFY2(!playback->error(), qPrintable(playback->error().value_or(QString())));
        QVERIFY(playback->playerReady());
        // The duration can arrive after the player is ready, and the seek tests need it for
        // clamping. The clip is 10 s long, so asking for more than 9 s leaves room for a slightly
        // different reported length.
        QTRY_VERIFY_WITH_TIMEOUT(playback->playerService().duration() > 9s, 10000);
    }

    // Runs the coroutines that a clock advance woke.
    void advance(std::chrono::milliseconds by)
    {
        // Moving the clock makes timers due but does not run what they resume. The second pass
        // over the event loop picks up events that were posted during the first.
        clock.advance(by);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Hands the event straight to the input object, without a window or real focus; textFocus
    // stands for a text field having it. The result tells whether the key was consumed, and false
    // lets it travel on.
    bool press(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = {}, bool repeat = false, bool textFocus = false)
    {
        const QKeyEvent event = key(type, qtKey, mods, repeat);
        return input->handleKeyEvent(event, textFocus);
    }

    void pause()
    {
        // Pausing is asked for only when the clip plays, but the wait always follows, because
        // tests that compare positions need the player to have really stopped.
        if (playback->playerService().isPlaying())
            await(playback->playerService().pause());
        QTRY_VERIFY_WITH_TIMEOUT(!playback->playerService().isPlaying(), 30000);
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row and reads its values with QFETCH.
class TestDesktopChrome : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot once before the others, so the player library is ready before the
    // first fixture creates a player.
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    // ---- texts

    void clockText_data()
    {
        // The hour field appears from 3600 s on and may grow past two digits. 5025 s is 1 × 3600 +
        // 23 × 60 + 45, hence 01:23:45, and a negative time shows as zero.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_qs;
        QTest::newRow("under a minute") << qint64(59) << u"00:59"_qs;
        QTest::newRow("just under an hour") << qint64(3599) << u"59:59"_qs;
        QTest::newRow("one hour") << qint64(3600) << u"01:00:00"_qs;
        QTest::newRow("hours and more") << qint64(5025) << u"01:23:45"_qs;
        QTest::newRow("hundred hours") << qint64(360000) << u"100:00:00"_qs;
        QTest::newRow("negative") << qint64(-5) << u"00:00"_qs;
    }
    void clockText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(fmtClock(Micros(seconds * 1000000)), text);
    }

    void rateText_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        // The rate is held between 0.1 and 5 and loses its trailing zeros: 0.05 becomes 0.1, 7.5
        // becomes 5, and 2.0004 shows as plain 2.
        QTest::newRow("whole") << 1.0 << u"1"_qs;
        QTest::newRow("one decimal") << 1.5 << u"1.5"_qs;
        QTest::newRow("two decimals") << 1.25 << u"1.25"_qs;
        QTest::newRow("below the range") << 0.05 << u"0.1"_qs;
        QTest::newRow("top") << 5.0 << u"5"_qs;
        QTest::newRow("above the range") << 7.5 << u"5"_qs;
        QTest::newRow("near whole") << 2.0004 << u"2"_qs;
    }
    void rateText()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(fmtRate(rate), text);
    }

    void speedChooserOffersElevenSpeeds()
    {
        QStringList labels;
        for (double s : desktopPlaybackSpeeds)
            labels << fmtRate(s) + u'x';
        // One joined string pins the number of speeds, their order and their labels together. The
        // first and last equal the formatter's own limits, so no label hides a clamped value.
        QCOMPARE(labels.join(u' '), u"0.1x 0.25x 0.5x 0.75x 1x 1.25x 1.5x 1.75x 2x 3x 5x"_qs);
    }

    void netSpeedLabel_data()
    {
        QTest::addColumn<std::optional<double>>("bytes");
        QTest::addColumn<QString>("text");
        // No value, zero, a negative number and infinity share one placeholder. Otherwise the unit
        // is 1048576 bytes, with two decimals in the rows below ten (2.35) and one from ten
        // upwards (10.0, 12.4).
        QTest::newRow("none") << std::optional<double>() << u"-- MB/S"_qs;
        QTest::newRow("zero") << std::optional<double>(0) << u"-- MB/S"_qs;
        QTest::newRow("negative") << std::optional<double>(-1) << u"-- MB/S"_qs;
        QTest::newRow("not finite") << std::optional<double>(std::numeric_limits<double>::infinity()) << u"-- MB/S"_qs;
        QTest::newRow("one MiB") << std::optional<double>(1048576) << u"1.00 MB/S"_qs;
        QTest::newRow("ten MiB") << std::optional<double>(10 * 1048576.0) << u"10.0 MB/S"_qs;
        QTest::newRow("12.4") << std::optional<double>(12.4 * 1048576) << u"12.4 MB/S"_qs;
        QTest::newRow("2.35") << std::optional<double>(2.35 * 1048576) << u"2.35 MB/S"_qs;
    }
    void netSpeedLabel()
    {
        QFETCH(std::optional<double>, bytes);
        QFETCH(QString, text);
        QCOMPARE(netSpeedMbPerSecondLabel(bytes), text);
    }

    void toastTexts()
    {
        // The sign of a relative seek picks the word and the number is shown without it, whereas a
        // drag shows the target time followed by the signed offset. Fractions become whole
        // percentages, so 0.404 reads 40%.
        QCOMPARE(relativeSeekToastText(20), u"快进 20s"_qs);
        QCOMPARE(relativeSeekToastText(-10), u"快退 10s"_qs);
        QCOMPARE(seekDragToastText(Micros(5025 * 1000000LL), 30), u"01:23:45（+30s）"_qs);
        QCOMPARE(seekDragToastText(Micros(0), -7), u"00:00（-7s）"_qs);
        QCOMPARE(speedMultiplierToastText(2.0), u"倍速 ×2.00"_qs);
        QCOMPARE(volumeToastText(0.404), u"音量 40%"_qs);
        QCOMPARE(brightnessToastText(0.2), u"亮度 20%"_qs);
    }

    // ---- skip intro

    void introChapterNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("intro");
        // "OP" counts only as a separate word: a space after it is fine, but "Opera" and "op_1"
        // carry on with a letter or an underscore and fail. Spaces around the name do not matter.
        QTest::newRow("Intro") << u"Intro"_qs << true;
        QTest::newRow("OP") << u"OP"_qs << true;
        QTest::newRow("OP with Chinese") << u"OP 主题曲"_qs << true;
        QTest::newRow("Opening") << u"  Opening  "_qs << true;
        QTest::newRow("片头") << u"片头曲"_qs << true;
        QTest::newRow("Opera House") << u"Opera House"_qs << false;
        QTest::newRow("op_ joined by underscore") << u"op_1"_qs << false;
        QTest::newRow("blank") << u"   "_qs << false;
        QTest::newRow("Part A") << u"Part A"_qs << false;
    }
    void introChapterNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, intro);
        QCOMPARE(SkipIntroModel::looksLikeIntroChapterName(name), intro);
    }

    void introFromChapters_data()
    {
        QTest::addColumn<QList<ChapterInfo>>("chapters");
        QTest::addColumn<qint64>("startSeconds"); // -1: none
        QTest::addColumn<qint64>("endSeconds");
        // Chapter positions are in ticks of 100 ns, so this is one second. The expected columns
        // are in plain seconds.
        const qint64 s = 10'000'000;
        // An intro chapter ends where the next chapter begins, so one without a successor has no
        // end and cannot qualify. The length may be 600 s but not 700 s, a chapter that is too
        // long does not stop the search, and chapters are ordered by position first.
        QTest::newRow("intro then part") << QList<ChapterInfo>{{u"Intro"_qs, 0}, {u"Part A"_qs, 90 * s}} << qint64(0) << qint64(90);
        QTest::newRow("single intro") << QList<ChapterInfo>{{u"Intro"_qs, 0}} << qint64(-1) << qint64(0);
        QTest::newRow("too long") << QList<ChapterInfo>{{u"OP"_qs, 0}, {u"Main"_qs, 700 * s}} << qint64(-1) << qint64(0);
        QTest::newRow("a later one qualifies")
            << QList<ChapterInfo>{{u"OP"_qs, 0}, {u"Main"_qs, 700 * s}, {u"Opening"_qs, 1400 * s}, {u"Part B"_qs, 1490 * s}}
            << qint64(1400) << qint64(1490);
        QTest::newRow("unsorted input")
            << QList<ChapterInfo>{{u"Part A"_qs, 90 * s}, {u"Intro"_qs, 0}} << qint64(0) << qint64(90);
        QTest::newRow("last chapter never") << QList<ChapterInfo>{{u"Main"_qs, 0}, {u"Opening"_qs, 90 * s}} << qint64(-1) << qint64(0);
        QTest::newRow("exactly 600 s") << QList<ChapterInfo>{{u"OP"_qs, 0}, {u"Main"_qs, 600 * s}} << qint64(0) << qint64(600);
    }
    void introFromChapters()
    {
        QFETCH(QList<ChapterInfo>, chapters);
        QFETCH(qint64, startSeconds);
        QFETCH(qint64, endSeconds);
        const std::optional<IntroTimestamps> intro = SkipIntroModel::introFromChapters(chapters);
        // A start of -1 marks a row that expects no intro, and its end value is then not looked
        // at.
        if (startSeconds < 0) {
            QVERIFY(!intro);
            return;
        }
        QVERIFY(intro);
        QCOMPARE(intro->start(), Micros(startSeconds * 1000000));
        QCOMPARE(intro->end(), Micros(endSeconds * 1000000));
    }

    void introLookupFallsBackToChaptersAndThePromptFollowsThePosition()
    {
        Fixture f;
        // Markers of 0..0 are not valid, so the chapters are asked.
        f.emby.http.on("GET", u"/emby/Episodes/item1/IntroTimestamps"_qs,
                       FakeResponse::json(200, R"({"IntroStartPositionTicks":0,"IntroEndPositionTicks":0})"));
        // With 10,000,000 ticks to the second, the intro starts at 2 s and the next chapter at 6
        // s, which gives the range of 2 s to 6 s checked below.
        f.emby.http.on("GET", u"/emby/Items/item1/Chapters"_qs,
                       FakeResponse::json(200, R"({"Items":[{"Name":"Intro","StartPositionTicks":20000000},
                                                           {"Name":"Part A","StartPositionTicks":60000000}]})"));
        // Switched on before open(), because with the setting off the opening sends no intro
        // requests at all.
        await(f.state.playbackSettings().setAutoSkipIntro(true));
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.intro->introTimestamps().has_value(), 10000);
        QCOMPARE(f.intro->introTimestamps()->start(), 2s);
        QCOMPARE(f.intro->introTimestamps()->end(), 6s);

        SkipIntroModel &m = *f.intro;
        m.maybeUpdatePrompt(1s);
        QVERIFY(!m.showPrompt());
        m.maybeUpdatePrompt(2s);
        QVERIFY(m.showPrompt());
        // Going back before the start hides the prompt without using it up, which is why it can
        // show again at 6 s.
        m.maybeUpdatePrompt(1s);
        QVERIFY(!m.showPrompt());
        m.maybeUpdatePrompt(6s);
        QVERIFY2(m.showPrompt(), "the end itself is inside the intro");
        // One microsecond past the end is enough to mark the intro as handled. From then on even 3
        // s, well inside the range, brings no prompt.
        m.maybeUpdatePrompt(6s + 1us);
        QVERIFY(!m.showPrompt());
        QVERIFY(m.handled());
        m.maybeUpdatePrompt(3s);
        QVERIFY2(!m.showPrompt(), "passed once, the prompt stays away for this open");
    }

    void introSkipSeeksToTheEndAndDismissStays()
    {
        Fixture f;
        // These markers run from 0 s to 4 s. A start of zero is valid as long as the end lies
        // later, so the chapters are not requested.
        f.emby.http.on("GET", u"/emby/Episodes/item1/IntroTimestamps"_qs,
                       FakeResponse::json(200, R"({"IntroStartPositionTicks":0,"IntroEndPositionTicks":40000000})"));
        await(f.state.playbackSettings().setAutoSkipIntro(true));
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.intro->introTimestamps().has_value(), 10000);
        QVERIFY(f.emby.http.requestsTo(u"/emby/Items/item1/Chapters"_qs).isEmpty());
        // Paused so that the position stays where the skip lands and can be compared with 4 s.
        f.pause();
        f.intro->maybeUpdatePrompt(1s);
        QVERIFY(f.intro->showPrompt());
        await(f.intro->skipIntro());
        QVERIFY(!f.intro->showPrompt());
        QVERIFY(std::abs((f.playback->playerService().position() - 4s).count()) < 500000);
        // 1 s lies inside the intro again, but a skip counts as handled just as passing the end
        // does.
        f.intro->maybeUpdatePrompt(1s);
        QVERIFY(!f.intro->showPrompt());
    }

    void introSettingOffAsksNothing()
    {
        Fixture f;
        f.open();
        // Real time has to pass here: a request sent by mistake needs a moment to reach the fake
        // server before its absence means anything.
        QTest::qWait(200);
        QVERIFY(f.emby.http.requestsTo(u"/emby/Episodes/item1/IntroTimestamps"_qs).isEmpty());
        QVERIFY(f.emby.http.requestsTo(u"/emby/Items/item1/Chapters"_qs).isEmpty());
        f.intro->maybeUpdatePrompt(1s);
        QVERIFY(!f.intro->showPrompt());
    }

    // ---- controls visibility and toast

    void controlsHideAfterOneSecondUnlessHeld()
    {
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        QVERIFY(c.controlsVisible());
        QVERIFY(c.autoHide().armed());
        // 999 ms and then 1 ms more pin the delay at exactly one second, counted from the opening.
        f.advance(999ms);
        QVERIFY(c.controlsVisible());
        f.advance(1ms);
        QVERIFY(!c.controlsVisible());

        // Hovering a bar brings the controls back and holds them; leaving hides them 1 s later.
        c.setBarHover(true, false);
        QVERIFY(c.controlsVisible());
        f.advance(5s);
        QVERIFY(c.controlsVisible());
        c.setBarHover(false, false);
        f.advance(1s);
        QVERIFY(!c.controlsVisible());

        // A side panel holds them; a second press on its chip closes it and the hide comes back.
        c.showControls();
        c.toggleDesktopPanel(DesktopSidePanel::Anime4k);
        QCOMPARE(c.sidePanel(), DesktopSidePanel::Anime4k);
        f.advance(5s);
        QVERIFY(c.controlsVisible());
        // Asking for another panel while one is open swaps them in one step, with no closed state
        // in between.
        c.toggleDesktopPanel(DesktopSidePanel::Audio);
        QCOMPARE(c.sidePanel(), DesktopSidePanel::Audio);
        c.toggleSpeedPanel();
        QVERIFY2(c.sidePanel() == DesktopSidePanel::None && c.speedPanelOpen(), "the speed chip replaces the panel");
        f.advance(5s);
        QVERIFY(c.controlsVisible());
        // The second press closes the speed panel, which releases its hold and lets the one-second
        // delay start again.
        c.toggleSpeedPanel();
        f.advance(1s);
        QVERIFY(!c.controlsVisible());

        // Hiding closes what was open.
        c.showControls();
        c.toggleDesktopPanel(DesktopSidePanel::Route);
        c.toggleControls();
        QVERIFY(!c.controlsVisible());
        QCOMPARE(c.sidePanel(), DesktopSidePanel::None);
    }

    void fullscreenClosesPanelsAndLeavingRestoresTheWindow()
    {
        Fixture f;
        f.open();
        f.chrome->toggleDesktopPanel(DesktopSidePanel::Danmaku);
        f.chrome->toggleFullscreen();
        // The flag changes within the call, whereas the window callback is looked at only after
        // the event loop has run.
        QVERIFY(f.chrome->fullscreen());
        QCOMPARE(f.chrome->sidePanel(), DesktopSidePanel::None);
        QCoreApplication::processEvents();
        QCOMPARE(f.fullscreenCalls, QList<bool>{true});
        // Disposing of the chrome while fullscreen asks for the normal window once more, so the
        // page does not leave a borderless window behind.
        f.chrome->dispose();
        QCoreApplication::processEvents();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(f.fullscreenCalls, (QList<bool>{true, false}));
    }

    // ---- playback actions and gestures

    void relativeSeekClampsAndShowsItsToast()
    {
        Fixture f;
        f.open();
        f.pause();
        DesktopChromeController &c = *f.chrome;
        // A position report queued by the player before a seek landed may still arrive; the page
        // settles on the target with the next one.
        const auto settlesNear = [&](Micros target) {
            return std::abs((f.playback->lastPosition() - target).count()) < 500000;
        };
        // 20 s is more than the whole 10 s clip, so the seek is cut to its end. The toast still
        // names the amount asked for and not the distance covered.
        await(c.seekRelative(20s));
        // Clamped: an earlier report can only lie before the target, never past the end.
        QVERIFY(f.playback->lastPosition() <= f.playback->playerService().duration());
        QTRY_VERIFY_WITH_TIMEOUT(settlesNear(f.playback->playerService().duration()), 30000);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"快进 20s"_qs);
        await(c.seekRelative(-30s));
        QVERIFY(f.playback->lastPosition() >= Micros(0));
        QTRY_VERIFY_WITH_TIMEOUT(settlesNear(Micros(0)), 10000);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"快退 30s"_qs);
        // The toast lasts 800 ms on the manual clock: it is still there after 799 ms and gone
        // after one more. The real-time waits above do not age it.
        f.advance(799ms);
        QVERIFY(c.gestureOverlayText());
        f.advance(1ms);
        QVERIFY(!c.gestureOverlayText());
    }

    void seekDragPreviewsAndSeeksOnlyAtTheEnd()
    {
        Fixture f;
        f.open();
        f.pause();
        DesktopChromeController &c = *f.chrome;
        // More than the clip's length backwards, so the position is cut to zero and the drag has
        // the whole clip ahead of it.
        await(c.seekRelative(-30s, false));
        // The player reports the frame it landed on, which may lie a little past the target.
        QTRY_VERIFY_WITH_TIMEOUT(f.playback->lastPosition() < 500ms, 10000);
        c.onSeekDragStart(QPointF(0, 50));
        // Reading the base after the drag has started is sound only because the clip is paused and
        // its position has settled.
        const Micros base = f.playback->lastPosition();
        // The clip is shorter than the cap: the full width moves by its length, and beyond the end
        // the target backs off to 5 s before it.
        c.onSeekDragUpdate(QPointF(500, 50), 1000);
        QCOMPARE(c.seekDragTarget(), std::optional<Micros>(base + 5s));
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"00:05（+5s）"_qs);
        // The player has not moved yet: updates change only the target and the overlay text, and
        // the seek waits for the end of the drag.
        QVERIFY(f.playback->playerService().position() < 1s);
        c.onSeekDragUpdate(QPointF(1000, 50), 1000);
        const Micros end = c.seekDragTarget().value();
        // base + 10 s reaches the end of the clip, so the expected value goes through the same
        // helper that backs a target off from the end.
        QCOMPARE(end, safeSeekTarget(base + 10s, f.playback->playerService().duration()));
        // The hide timer is stopped for the length of the drag and armed again once the drag has
        // ended, as checked below.
        QVERIFY(!c.autoHide().armed());
        await(c.onSeekDragEnd());
        // A position report queued by the player before the seek landed may still arrive; the
        // page settles on the target with the next one.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs((f.playback->lastPosition() - end).count()) < 500000, 10000);
        QVERIFY(std::abs((f.playback->playerService().position() - end).count()) < 500000);
        QCOMPARE(c.gestureMode(), PlaybackGestureMode::None);
        QVERIFY(c.autoHide().armed());
    }

    void sideDragsSetVolumeAndBrightnessWithinTheirRanges()
    {
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        // The middle line belongs to the volume.
        c.onSideDragStart(QPointF(500, 400), 1000);
        QCOMPARE(c.gestureMode(), PlaybackGestureMode::Volume);
        // Dragging down lowers the level by the share of the height covered: 200 of 400 pixels is
        // half the range, which leaves 0.5. The next update covers 600 of 400 and stops at zero.
        c.onSideDragUpdate(QPointF(500, 600), 400);
        QCOMPARE(c.currentVolume(), 0.5);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"音量 50%"_qs);
        c.onSideDragUpdate(QPointF(500, 1000), 400);
        QCOMPARE(c.currentVolume(), 0.0);
        QCOMPARE(c.gestureOverlayIcon(), GestureIcon::Muted);
        c.onSideDragEnd();

        // One pixel left of the middle of a 1000 pixel width already selects the brightness.
        c.onSideDragStart(QPointF(499, 0), 1000);
        QCOMPARE(c.gestureMode(), PlaybackGestureMode::Brightness);
        // A drag far beyond the height stops at the minimum brightness and not at zero. The veil
        // is then 0.8 opaque, so the picture stays visible.
        c.onSideDragUpdate(QPointF(499, 5000), 400);
        QCOMPARE(c.brightness(), DesktopChromeController::minBrightness);
        QCOMPARE(c.veilOpacity(), 0.8);
        c.onSideDragEnd();
        c.setBrightness(1.0);
        QCOMPARE(c.veilOpacity(), 0.0);
    }

    void longPressMultipliesTheRateAndRestoresIt()
    {
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        c.setRate(1.5);
        // The press multiplies the chosen rate by 2, so 1.5 becomes 3.0. The overlay shows the
        // multiplier and not the resulting speed.
        c.onLongPressStart(QPointF(100, 300));
        QCOMPARE(speedOf(*f.playback), 3.0);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"倍速 ×2.00"_qs);
        // Sliding up by half the height adds 1 to the multiplier.
        c.onLongPressMoveUpdate(QPointF(100, 100), 400);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"倍速 ×3.00"_qs);
        QCOMPARE(speedOf(*f.playback), 4.5);
        // The end goes back to the user's own 1.5 and not to normal speed.
        c.onLongPressEnd();
        QCOMPARE(speedOf(*f.playback), 1.5);
    }

    void doubleTapZones()
    {
        Fixture f;
        f.open();
        f.pause();
        DesktopChromeController &c = *f.chrome;
        // Without a recorded position the centre acts: play/pause by default.
        await(c.handleDoubleTap(std::nullopt, 900));
        QTRY_VERIFY_WITH_TIMEOUT(f.playback->playerService().isPlaying(), 30000);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"播放"_qs);
        f.pause();
        // With a width of 900, x 899 falls in the right zone and x 0 in the left one. The two
        // steps differ: 20 s forward but 10 s back.
        await(c.handleDoubleTap(QPointF(899, 0), 900));
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"快进 20s"_qs);
        await(c.handleDoubleTap(QPointF(0, 0), 900));
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"快退 10s"_qs);
    }

    // ---- keys and mouse

    void heldPlayPauseKeyTogglesOnce()
    {
        Fixture f;
        f.open();
        const bool playing = f.playback->playerService().isPlaying();
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Space));
        // A held key arrives as pairs of release and press flagged as repeats. Both are consumed,
        // but neither toggles playback nor clears the latch.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.press(QEvent::KeyRelease, Qt::Key_Space, {}, true));
            QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Space, {}, true));
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.playback->playerService().isPlaying(), !playing, 30000);
        // Waits in real time and compares again, so that a late second toggle from one of the
        // repeats would show up.
        QTest::qWait(100);
        QCOMPARE(f.playback->playerService().isPlaying(), !playing);
        QVERIFY(f.input->playPauseKeyDown());
        // Releasing it while a text field has the focus still clears the latch.
        QVERIFY(f.press(QEvent::KeyRelease, Qt::Key_Space, {}, false, true));
        QVERIFY(!f.input->playPauseKeyDown());
        QVERIFY2(!f.press(QEvent::KeyPress, Qt::Key_Space, {}, false, true), "typing in a field triggers nothing");
        // The latch is clear by now, so a fresh press toggles again and playback returns to its
        // first state.
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Space));
        QTRY_COMPARE_WITH_TIMEOUT(f.playback->playerService().isPlaying(), playing, 30000);
    }

    void levelKeysAccelerateWithinTheirWindow()
    {
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        // A low start leaves room for all the steps: they add up to 0.54, so the volume ends near
        // 0.64 and the limit at full volume does not cut any of them.
        c.setVolume(0.1);
        QList<double> steps;
        double before = c.currentVolume();
        for (int i = 0; i < 7; ++i) {
            QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Up, {}, i > 0));
            // Rounded to hundredths so that floating-point noise does not break the exact
            // comparison of the list.
            steps << std::round((c.currentVolume() - before) * 100) / 100;
            before = c.currentVolume();
            f.advance(30ms);
        }
        // Each press inside the window adds 0.02 to the step until it reaches 0.12, where it
        // stays.
        QCOMPARE(steps, (QList<double>{0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.12}));
        QCOMPARE(c.gestureOverlayText().value_or(QString()), volumeToastText(before));
        // A pause beyond 650 ms starts again at 0.02, as does a change of direction.
        f.advance(651ms);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Up));
        QCOMPARE(std::round((c.currentVolume() - before) * 100) / 100, 0.02);
        before = c.currentVolume();
        // No time passes before this press, so only the change of direction can have reset the
        // step.
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Down));
        QCOMPARE(std::round((before - c.currentVolume()) * 100) / 100, 0.02);

        // Shift+Up is the brightness; afterwards the plain arrow follows the brightness too.
        c.setBrightness(0.5);
        // One second is beyond the 650 ms window, so this press takes the smallest step and 0.5
        // becomes 0.52. The same pause comes before the next press.
        f.advance(1s);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier));
        QCOMPARE(c.brightness(), 0.52);
        QCOMPARE(c.levelTarget(), DesktopLevelTarget::Brightness);
        f.advance(1s);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Up));
        QCOMPARE(c.brightness(), 0.54);
    }

    void boundKeysAndUnboundKeys()
    {
        Fixture f;
        f.open();
        f.pause();
        DesktopChromeController &c = *f.chrome;
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_A));
        QCOMPARE(c.sidePanel(), DesktopSidePanel::Audio);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_A));
        QCOMPARE(c.sidePanel(), DesktopSidePanel::None);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_E));
        QCOMPARE(c.sidePanel(), DesktopSidePanel::Episode);
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_F));
        QVERIFY(c.fullscreen());
        QVERIFY2(!f.press(QEvent::KeyPress, Qt::Key_Escape), "Escape goes on to the application");
        QVERIFY2(!f.press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier), "modifiers must match exactly");

        // A user binding replaces the default.
        await(f.state.interactionSettings().setDesktopShortcutKeyBinding(DesktopShortcutAction::TogglePanelAnime4k, DesktopKeyBinding(u'k')));
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_K));
        QCOMPARE(c.sidePanel(), DesktopSidePanel::Anime4k);

        // Returns to the start so that the forward key has a distance to cover. Its jump passes
        // the end of the short clip, which is why the check looks near the end.
        await(c.seekRelative(-30s, false));
        QVERIFY(f.press(QEvent::KeyPress, Qt::Key_Right));
        QTRY_VERIFY_WITH_TIMEOUT(nearTheEnd(*f.playback), 30000);
        QVERIFY2(!c.gestureOverlayText() || *c.gestureOverlayText() != u"快进 20s", "keys seek without a toast");
    }

    void keysDoNothingWithoutAReadyPlayer()
    {
        // The fixture is left unopened on purpose: without a ready player a bound key is not
        // consumed and opens no panel.
        Fixture f;
        QVERIFY(!f.press(QEvent::KeyPress, Qt::Key_A));
        QCOMPARE(f.chrome->sidePanel(), DesktopSidePanel::None);
    }

    void rightButtonHoldPlaysAtDoubleSpeed()
    {
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        c.setRate(1.25);
        // A short click changes nothing.
        f.input->onSecondaryPointerDown(1, Qt::RightButton, true);
        f.advance(100ms);
        f.input->onSecondaryPointerUp(1);
        // The clock now passes the moment at which the hold would have begun, which shows that the
        // release cancelled it and did not merely come early.
        f.advance(500ms);
        QCOMPARE(speedOf(*f.playback), 1.25);

        f.input->onSecondaryPointerDown(2, Qt::RightButton, true);
        f.advance(219ms);
        QCOMPARE(speedOf(*f.playback), 1.25);
        // 219 ms and then 1 ms more set the threshold at 220 ms.
        f.advance(1ms);
        QVERIFY(f.input->secondaryHoldActive());
        // The hold sets a fixed speed of 2.0 and does not multiply: 1.25 doubled would be 2.5.
        // This differs from the long press, which scales the current rate.
        QCOMPARE(speedOf(*f.playback), 2.0);
        QCOMPARE(c.gestureOverlayText().value_or(QString()), u"倍速 2x"_qs);
        f.input->onSecondaryPointerUp(2);
        QCOMPARE(speedOf(*f.playback), 1.25);

        // Not while the chrome is disabled.
        f.input->onSecondaryPointerDown(3, Qt::RightButton, false);
        QVERIFY(!f.input->secondaryHoldTracked());
    }

    void sideButtonsSeekWithoutToast()
    {
        Fixture f;
        f.open();
        f.pause();
        DesktopChromeController &c = *f.chrome;
        await(c.seekRelative(-30s, false));
        // Longer than the 800 ms that a toast lasts, so an overlay found at the end could come
        // only from the side buttons.
        f.advance(1s);
        // The clip is paused near its start, and the forward step is longer than what is left, so
        // the seek lands at the end.
        f.input->onSideButtonDown(Qt::ForwardButton, true);
        // A seek to the end of a paused clip lands when libmpv gets to it, late on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(nearTheEnd(*f.playback), 30000);
        f.input->onSideButtonDown(Qt::BackButton, true);
        QTRY_VERIFY_WITH_TIMEOUT(f.playback->lastPosition() < f.playback->playerService().duration(), 30000);
        QVERIFY(!c.gestureOverlayText());
    }

    void netSpeedSamplingRunsOnlyWithAPlayer()
    {
        Fixture f;
        QVERIFY(!f.chrome->netSpeed().tickScheduled());
        f.open();
        QVERIFY(f.chrome->netSpeed().tickScheduled());
        // Polls never overlap: a second one while the first waits returns at once.
        QCoro::Task<> first = f.chrome->netSpeed().poll();
        QCoro::Task<> second = f.chrome->netSpeed().poll();
        await(std::move(second));
        await(std::move(first));
        // The next sample is scheduled again after a poll, so sampling carries on without another
        // call.
        f.advance(200ms);
        QTRY_VERIFY(f.chrome->netSpeed().tickScheduled());
        // Another page over this one takes the player: sampling stops and no speed is left shown.
        f.playback->didPushNext();
        QVERIFY(!f.chrome->netSpeed().tickScheduled());
        QVERIFY(!f.chrome->netSpeed().bytesPerSecond());
        QCOMPARE(f.chrome->netSpeed().label(), u"-- MB/S"_qs);
    }

    void sidePanelWidthAndVersionTooltip()
    {
        // The results fit 30 percent of the width held between 320 and 420: 1200 gives 360, while
        // 800 would give 240 and 2560 would give 768.
        QCOMPARE(DesktopPlaybackChrome::sidePanelWidthFor(800), 320);
        QCOMPARE(DesktopPlaybackChrome::sidePanelWidthFor(1200), 360);
        QCOMPARE(DesktopPlaybackChrome::sidePanelWidthFor(2560), 420);

        Fixture f;
        // Declared after the fixture and so destroyed before it, while the chrome and input it
        // refers to still exist.
        DesktopPlaybackChrome view(*f.chrome, *f.input, {});
        QCOMPARE(view.versionTooltipText(), u"版本：默认"_qs);
        // A version is selected but the list of sources is not loaded yet, so the tooltip offers
        // to load it in place of a name.
        f.playback->selection().selectedMediaSourceId = u" ms-1 "_qs;
        QCOMPARE(view.versionTooltipText(), u"版本：点击加载"_qs);
        f.open();
        // Opening has filled the list of media sources, so the tooltip can show the source's name
        // with its details on a second line.
        QCOMPARE(view.versionTooltipText(), u"版本：clip\n"_qs
                                                 + MediaVersionsController::sourceSubtitle(f.playback->selection().mediaSources.at(0).toObject()));

        // The route chip shows the route's remark over its address, and "切换中" while switching.
        auto *routeChip = view.findChild<PlaybackChromeButton *>(u"routeChip"_qs);
        QVERIFY(routeChip);
        const QString base = f.playback->server().baseUrl().trimmed();
        QCOMPARE(routeChip->toolTip(), base);
        await(f.state.serverEditor().setServerDomainRemark(u"srv1"_qs, base, u"家里"_qs));
        // The remark is stored in the state, and the chip reads it again when playback signals a
        // change, so the signal is sent by hand.
        emit f.playback->changed();
        QCOMPARE(routeChip->toolTip(), u"家里\n"_qs + base);
        QCOMPARE(routeChip->text(), u"切换线路"_qs);
    }

    // ---- Anime4K panel

    void anime4kPanelAppliesAndFallsBackOnFailure()
    {
        QTemporaryDir assets;
        // The variable belongs to the whole process. It is set before the fixture is built and
        // removed at the end, so that later tests do not look in this directory.
        qputenv("TAVIMO_SHADER_DIR", assets.path().toUtf8());
        Fixture f;
        f.open();
        DesktopChromeController &c = *f.chrome;
        // Attached after open(), so messages from the opening itself are not counted.
        QSignalSpy snacks(f.playback.get(), &PlayNetworkController::snackBar);

        // Choosing while the panel was built without a ready player only stores the preset.
        c.setAnime4kPanelPlayerReady(false);
        await(c.applyAnime4kPreset(Anime4kPreset::CA));
        QCOMPARE(f.playback->anime4kPreset(), Anime4kPreset::CA);
        // The controller's preset changes at once, while the stored setting may follow later and
        // is therefore waited for.
        QTRY_COMPARE(f.state.settings().anime4kPreset, Anime4kPreset::CA);
        // The player's shader list is still empty, which shows that the preset was remembered but
        // not applied.
        QCOMPARE(f.playback->playerService().player()->propertyNode(u"glsl-shaders"_qs).toStringList(), QStringList());

        // The assets are missing: the preset falls back to off, stored, with the message.
        c.setAnime4kPanelPlayerReady(true);
        await(c.applyAnime4kPreset(Anime4kPreset::A));
        QCOMPARE(f.playback->anime4kPreset(), Anime4kPreset::Off);
        QTRY_COMPARE(f.state.settings().anime4kPreset, Anime4kPreset::Off);
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), u"Anime4K 初始化失败"_qs);

        // Choosing the current preset again does nothing and says nothing.
        await(c.applyAnime4kPreset(Anime4kPreset::Off));
        QCOMPARE(snacks.size(), 1);

        // With the (pass-through) shaders in place the preset's chain goes to the player.
        QStringList files;
        for (Anime4kPreset preset : {Anime4kPreset::A, Anime4kPreset::B, Anime4kPreset::C, Anime4kPreset::AA,
                                     Anime4kPreset::BB, Anime4kPreset::CA})
            files << Anime4k::shaderFiles(preset);
        // Presets share some of their files, and each file needs to be written only once.
        files.removeDuplicates();
        for (const QString &file : std::as_const(files)) {
            QFile out(assets.path() + u'/' + file);
            // Each file is a minimal mpv user shader that hooks the main image and returns its
            // pixels unchanged, so the player can load it without the real assets.
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("//!DESC " + file.toUtf8() + "\n//!HOOK MAIN\n//!BIND HOOKED\n"
                      "vec4 hook() { return HOOKED_tex(HOOKED_pos); }\n");
        }
        await(c.applyAnime4kPreset(Anime4kPreset::AA));
        QCOMPARE(f.playback->anime4kPreset(), Anime4kPreset::AA);
        const QStringList shaders = f.playback->playerService().player()->propertyNode(u"glsl-shaders"_qs).toStringList();
        QCOMPARE(shaders.size(), Anime4k::shaderFiles(Anime4kPreset::AA).size());
        // The player holds full paths while the preset lists file names, hence the comparison by
        // ending. Checking the last entry as well as the count shows that the order was kept at
        // the end of the chain.
        QVERIFY(shaders.last().endsWith(Anime4k::shaderFiles(Anime4kPreset::AA).last()));
        // Turning the preset off has to empty the player's list as well, and neither applying nor
        // clearing it may add a message.
        await(c.applyAnime4kPreset(Anime4kPreset::Off));
        QCOMPARE(f.playback->playerService().player()->propertyNode(u"glsl-shaders"_qs).toStringList(), QStringList());
        QCOMPARE(snacks.size(), 1);
        qunsetenv("TAVIMO_SHADER_DIR");
    }
};

// The test class with Q_OBJECT is declared in a .cpp, so the moc output has to be included below
// it for its meta-object code to be compiled.
QTEST_MAIN(TestDesktopChrome)
#include "tst_desktop_chrome.moc"
