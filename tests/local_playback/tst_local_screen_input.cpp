/*
 * Checks how gestures, keys and panel settings act on playback, using generated clips opened by a
 * real libmpv player with its outputs off. The fixture loads the app state, parks a playlist in
 * it, lets the controller's set-up open the first entry and waits for the player's pause state.
 * The tests then call the input handlers directly, without a window, and read the outcome from the
 * overlay text, the controller and the player's properties. Holds and key repeats are timed on a
 * manual clock, while the player runs in real time and is polled with a limit.
 */
#include "await.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/pages/local_playback/local_screen_input.h"
#include "app/pages/local_playback/player_screen_controller.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "prefs/desktop_shortcuts.h"
#include "state/app_state.h"

#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;
using Level = PlayerScreenController::LevelTarget;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
// An upper bound for a slow machine; the polling macros go on as soon as their condition holds.
constexpr int openLimitMs = 60000;

// Positions come back from the player by event, a frame either side of a precise seek.
bool near(Micros actual, Micros expected)
{
    // At 10 fps a frame lasts 100 ms, so this allows just under five frames: for 5 s, 4.6 s passes
    // and 4.5 s does not.
    return std::abs(actual.count() - expected.count()) < 500'000;
}

QString clip(int seconds)
{
    return makeTestClip({.seconds = seconds, .width = 160, .height = 120, .fps = 10});
}

// Member order matters: the store's path comes from the temporary folders, the state refers to the
// store and the secrets, and the controller gets the state and a pointer to the clock. Destruction
// runs in reverse, so the input goes before the controller whose parts it was built from.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    std::unique_ptr<PlayerScreenController> screen;
    std::unique_ptr<LocalScreenInput> input;

    Fixture() { await(state.loadFromStorage()); }

    // Opens the first of `items` (name, clip path), paused at `start`.
    void open(const QList<std::pair<QString, QString>> &items, Micros start = 0us, bool fullScreen = false,
              bool autoPlay = false)
    {
        LocalPlaybackHandoff handoff;
        for (const auto &[name, path] : items)
            handoff.items.append({name, path, QFileInfo(path).size()});
        handoff.startIndex = 0;
        // Converts to the hand-off's milliseconds; a part below one millisecond would be cut off.
        handoff.startPosition = std::chrono::duration_cast<std::chrono::milliseconds>(start);
        handoff.autoPlay = autoPlay;
        // Must be in the state before setUp() below, which is given no file of its own and opens
        // what is parked here.
        state.pendingLocalPlaybackHandoff = handoff;
        PlayerScreenController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        // There is no window in these tests, so a request for borderless full screen ends here.
        options.setBorderlessFullscreen = [](bool) {};
        screen = std::make_unique<PlayerScreenController>(state, fullScreen, options);
        input = std::make_unique<LocalScreenInput>(screen->state(), screen->chrome(), screen->transport());
        // Connected before setUp(), so that an opening that finishes early is still counted.
        QSignalSpy opened(screen.get(), &PlayerScreenController::openFinished);
        screen->setUp();
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() >= 1, openLimitMs);
        // openFinished also comes after a failed opening, so readiness is checked on its own and
        // the player's error becomes the failure message.
        QVERIFY2(screen->state().ready(), qPrintable(screen->state().error().value_or(QString())));
        // The player reports its pause state by event; act only once it has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(screen->state().isPlaying(), autoPlay, openLimitMs);
        // A real wait, since the manual clock does not drive libmpv: events still on their way
        // from the opening can arrive before the test acts.
        QTest::qWait(100);
    }

    // Asks the player itself rather than the controller's copy, so a test sees what really
    // arrived. Without a player or a value the result is an empty string.
    QString prop(const char *name) const
    {
        MpvPlayer *player = screen->state().playerService().player();
        return player ? player->propertyString(QString::fromLatin1(name)).value_or(QString()) : QString();
    }
    double rate() const { return screen->state().currentRate(); }
    QString overlay() const { return screen->chrome().gestureOverlayText().value_or(QString()); }

    // Returns whether the input took the key. Space carries its text as a real key event would,
    // and the two flags stand for ordinary use; the typing case in heldPlayPauseKeyTogglesOnce()
    // passes them the other way round.
    bool key(QEvent::Type type, int key, bool autoRepeat = false, Qt::KeyboardModifiers mods = {})
    {
        const QString text = key == Qt::Key_Space ? u" "_qs : QString();
        QKeyEvent event(type, key, mods, text, autoRepeat);
        return input->handleKeyEvent(event, false, true);
    }
};

} // namespace

