#include "active_window.h"
#include "contrast.h"
#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/network_danmaku_stage_view.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/playback_video_layers.h"
#include "app/pages/network_playback/skip_intro_model.h"
#include "app/pages/network_playback/tv_playback_bars.h"
#include "app/pages/network_playback/tv_remote_keys.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/preload/stream_preload_service.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr qint64 ticksPerSecond = 10'000'000;

DemoMediaServer &demo()
{
    static DemoMediaServer server;
    return server;
}

// The TV layout of the real page playing the demo series' second episode (intro markers from 1 s
// to 6 s) in a real libmpv, pushed on a shown navigator, on a manual clock: the controls hide and
// the select key's hold fires only when the test moves the clock.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(21, 30))};
    StreamPreloadService preload{clock};
    Navigator navigator{new QWidget};
    PlayNetworkPage *page = nullptr;
    std::optional<QCoro::Task<QVariant>> playing;

    explicit Fixture(qint64 resumeSeconds = 0)
    {
        // A page of the previous test may still be sending its stop reports: their answers must not
        // land on the user data set below.
        await(NetworkPlaybackReports::waitForStopReports(60s));
        demo().clearRequests();
        demo().clearFaults();
        demo().library().setUserData(u"201-1-2"_qs, {.positionTicks = resumeSeconds * ticksPerSecond});
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        await(state.playbackSettings().setAutoSkipIntro(true));
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        navigator.resize(1100, 620);
        navigator.show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&navigator)); }();
    }

    // The page leaves, and its stop report reaches the server before the next case sets the
    // episode's position.
    ~Fixture()
    {
        if (page && navigator.top() == page)
            navigator.maybePop();
        if (playing)
            await(std::move(*playing));
    }

    void open()
    {
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-2"_qs;
        args.seriesId = u"201"_qs;
        args.title = u"Fog Signals"_qs;
        args.isTv = true;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        options.preload = &preload;
        playing = PlayNetworkPage::open(navigator, state, args, {}, options);
        page = qobject_cast<PlayNetworkPage *>(navigator.top());
        [&] {
            QVERIFY(page);
            QTRY_VERIFY_WITH_TIMEOUT(!c().loading() && c().playerReady(), 60000);
            QVERIFY2(!c().error(), qPrintable(c().error().value_or(QString())));
        }();
    }

    PlayNetworkController &c() { return page->controller(); }
    DesktopChromeController &chrome() { return page->chrome(); }
    PlaybackVideoLayers &layers() { return *page->videoLayers(); }
    double rate() { return chrome().rate(); }
    bool isPlaying() { return c().playerService().isPlaying(); }
    double position() { return c().playerService().player()->propertyString(u"time-pos"_qs).value_or(u"-1"_qs).toDouble(); }

    // The controls hide 3 s after the last action and hand the focus to the page.
    void hideControlsByTime()
    {
        clock.advance(DesktopChromeController::tvControlsAutoHideDelay);
        [&] {
            QTRY_VERIFY(!chrome().controlsVisible());
            QTRY_COMPARE(QApplication::focusWidget(), page);
        }();
    }

    // A key as the window system delivers it: press, auto-repeat pairs, release.
    void press(int key) { QTest::simulateEvent(navigator.windowHandle(), true, key, {}, keyText(key), false); }
    void repeat(int key)
    {
        QTest::simulateEvent(navigator.windowHandle(), false, key, {}, keyText(key), true);
        QTest::simulateEvent(navigator.windowHandle(), true, key, {}, keyText(key), true);
    }
    void release(int key) { QTest::simulateEvent(navigator.windowHandle(), false, key, {}, keyText(key), false); }
    static QString keyText(int key)
    {
        return key == Qt::Key_Space ? u" "_qs : key == Qt::Key_Return ? u"\r"_qs : QString();
    }
};

} // namespace

class TestTvPlayNetworkPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MpvPlayer::ensureInitialized();
        QVERIFY(!demo().clipPath1080().isEmpty());
    }

    void layerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("share") << bufferingPercentText(0.37) << u"缓冲中 37%"_qs;
        QTest::newRow("percent") << bufferingPercentText(37) << u"缓冲中 37%"_qs;
        QTest::newRow("exactly one") << bufferingPercentText(1) << u"缓冲中 100%"_qs;
        QTest::newRow("above 100") << bufferingPercentText(140) << u"缓冲中 100%"_qs;
        QTest::newRow("no speed") << bufferingSpeedText(std::nullopt) << u"网速：—"_qs;
        QTest::newRow("intro") << skipIntroPromptText(90s) << u"检测到片头（至 01:30）"_qs;
        QTest::newRow("intro ending at zero") << skipIntroPromptText(0s) << u"检测到片头"_qs;
        QTest::newRow("resume") << resumeHintText(1h + 2min + 3s) << u"跳转到 01:02:03 继续观看"_qs;
        QTest::newRow("start over") << startOverHintText(754s) << u"已从 12:34 继续播放"_qs;
    }

    void layerTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // The TV body is the black video area filling the page, with no desktop chrome; its controls
    // stay 3 s after the last action, the desktop layout's 1 s.
    void tvBodyAndControlsDelay()
    {
        Fixture f;
        f.open();
        QVERIFY(!f.page->chromeView());
        QWidget *area = f.page->findChild<QWidget *>(u"tvVideoArea"_qs);
        QVERIFY(area);
        QTRY_COMPARE(area->geometry(), f.page->rect());
        QVERIFY(!f.page->findChild<QProgressBar *>(u"playbackLoadingBar"_qs)->isVisible());
        QCOMPARE(f.page->videoLayers()->geometry(), area->rect());
        // The danmaku stage lies behind the prompts and hints and behind the bars.
        auto *stage = area->findChild<NetworkDanmakuStageView *>();
        QVERIFY(stage);
        const QObjectList stack = area->children();
        QVERIFY(stack.indexOf(stage) < stack.indexOf(f.page->videoLayers()));
        QVERIFY(stack.indexOf(f.page->videoLayers()) < stack.indexOf(f.page->tvBars()));
        QCOMPARE(f.chrome().activeControlsAutoHideDelay(), 3000ms);
        QVERIFY(f.chrome().controlsVisible());
        f.clock.advance(2999ms);
        QTest::qWait(50);
        QVERIFY(f.chrome().controlsVisible());
        f.clock.advance(1ms);
        QTRY_VERIFY(!f.chrome().controlsVisible());
        QTRY_VERIFY(f.page->tvBars()->isHidden());
        // A tap on the picture brings the controls back, and one between the bars takes them away.
        QWindow *window = f.navigator.windowHandle();
        const QPoint middle = f.page->videoLayers()->mapTo(f.navigator.window(), f.page->videoLayers()->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(f.chrome().controlsVisible());
        QTRY_VERIFY(f.page->tvBars()->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(!f.chrome().controlsVisible());

        PlayNetworkPageArgs desktopArgs;
        desktopArgs.itemId = u"201-1-2"_qs;
        PlayNetworkController desktop(desktopArgs, f.state);
        DesktopChromeController desktopChrome(desktop, f.state, {});
        QCOMPARE(desktopChrome.activeControlsAutoHideDelay(), 1000ms);
    }

    // Resumed at 3 s, inside the intro: the start-over hint and the skip prompt show; "从头开始"
    // goes back to the start, "跳过" past the intro's end, and the prompt stays away after it.
    void hintsAndSkipPrompt()
    {
        Fixture f(3);
        f.open();
        PlaybackVideoLayers &layers = f.layers();
        QTRY_VERIFY(layers.startOverHint()->isVisible());
        QVERIFY(f.c().startOverHintPosition());
        QCOMPARE(layers.startOverText(), startOverHintText(*f.c().startOverHintPosition()));
        QVERIFY2(layers.startOverText().startsWith(u"已从 00:0"), qPrintable(layers.startOverText()));
        QTRY_VERIFY_WITH_TIMEOUT(layers.skipIntroPrompt()->isVisible(), 20000);
        QCOMPARE(layers.skipIntroText(), u"检测到片头（至 00:06）"_qs);
        QVERIFY(!layers.resumeHint()->isVisible());
        // Both lie inside the picture.
        for (QWidget *w : {layers.startOverHint(), layers.skipIntroPrompt()})
            QVERIFY(layers.rect().contains(w->geometry()));
        QCOMPARE(layers.skipIntroPrompt()->geometry().topRight(), QPoint(layers.width() - 13, 12));

        QTest::mouseClick(layers.restartButton(), Qt::LeftButton);
        QTRY_VERIFY(!layers.startOverHint()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(f.position() < 2.5, 30000);

        QTRY_VERIFY_WITH_TIMEOUT(layers.skipIntroPrompt()->isVisible(), 20000);
        QTest::mouseClick(layers.skipButton(), Qt::LeftButton);
        QTRY_VERIFY(!layers.skipIntroPrompt()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(f.position() >= 5.9, 20000);
        QVERIFY(f.page->skipIntro().handled());
        QTest::mouseClick(layers.restartButton(), Qt::LeftButton); // hidden: nothing
        QVERIFY(!layers.skipIntroPrompt()->isVisible());
    }

    // In a light theme the prompts' buttons still stand on their black pills: light labels.
    void promptButtonsReadOnTheirPillsInALightTheme()
    {
        Fixture f(3);
        new ThemeScope(&f.navigator, AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));
        f.open();
        PlaybackVideoLayers &layers = f.layers();
        QTRY_VERIFY(layers.startOverHint()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(layers.skipIntroPrompt()->isVisible(), 20000);
        const QImage shot = f.navigator.grab().toImage();
        for (QAbstractButton *button : {layers.skipButton(), layers.keepIntroButton(), layers.restartButton()}) {
            const QRect area(button->mapTo(&f.navigator, QPoint(0, 0)) * shot.devicePixelRatio(),
                             button->size() * shot.devicePixelRatio());
            const double found = inkContrast(shot, area);
            QVERIFY2(found >= 4.5, qPrintable(u"%1 at %2:1"_qs.arg(button->text()).arg(found, 0, 'f', 2)));
        }
    }

    void keepingTheIntroDismissesThePrompt()
    {
        Fixture f(2);
        f.open();
        // Held inside the intro, so that a loaded machine cannot play past its end before the click
        // and the position below shows that keeping it did not seek.
        await(f.c().playerService().pause());
        await(f.c().playerService().seek(2s, false));
        PlaybackVideoLayers &layers = f.layers();
        QTRY_VERIFY_WITH_TIMEOUT(layers.skipIntroPrompt()->isVisible(), 20000);
        QTest::mouseClick(layers.keepIntroButton(), Qt::LeftButton);
        QTRY_VERIFY(!layers.skipIntroPrompt()->isVisible());
        QVERIFY(f.page->skipIntro().handled());
        QVERIFY(f.position() < 5.9);
    }

    // The player's buffering reports: the spinner's lines over a dark layer, the speed line only
    // while the setting is on.
    void bufferingLines()
    {
        Fixture f;
        f.open();
        await(f.c().playerService().pause());
        PlaybackVideoLayers &layers = f.layers();
        // A loaded machine may still be filling the player's cache from the start.
        QTRY_VERIFY_WITH_TIMEOUT(!layers.bufferingOverlay()->isVisible(), 30000);
        MpvPlayer *player = f.c().playerService().player();
        emit player->bufferingChanged(true);
        QTRY_VERIFY(layers.bufferingOverlay()->isVisible());
        // The line holds the player's last percentage: none unless the real player waited for its
        // cache before.
        QCOMPARE(layers.bufferingPercentLine().isEmpty(), !f.c().bufferingPercentage().has_value());
        QCOMPARE(layers.bufferingSpeedLine(), bufferingSpeedText(f.chrome().netSpeed().bytesPerSecond()));
        QVERIFY(layers.bufferingSpeedLine().startsWith(u"网速："));
        emit player->bufferingPercentageChanged(0.37);
        QTRY_COMPARE(layers.bufferingPercentLine(), u"缓冲中 37%"_qs);
        emit player->bufferingPercentageChanged(37);
        QTRY_COMPARE(layers.bufferingPercentLine(), u"缓冲中 37%"_qs);
        await(f.state.interactionSettings().setShowBufferSpeed(false));
        QTRY_COMPARE(layers.bufferingSpeedLine(), QString());
        QCOMPARE(layers.bufferingPercentLine(), u"缓冲中 37%"_qs);
        emit player->bufferingChanged(false);
        QTRY_VERIFY(!layers.bufferingOverlay()->isVisible());
    }

    // The select key at the page, with the controls hidden: a press and release plays or pauses; a
    // hold past 420 ms speeds playback up with the toast until the key goes up; with the hold
    // switched off, the press itself plays or pauses.
    void selectKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("holdSetting");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<double>("baseRate");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<double>("heldRate");
        QTest::addColumn<QString>("toast");
        QTest::newRow("tap toggles") << int(Qt::Key_Return) << true << 2.0 << 1.0 << false << 1.0 << QString();
        QTest::newRow("hold doubles") << int(Qt::Key_Select) << true << 2.0 << 1.0 << true << 2.0 << u"倍速 ×2.00"_qs;
        QTest::newRow("hold clamps") << int(Qt::Key_Space) << true << 3.0 << 2.0 << true << 5.0 << u"倍速 ×2.50"_qs;
        QTest::newRow("hold off") << int(Qt::Key_Return) << false << 2.0 << 1.0 << true << 1.0 << QString();
    }

    void selectKey()
    {
        QFETCH(int, key);
        QFETCH(bool, holdSetting);
        QFETCH(double, multiplier);
        QFETCH(double, baseRate);
        QFETCH(bool, hold);
        QFETCH(double, heldRate);
        QFETCH(QString, toast);
        Fixture f;
        await(f.state.interactionSettings().setGestureLongPressSpeed(holdSetting));
        await(f.state.interactionSettings().setLongPressSpeedMultiplier(multiplier));
        f.open();
        QVERIFY(activateForKeys(&f.navigator));
        f.chrome().setRate(baseRate);
        QTRY_COMPARE(f.rate(), baseRate);
        f.hideControlsByTime();
        const bool wasPlaying = f.isPlaying();
        TvRemoteKeys &keys = *f.page->remoteKeys();

        f.press(key);
        if (!holdSetting) {
            // The press itself toggles; the release that follows does nothing more.
            QTRY_COMPARE_WITH_TIMEOUT(f.isPlaying(), !wasPlaying, 30000);
            f.release(key);
            QTest::qWait(150);
            QCOMPARE(f.isPlaying(), !wasPlaying);
            QCOMPARE(f.rate(), baseRate);
            return;
        }
        QVERIFY(keys.selectHoldTimerRunning());
        if (hold) {
            f.repeat(key);
            f.clock.advance(TvRemoteKeys::selectHoldDelay);
            QTRY_VERIFY(keys.selectHoldSpeedActive());
            QTRY_COMPARE(f.rate(), heldRate);
            QCOMPARE(f.chrome().gestureOverlayText(), std::optional<QString>(toast));
            f.repeat(key);
            f.repeat(key);
            QCOMPARE(f.rate(), heldRate);
            // The controls stay hidden while the key is held.
            QVERIFY(!f.chrome().controlsVisible());
        }
        f.release(key);
        QVERIFY(!keys.selectHoldTimerRunning());
        QVERIFY(!keys.selectHoldSpeedActive());
        if (hold) {
            QTRY_COMPARE(f.rate(), baseRate);
            QTest::qWait(150);
            QCOMPARE(f.isPlaying(), wasPlaying);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f.isPlaying(), !wasPlaying, 30000);
            // The hold that did not fire never will.
            f.clock.advance(TvRemoteKeys::selectHoldDelay);
            QTest::qWait(50);
            QCOMPARE(f.rate(), baseRate);
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_tv_play_network_page needs an X server: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    TestTvPlayNetworkPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tv_play_network_page.moc"