// Tests that need a state or a player build their own Fixture, so settings, rate and clock do not
// carry over from one test to the next.
class TestLocalScreenInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // 20 and 90 s are the two lengths used below. The paths are not kept, as each test asks
        // for its clips through clip() again.
        clip(20);
        clip(90);
    }

    // ---- lines and episodes on real files

    void lineSwitchKeepsPositionOrLandsAtTheEnd_data()
    {
        QTest::addColumn<int>("otherSeconds");
        QTest::addColumn<int>("expectedSeconds");
        QTest::newRow("longer line: same position") << 90 << 12;
        QTest::newRow("shorter line: its end") << 20 << 20;
    }
    void lineSwitchKeepsPositionOrLandsAtTheEnd()
    {
        QFETCH(int, otherSeconds);
        QFETCH(int, expectedSeconds);
        Fixture f;
        // The start has to suit the row: 30 s lies past the end of the 20 s line and forces the
        // landing at its end, while 12 s exists in the 90 s line and can be kept.
        const QString shortPos = otherSeconds == 20 ? u"30"_qs : u"12"_qs;
        const Micros start = std::chrono::seconds(shortPos.toInt());
        // The two S01E03 files count as lines of one episode although name and extension differ.
        // S01E04 is another episode, so the current lines are indexes 0 and 1 without 2.
        f.open({{u"A S01E03.mkv"_qs, clip(90)}, {u"B S01E03.mp4"_qs, clip(otherSeconds)}, {u"A S01E04.mkv"_qs, clip(20)}},
               start);
        PlayerScreenController &c = *f.screen;
        QCOMPARE(c.playlist().desktopLineIndexesForCurrent(), (QList<int>{0, 1}));
        QCOMPARE(f.prop("pause"), u"yes"_qs);
        // The switch is awaited in one go, which leaves no place for advance() calls; from here
        // the clock moves by itself.
        f.clock.setAutoAdvance(true);
        await(c.playlist().switchDesktopLine(1), openLimitMs);
        QCOMPARE(c.playlist().currentIndex(), 1);
        QVERIFY(!c.playlist().switchingDesktopLine());
        QCOMPARE(f.prop("pause"), u"yes"_qs);
        // 0.6 s either way, a little wider than near(): the shorter line may report anything
        // between 19.4 and 20.6 s.
        QVERIFY2(std::abs(c.state().position().count() - Micros(std::chrono::seconds(expectedSeconds)).count()) < 600'000,
                 qPrintable(QString::number(c.state().position().count())));
        // The current line ignores a switch to itself; a single-line episode offers none.
        await(c.playlist().switchDesktopLine(1));
        QCOMPARE(c.playlist().currentIndex(), 1);
    }

    void episodeTileOpensAtThePositionKeepingPause()
    {
        Fixture f;
        f.open({{u"Show S01E01.mkv"_qs, clip(90)}, {u"Show S01E02.mkv"_qs, clip(90)}}, 5s);
        PlayerScreenController &c = *f.screen;
        QCOMPARE(c.playlist().shownEpisodePanelSeason(), 1);
        // Created after the fixture's opening, so the first signal counted belongs to the episode
        // chosen from the panel.
        QSignalSpy opened(&c, &PlayerScreenController::openFinished);
        c.playlist().playEpisodeFromPanel(1);
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() >= 1, openLimitMs);
        QCOMPARE(c.playlist().currentIndex(), 1);
        // The new episode starts at the 5 s where the old one stood, not at its beginning.
        QVERIFY(near(c.state().position(), 5s));
        QCOMPARE(f.prop("pause"), u"yes"_qs);
    }

    // ---- pointer gestures

    void doubleTapZones_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("zone");
        // With a width of 900 the borders lie at 300 and 600, and a border belongs to the zone on
        // its right.
        QTest::newRow("just left of w/3") << 299.9 << int(LocalScreenInput::Zone::Left);
        QTest::newRow("at w/3") << 300.0 << int(LocalScreenInput::Zone::Centre);
        QTest::newRow("just left of 2w/3") << 599.9 << int(LocalScreenInput::Zone::Centre);
        QTest::newRow("at 2w/3") << 600.0 << int(LocalScreenInput::Zone::Right);
    }
    void doubleTapZones()
    {
        QFETCH(double, x);
        QTEST(int(LocalScreenInput::zoneFor(x, 900)), "zone");
        // A width of zero has no thirds, so the answer falls back to the centre.
        QCOMPARE(LocalScreenInput::zoneFor(5, 0), LocalScreenInput::Zone::Centre);
    }

    void doubleTapRunsTheZoneAction()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}}, 30s);
        // x = 10 lies in the left third, which steps back 10 s: from 30 to 20.
        await(f.input->handleDoubleTap(QPointF(10, 10), 900));
        QVERIFY(near(f.screen->state().position(), 20s));
        QCOMPARE(f.overlay(), u"快退 10s"_qs);
        // No stored position acts at half the width: play/pause.
        await(f.input->handleDoubleTap(std::nullopt, 900));
        // Half of 900 is 450, in the centre zone, so the paused player starts.
        QCOMPARE(f.prop("pause"), u"no"_qs);
    }

    void seekDrag()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}}, 68s);
        LocalScreenInput &in = *f.input;
        in.onSeekDragStart(QPointF(100, 50));
        QCOMPARE(f.overlay(), u"01:08"_qs);
        // On a 90 s video the full width spans 90 s: a sixth is 15 s.
        in.onSeekDragUpdate(QPointF(100 + 900.0 / 6, 50), 900);
        QCOMPARE(f.overlay(), u"01:23（+15s）"_qs);
        // The offset is measured from where the drag began, not from the last update, so returning
        // to x = 100 gives +0 s instead of another step.
        in.onSeekDragUpdate(QPointF(100, 50), 900);
        QCOMPARE(f.overlay(), u"01:08（+0s）"_qs);
        // 2100 px to the left would be -210 s; the target stops at the start of the video.
        in.onSeekDragUpdate(QPointF(-2000, 50), 900);
        QCOMPARE(in.seekDragTarget(), std::optional<Micros>(0us));
        // 900 px to the right would be 68 + 90 = 158 s; the target stops at the duration.
        in.onSeekDragUpdate(QPointF(1000, 50), 900);
        QCOMPARE(in.seekDragTarget(), std::optional<Micros>(f.screen->state().duration()));
        // The updates above move just the target and the overlay text; the seek to the target is
        // awaited here.
        await(in.onSeekDragEnd());
        QCOMPARE(in.mode(), LocalScreenInput::GestureMode::None);
        QVERIFY(near(f.screen->state().position(), f.screen->state().duration()));

        // For long videos the full width stands for 300 s at most: two hours would otherwise give
        // 7200.
        QCOMPARE(LocalScreenInput::seekDragDeltaSeconds(900, 900, Micros(2h)), 300);
        QCOMPARE(LocalScreenInput::seekDragDeltaSeconds(900, 900, 90s), 90);
        // Half the width of 91 s is -45.5, which rounds to -46.
        QCOMPARE(LocalScreenInput::seekDragDeltaSeconds(-450, 900, 91s), -46); // halves away from zero
        // With a duration of zero, as before it is known, a drag moves nothing.
        QCOMPARE(LocalScreenInput::seekDragDeltaSeconds(900, 900, 0us), 0);
    }

    void sideDragLevels()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        LocalScreenInput &in = *f.input;
        PlayerScreenController &c = *f.screen;
        c.chrome().setDragBrightness(0.5);
        // x = 10 of 1000 is in the left half, which controls brightness; the right half further
        // down controls volume.
        in.onSideDragStart(QPointF(10, 500), 1000);
        // 1500 px up over a height of 500 is three full ranges: 0.5 + 3 is capped at 1.0.
        in.onSideDragUpdate(QPointF(10, -1000), 500);
        QCOMPARE(c.chrome().brightness(), 1.0);
        in.onSideDragUpdate(QPointF(10, 2000), 500);
        // Brightness has a floor of 0.2, so a drag cannot turn the picture black; volume below
        // does go down to 0.
        QCOMPARE(c.chrome().brightness(), 0.2);
        in.onSideDragEnd();
        QCOMPARE(c.chrome().desktopLevelTarget(), Level::Volume); // a drag leaves the level bars' target alone

        in.onSideDragStart(QPointF(900, 0), 1000);
        // 600 px down over a height of 500 is more than the full range, so any starting volume
        // ends at 0.
        in.onSideDragUpdate(QPointF(900, 600), 500);
        QCOMPARE(f.overlay(), u"音量 0%"_qs);
        QCOMPARE(c.chrome().gestureOverlayIcon(), PlayerScreenController::OverlayIcon::VolumeMuted);
        QCOMPARE(f.prop("volume").toDouble(), 0.0);
        in.onSideDragEnd();

        // Left half with brightness gestures off does not fall back to volume.
        f.store.setBool(u"gestureBrightness_v1"_qs, false);
        await(f.state.loadFromStorage());
        c.chrome().setDragVolume(0.7);
        in.onSideDragStart(QPointF(10, 500), 1000);
        QCOMPARE(in.mode(), LocalScreenInput::GestureMode::None);
        // The start was refused, so a move by a full height changes nothing and the 0.7 set above
        // stays 70 in the player.
        in.onSideDragUpdate(QPointF(10, 0), 500);
        QCOMPARE(f.prop("volume").toDouble(), 70.0);
    }

    void longPressSpeeds()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        LocalScreenInput &in = *f.input;
        f.screen->transport().setRateNow(3.0);
        in.onLongPressStart(QPointF(50, 250));
        // Twice the current rate would be 6, above the limit of 5. The overlay then tells the
        // factor really reached, 5 / 3 = 1.67.
        QCOMPARE(f.rate(), 5.0);
        QCOMPARE(f.overlay(), u"倍速 ×1.67"_qs);
        // Sliding up a quarter of the height adds 0.5 to the factor: 3 x 2.5, capped at 5.
        in.onLongPressMoveUpdate(QPointF(50, 125), 500);
        // While sliding, the overlay shows the factor asked for, even where the capped rate stays
        // below it.
        QCOMPARE(f.overlay(), u"倍速 ×2.50"_qs);
        // 250 px below the start is half the height and takes 1.0 off the factor of 2, which
        // leaves the original rate.
        in.onLongPressMoveUpdate(QPointF(50, 500), 500);
        QCOMPARE(f.overlay(), u"倍速 ×1.00"_qs);
        QCOMPARE(f.rate(), 3.0);
        in.onLongPressEnd();
        // Release returns to the rate from before the press, here 3 and not 1.
        QCOMPARE(f.rate(), 3.0);

        f.screen->transport().setRateNow(1.0);
        in.onLongPressStart(QPointF(50, 250));
        QCOMPARE(f.rate(), 2.0);
        QCOMPARE(f.overlay(), u"倍速 ×2.00"_qs);
        in.onLongPressEnd();
        QCOMPARE(f.rate(), 1.0);
    }

    void rightButtonHold_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<bool>("doubled");
        QTest::newRow("100 ms: a click") << 100 << false;
        QTest::newRow("300 ms: double speed") << 300 << true;
    }
    void rightButtonHold()
    {
        QFETCH(int, heldMs);
        QFETCH(bool, doubled);
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        f.screen->transport().setRateNow(1.25);
        f.input->pointerDown(1, Qt::RightButton);
        f.clock.advance(std::chrono::milliseconds(heldMs));
        // Advancing the clock makes the hold due; one pass of the event loop lets it take effect.
        QTest::qWait(0);
        // The right-button hold sets a fixed 2.0 instead of multiplying: 1.25 would otherwise
        // become 2.5.
        QCOMPARE(f.rate(), doubled ? 2.0 : 1.25);
        if (doubled)
            QCOMPARE(f.overlay(), u"倍速 2x"_qs);
        f.input->pointerUp(1);
        QCOMPARE(f.rate(), 1.25);
        // Holds for the short click too: no hold may stay active after the button is up.
        QVERIFY(!f.input->secondaryHoldActive());
    }

    void sideButtons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("backAction");
        QTest::addColumn<int>("expectedSeconds");
        QTest::newRow("back (bit 8) seeks back") << int(Qt::BackButton) << "seekBackward" << 20;
        // The back action has no part in this row, as the forward button is bound to seeking
        // forward in each of them. The steps differ: back goes 10 s, from 30 to 20, forward goes
        // 20 s, from 30 to 50.
        QTest::newRow("forward (bit 16) seeks forward") << int(Qt::ForwardButton) << "seekBackward" << 50;
        QTest::newRow("appBack does nothing here") << int(Qt::BackButton) << "appBack" << 30;
    }
    void sideButtons()
    {
        QFETCH(int, buttons);
        QFETCH(QString, backAction);
        QFETCH(int, expectedSeconds);
        QCOMPARE(int(Qt::BackButton), 8);
        QCOMPARE(int(Qt::ForwardButton), 16);
        Fixture f;
        const DesktopShortcutBindings bindings =
            DesktopShortcutBindings::defaults()
                .copyWithMouseBackButtonAction(desktopMouseSideButtonActionFromId(backAction))
                .copyWithMouseForwardButtonAction(DesktopMouseSideButtonAction::SeekForward);
        await(f.state.interactionSettings().setDesktopMouseBackButtonAction(bindings.mouseBackButtonAction()));
        await(f.state.interactionSettings().setDesktopMouseForwardButtonAction(bindings.mouseForwardButtonAction()));
        f.open({{u"a.mkv"_qs, clip(90)}}, 30s);
        f.input->pointerDown(1, Qt::MouseButtons(buttons));
        const Micros expected = std::chrono::seconds(expectedSeconds);
        QTRY_VERIFY_WITH_TIMEOUT(near(f.screen->state().position(), expected), 30000);
        // In the appBack row the position matches from the start, so the second look after a pause
        // is what shows that no seek follows.
        QTest::qWait(100);
        QVERIFY(near(f.screen->state().position(), expected));
    }

    // ---- keys

    void heldPlayPauseKeyTogglesOnce()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        QCOMPARE(f.prop("pause"), u"yes"_qs);
        QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Space));
        for (int i = 0; i < 4; ++i) {
            // Qt reports a held key as release/press pairs marked as auto-repeat.
            f.key(QEvent::KeyRelease, Qt::Key_Space, true);
            // A repeat is reported as taken, though it must not toggle again.
            QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Space, true));
        }
        QVERIFY(f.key(QEvent::KeyRelease, Qt::Key_Space));
        QTRY_COMPARE(f.prop("pause"), u"no"_qs);
        // Looks once more after a moment, in case a further change of the pause state arrives
        // late.
        QTest::qWait(50);
        QCOMPARE(f.prop("pause"), u"no"_qs);
        // The real release clears the held state; the auto-repeat releases in the loop are not the
        // end of the hold.
        QVERIFY(!f.input->playPauseKeyHeld());
        // Typing in a text field reaches no shortcut.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_Space, {}, u" "_qs);
        QVERIFY(!f.input->handleKeyEvent(typed, true, false));
    }

    void levelKeySteps()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        QList<double> steps;
        for (int i = 0; i < 7; ++i) {
            steps.append(f.input->levelKeyStep(+1, Level::Volume));
            f.clock.advance(120ms);
        }
        // Presses 120 ms apart count as one run: the step grows by 0.02 each time and stays at
        // 0.12 from the sixth press on.
        QCOMPARE(steps, (QList<double>{0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.12}));
        // A change of direction starts a new run, even this soon after the last press.
        QCOMPARE(f.input->levelKeyStep(-1, Level::Volume), 0.02);
        f.clock.advance(650ms);
        // A gap of exactly 650 ms still continues the run; 651 ms below starts it again at 0.02.
        QCOMPARE(f.input->levelKeyStep(-1, Level::Volume), 0.04);
        f.clock.advance(651ms);
        QCOMPARE(f.input->levelKeyStep(-1, Level::Volume), 0.02);

        // The level keys move the volume and make it the bars' target.
        f.screen->chrome().desktopSetBrightness(0.5);
        QCOMPARE(f.screen->chrome().desktopLevelTarget(), Level::Brightness);
        f.screen->chrome().desktopSetVolume(0.5);
        // Longer than 650 ms, so the key press uses the first step: 0.50 + 0.02 gives 52 in the
        // player.
        f.clock.advance(1s);
        QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Up));
        QCOMPARE(f.prop("volume").toDouble(), 52.0);
    }

    void panelKeys()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(90)}});
        const DesktopShortcutBindings &b = f.state.settings().desktopShortcutBindings;
        const std::optional<DesktopKeyBinding> route = b.bindingOf(DesktopShortcutAction::TogglePanelRoute);
        QVERIFY(route);
        // Qt's key codes for letters are the upper-case characters, so an id of 'a' (0x61) becomes
        // 0x41, Qt::Key_A. An id of 2^32 or more is no character here and gives 0, which fails the
        // next check.
        const int qtKey = route->keyId() < 0x100000000 ? int(QChar(char16_t(route->keyId())).toUpper().unicode()) : 0;
        QVERIFY(qtKey);
        Qt::KeyboardModifiers mods;
        if (route->ctrl()) mods |= Qt::ControlModifier;
        if (route->alt()) mods |= Qt::AltModifier;
        if (route->shift()) mods |= Qt::ShiftModifier;
        QKeyEvent press(QEvent::KeyPress, qtKey, mods, QString(QChar(char16_t(route->keyId()))));
        QVERIFY(f.input->handleKeyEvent(press, false, true));
        QCOMPARE(f.screen->chrome().desktopPanel(), PlayerScreenController::SidePanel::Line);
    }

    void remoteKeys_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("longPress");
        QTest::newRow("phone layout without remote mode takes nothing") << false << true;
        QTest::newRow("select toggles on release with long press on") << true << true;
        QTest::newRow("select toggles on press with long press off") << true << false;
    }
    void remoteKeys()
    {
        QFETCH(bool, force);
        QFETCH(bool, longPress);
        Fixture f;
        await(f.state.interactionSettings().setForceRemoteControlKeys(force));
        await(f.state.interactionSettings().setGestureLongPressSpeed(longPress));
        f.open({{u"a.mkv"_qs, clip(90)}}, 30s, true);
        if (!force) {
            QVERIFY(!f.key(QEvent::KeyPress, Qt::Key_Left));
            QVERIFY(!f.key(QEvent::KeyPress, Qt::Key_Space));
            return;
        }
        QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Left));
        QTRY_COMPARE(f.overlay(), u"快退 10s"_qs);
        QVERIFY(near(f.screen->state().position(), 20s));
        QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Space));
        QTest::qWait(50);
        // With long press on, the press may still become a hold, so the toggle waits for the
        // release. With it off, the press toggles at once and the release is left untaken.
        QCOMPARE(f.prop("pause"), longPress ? u"yes"_qs : u"no"_qs);
        const bool releaseTaken = f.key(QEvent::KeyRelease, Qt::Key_Space);
        QCOMPARE(releaseTaken, longPress);
        QTRY_COMPARE(f.prop("pause"), u"no"_qs);

        if (longPress) {
            // Held past 420 ms: the multiplied rate until release.
            QVERIFY(f.key(QEvent::KeyPress, Qt::Key_Space));
            f.clock.advance(421ms);
            QTest::qWait(0);
            QCOMPARE(f.rate(), 2.0);
            QVERIFY(f.key(QEvent::KeyRelease, Qt::Key_Space));
            QCOMPARE(f.rate(), 1.0);
            // The release that ends a hold just restores the rate; it does not toggle as a short
            // press does.
            QCOMPARE(f.prop("pause"), u"no"_qs);
        }
    }

    // ---- subtitles reach libmpv

    void subtitleOptionsReachThePlayer()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(20)}});
        PlayerScreenController &c = *f.screen;
        c.panels().setSubtitleFontSize(40);
        c.panels().setSubtitlePosition(20);
        c.panels().setSubtitleBold(true);
        c.panels().setSubtitleAssOverride(true);
        c.panels().setSubtitleDelay(1.5);
        // The delay is set last and waited for; the options set before it are then read without
        // waiting.
        QTRY_COMPARE(f.prop("sub-delay").toDouble(), 1.5);
        QCOMPARE(f.prop("sub-font-size").toDouble(), 40.0);
        // The position is converted on its way to the player: 20 arrives as a margin of 100.
        QCOMPARE(f.prop("sub-margin-y").toInt(), 100);
        QCOMPARE(f.prop("sub-bold"), u"yes"_qs);
        QCOMPARE(f.prop("sub-ass-override"), u"force"_qs);

        // The sheet's sliders change the overlay's copy only; libmpv gets them with the next delay change.
        c.panels().setSubtitleFontSize(24, false);
        // Time for a wrongly sent size to arrive before the old 40 is confirmed.
        QTest::qWait(20);
        QCOMPARE(f.prop("sub-font-size").toDouble(), 40.0);
        c.panels().stepSubtitleDelay(+0.1);
        QTRY_COMPARE(f.prop("sub-font-size").toDouble(), 24.0);
        QCOMPARE(c.panels().subtitleDelaySeconds(), 1.6);
    }

    void subtitleDelayLimits()
    {
        Fixture f;
        f.open({{u"a.mkv"_qs, clip(20)}});
        PlayerScreenController &c = *f.screen;
        c.panels().setSubtitleDelay(59.95);
        // 59.95 + 0.1 would be 60.05, so the step stops at the limit of 60; the lower end does the
        // same at -60.
        c.panels().stepSubtitleDelay(+0.1);
        QCOMPARE(c.panels().subtitleDelaySeconds(), 60.0);
        c.panels().setSubtitleDelay(-60);
        c.panels().stepSubtitleDelay(-0.1);
        QCOMPARE(c.panels().subtitleDelaySeconds(), -60.0);
        QCOMPARE(LocalTrackPanels::parseSubtitleDelay(u"  -1.2 "_qs), std::optional<double>(-1.2));
        QCOMPARE(LocalTrackPanels::parseSubtitleDelay(u"abc"_qs), std::nullopt);
        // Parsing does not apply the limit: 75 comes back unchanged, and text that is no number
        // gives no value.
        QCOMPARE(LocalTrackPanels::parseSubtitleDelay(u"75"_qs), std::optional<double>(75));
    }

    void anime4kBeforeAnyFileIsOnlyStored()
    {
        Fixture f;
        PlayerScreenController::Options options;
        options.clock = &f.clock;
        options.outputs = headless;
        // Built without setUp() or a hand-off, so no file is open when the preset is applied.
        PlayerScreenController c(f.state, false, options);
        await(c.panels().applyAnime4kFromPanel(Anime4kPreset::B));
        QCOMPARE(c.state().anime4kPreset(), Anime4kPreset::B);
        // The preset is in the controller's state at once, while the saved setting is polled for.
        QTRY_COMPARE(f.state.settings().anime4kPreset, Anime4kPreset::B);
        QVERIFY(!c.state().playerOpen());
    }

    void trackCaptions()
    {
        PlayerTrack t;
        t.id = 3;
        // The caption takes the title first, then the trimmed language, and without either the
        // kind of track with its id.
        QCOMPARE(LocalTrackPanels::subtitleTrackTitle(t), u"字幕 3"_qs);
        QCOMPARE(LocalTrackPanels::audioTrackTitle(t), u"音轨 3"_qs);
        t.lang = u" chi "_qs;
        t.codec = u"subrip"_qs;
        QCOMPARE(LocalTrackPanels::subtitleTrackTitle(t), u"chi"_qs);
        QCOMPARE(LocalTrackPanels::subtitleTrackSubtitle(t), u"chi  subrip"_qs);
        t.title = u"Full"_qs;
        QCOMPARE(LocalTrackPanels::subtitleTrackTitle(t), u"Full"_qs);
    }
};

QTEST_MAIN(TestLocalScreenInput)
#include "tst_local_screen_input.moc"
