#include "fake_emby_server.h"
#include "temp_app_dirs.h"
#include "test_clip.h"
#include "../player/media_route.h"
#include "active_window.h"
#include "contrast.h"
#include "every_look.h"
#include "await.h"

#include "app/pages/playback_chrome/cinematic_frame.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/services/app_route_observer.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/player_service.h"
#include "player/video_view.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/switch.h"
#include "ui/components/app_slider.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// Share of pixels that are clearly not black.
double litShare(const QImage &image)
{
    if (image.isNull())
        return 0;
    qsizetype lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 24)
                ++lit;
    return double(lit) / double(image.width() * image.height());
}

// Read once: each fixture's temporary folders go with it, the clip cache among them.
QByteArray clipBytes()
{
    static const QByteArray bytes = readFileBytes(makeTestClip({.seconds = 10}));
    return bytes;
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    FakeEmbyServer emby{clipBytes()};
    // The navigator owns its home page.
    Navigator navigator{new QWidget};

    Fixture()
    {
        await(state.loadFromStorage());
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        state.setActiveServerInfo(ActiveServerInfo{u"srv1"_qs, MediaServerType::Emby, u"Demo"_qs, emby.baseUrl(),
                                                   FakeEmbyServer::token.toString(), FakeEmbyServer::userId.toString()});
        // The root navigator tells subscribed pages when they are covered.
        QObject::connect(&navigator, &Navigator::routePushed,
                         [](QWidget *route, QWidget *previous) { AppRouteObserver::instance().didPush(route, previous); });
        QObject::connect(&navigator, &Navigator::routePopped,
                         [](QWidget *route, QWidget *current) { AppRouteObserver::instance().didPop(route, current); });
        navigator.resize(960, 600);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    }

    PlayNetworkPage *play()
    {
        PlayNetworkPageArgs args;
        args.title = u"Demo clip"_qs;
        args.itemId = FakeEmbyServer::itemId.toString();
        startGuardedPush(PlayNetworkPage::open(navigator, state, args));
        return qobject_cast<PlayNetworkPage *>(navigator.top());
    }

    static void startGuardedPush(QCoro::Task<QVariant> task) { pushes.push_back(std::move(task)); }
    static inline std::vector<QCoro::Task<QVariant>> pushes;
};

} // namespace

// Needs a real X server: the picture goes through libmpv's render API into the page's video view.
class TestPlayNetworkPage : public QObject
{
    Q_OBJECT
private slots:
    void playActionShowsThePictureAndLeavingStopsOnce()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QVERIFY(page);
        // The thin bar along the top edge says the page is loading, and only then.
        auto *loadingBar = page->findChild<QProgressBar *>(u"playbackLoadingBar"_qs);
        QVERIFY(loadingBar);
        QCOMPARE(loadingBar->isVisible(), page->controller().loading());
        QCOMPARE(loadingBar->geometry(), QRect(0, 0, page->width(), 2));
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        QVERIFY(!loadingBar->isVisible());
        VideoView *video = page->videoWidget();
        QVERIFY(video->isVisible());
        QCOMPARE(video->controller(), page->controller().playerService().controller());
        QTRY_VERIFY_WITH_TIMEOUT(video->controller()->renderedFrames() > 3, 20000);
        // The view shows the output's own path: a GL child only for the OpenGL path.
        QCOMPARE(video->glWidget() != nullptr, !video->controller()->rendersInSoftware());
        QCOMPARE(video->controller()->rendersInSoftware(), qEnvironmentVariable("TAVIMO_VIDEO_RENDER") != u"gl");
        QTRY_VERIFY_WITH_TIMEOUT(litShare(video->grabFramebuffer()) > 0.5, 10000);
        if (const QString out = qEnvironmentVariable("TAVIMO_PAGE_SNAPSHOT"); !out.isEmpty())
            f.navigator.grab().save(out);
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing").size(), 1, 10000);

        // The play action completes once the page is gone and the server has its stop report.
        QVERIFY(f.navigator.maybePop());
        await(std::move(Fixture::pushes.back()));
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
        QVERIFY(!f.emby.bodiesOf(u"UserData").isEmpty());
        QTest::qWait(300);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
    }

    // Windowed, the picture sits 16 px inside a frosted panel that keeps 20 px from the sides,
    // 16 from the top and 20 from the bottom, and its corners are rounded to 30: a pixel in the
    // corner shows the panel, not the picture. In full screen the picture fills the page, square.
    void cinematicFrameRoundsThePictureAndFullScreenDropsIt()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        VideoView *video = page->videoWidget();
        QTRY_VERIFY_WITH_TIMEOUT(video->controller() && video->controller()->renderedFrames() > 3, 20000);
        CinematicFrame *frame = page->cinematicFrame();
        QVERIFY(frame);
        QCOMPARE(frame->panelRect(), frame->rect().adjusted(20, 16, -20, -20));
        const QRect shown(video->mapTo(frame, QPoint(0, 0)), video->size());
        QCOMPARE(shown, frame->panelRect().adjusted(16, 16, -16, -16));
        QCOMPARE(video->cornerRadius(), 30.0);

        const auto pixel = [&](QPoint inVideo) {
            const QImage shot = f.navigator.grab().toImage();
            return QColor(shot.pixel(video->mapTo(&f.navigator, inVideo) * shot.devicePixelRatio()));
        };
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) < 14 && std::abs(a.green() - b.green()) < 14
                && std::abs(a.blue() - b.blue()) < 14;
        };
        QTRY_VERIFY_WITH_TIMEOUT(qGray(pixel(video->rect().center()).rgb()) > 24, 10000);
        const QColor corner = pixel({2, 2});
        QVERIFY2(near(corner, frame->panelColor()),
                 qPrintable(corner.name() + u" in the corner, the panel is "_qs + frame->panelColor().name()));
        QVERIFY(near(pixel({video->width() - 3, video->height() - 3}), frame->panelColor()));

        auto *fullscreen = page->findChild<QAbstractButton *>(u"fullscreenButton"_qs);
        QVERIFY(fullscreen);
        page->chrome().showControls(false);
        QTRY_VERIFY(fullscreen->isVisible());
        QTest::mouseClick(fullscreen, Qt::LeftButton);
        QTRY_VERIFY(frame->fullscreen());
        QVERIFY(frame->panelRect().isEmpty());
        QCOMPARE(video->cornerRadius(), 0.0);
        QTRY_COMPARE(QRect(video->mapTo(frame, QPoint(0, 0)), video->size()), frame->rect());
        QTest::mouseClick(fullscreen, Qt::LeftButton);
        QTRY_VERIFY(!frame->fullscreen());
        QCOMPARE(video->cornerRadius(), 30.0);
    }

    // The seek bar's whole length reads against the control bar before anything is buffered:
    // its unplayed track at 3:1 against the bar beside it, in every template and brightness.
    void seekTrackReadsAgainstItsBar_data() { addEveryLookRows(); }
    void seekTrackReadsAgainstItsBar()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Fixture f;
        new ThemeScope(&f.navigator, dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look));
        PlayNetworkPage *page = f.play();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        page->chrome().showControls(false);
        auto *seek = page->findChild<AppSlider *>(u"seekBar"_qs);
        QVERIFY(seek);
        QWidget *bar = page->chromeView()->controlBar();
        // Shown and faded in fully.
        QTRY_VERIFY(seek->isVisible() && [bar] {
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
            return !fade || fade->opacity() == 1.0;
        }());
        const QImage shot = f.navigator.grab().toImage();
        // The bar just above the track's far end, where the thumb never is at the start.
        const QPoint beside = seek->mapTo(&f.navigator, QPoint(seek->width() - 16, 1)) * shot.devicePixelRatio();
        const QRgb panel = shot.pixel(beside);
        const double found = contrastRatio(seek->trackColor().rgb(), panel);
        QVERIFY2(found >= 3, qPrintable(u"%1 on %2 at %3:1"_qs.arg(seek->trackColor().name(), QColor(panel).name()).arg(found, 0, 'f', 2)));
    }

    // The side panel stands over a blur of the picture: along a line of its top margin the
    // picture's sharp edges show only as soft gradients, so its labels stay readable over it.
    void sidePanelBlursThePictureBehindIt()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        VideoView *video = page->videoWidget();
        QTRY_VERIFY_WITH_TIMEOUT(video->controller() && video->controller()->renderedFrames() > 3, 20000);
        page->chrome().showControls(false);
        auto *chip = page->findChild<QAbstractButton *>(u"danmakuChip"_qs);
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        QWidget *panel = page->findChild<QWidget *>(u"desktopSidePanel"_qs);
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible() && panel->geometry().right() < panel->parentWidget()->width());
        // The sharpest step between neighbouring pixels along the line, in grey levels.
        const auto sharpest = [&] {
            const QImage shot = f.navigator.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QPoint from = panel->mapTo(&f.navigator, QPoint(30, 4));
            int most = 0;
            for (int x = 1; x < panel->width() - 60; ++x) {
                const int a = qGray(shot.pixel((from + QPoint(x - 1, 0)) * dpr));
                const int b = qGray(shot.pixel((from + QPoint(x, 0)) * dpr));
                most = std::max(most, std::abs(a - b));
            }
            return most;
        };
        // Once the panel has slid and faded in.
        QTRY_VERIFY2_WITH_TIMEOUT(sharpest() <= 6, qPrintable(QString::number(sharpest())), 5000);
    }

    void aPageReturnedToShowsNoPlayer()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        auto *cover = new QLabel(u"cover"_qs);
        Fixture::startGuardedPush(f.navigator.open(cover));
        QVERIFY(!page->controller().playerReady());
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1, 10000);
        QVERIFY(f.navigator.maybePop());
        QCOMPARE(f.navigator.top(), page);
        QVERIFY(!page->controller().playerReady());
        QVERIFY(!page->videoWidget()->isVisible());
        QVERIFY(f.navigator.maybePop());
        QTest::qWait(300);
        QCOMPARE(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1);
    }

    void anotherEpisodeReplacesThePage()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        const int depth = f.navigator.depth();
        page->controller().selection().audioStreamIndex = 1;
        page->controller().selection().subtitleStreamIndex = -1;
        MediaItem next;
        next.id = u"next-episode"_qs;
        next.name = u"Next"_qs;
        next.seriesId = u"series-1"_qs;
        next.playbackPositionTicks = 1'200'000'000;
        page->controller().episodes().playEpisode(next);
        // The new page takes the old one's place in the stack, with the streams carried over.
        QTRY_VERIFY_WITH_TIMEOUT(f.navigator.top() != page && qobject_cast<PlayNetworkPage *>(f.navigator.top()), 10000);
        auto *replaced = qobject_cast<PlayNetworkPage *>(f.navigator.top());
        QCOMPARE(f.navigator.depth(), depth);
        const PlayNetworkPageArgs &args = replaced->controller().args();
        QCOMPARE(args.itemId, u"next-episode"_qs);
        QCOMPARE(args.title, u"Next"_qs);
        QCOMPARE(args.seriesId, std::optional<QString>(u"series-1"_qs));
        QCOMPARE(args.audioStreamIndex, std::optional<int>(1));
        QCOMPARE(args.subtitleStreamIndex, std::optional<int>(-1));
        QVERIFY(!args.mediaSourceId);
        QVERIFY(args.startPosition == std::chrono::microseconds(120'000'000)); // its resume ticks / 10
        // The page left ran its stop sequence once.
        QTRY_COMPARE_WITH_TIMEOUT(f.emby.bodiesOf(u"Sessions/Playing/Stopped").size(), 1, 10000);
        // (The fake server streams only its one clip, so the new page's open ends in its error.)
        QTRY_VERIFY_WITH_TIMEOUT(!replaced->controller().loading(), 60000);
        QVERIFY(f.navigator.maybePop());
    }

    void aFailedOpenShowsItsWordedText()
    {
        Fixture f;
        f.emby.http.on("*", f.emby.streamPath(), FakeResponse::text(404, "gone"));
        PlayNetworkPage *page = f.play();
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller().loading(), 60000);
        // The player's own words ("loading failed") stay in the log; the page words them.
        QCOMPARE(page->statusText(), u"播放失败：无法加载媒体，请检查与服务器的连接"_qs);
        QVERIFY(!page->statusText().contains(FakeEmbyServer::token));
        auto *label = page->findChild<QLabel *>(u"playbackStatus"_qs);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), page->statusText());
        QVERIFY(!page->videoWidget()->isVisible());
    }

    // The shortcuts and the picture's mouse handling reach the chrome through the real page.
    void keysAndMouseDriveTheChrome()
    {
        Fixture f;
        PlayNetworkPage *page = f.play();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        DesktopChromeController &chrome = page->chrome();
        DesktopPlaybackChrome *view = page->chromeView();
        QVERIFY(activateForKeys(&f.navigator));
        QTRY_COMPARE(QApplication::focusWidget(), page);
        // The bars hide a second after the open; a busy machine can spend that before the first
        // click, so they are held up as a pointer resting on them would.
        chrome.showControls(false);
        QVERIFY(view->topBar()->isVisible());

        // Space toggles play/pause once even with auto-repeat.
        const bool playing = page->controller().playerService().isPlaying();
        QTest::keyPress(page, Qt::Key_Space);
        QTest::keyPress(page, Qt::Key_Space, Qt::NoModifier, -1);
        QTest::keyRelease(page, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(page->controller().playerService().isPlaying(), !playing, 30000);
        QTest::qWait(150);
        QCOMPARE(page->controller().playerService().isPlaying(), !playing);

        // A panel key opens the side panel with its title; the same key closes it.
        QTest::keyClick(page, Qt::Key_S);
        QCOMPARE(chrome.sidePanel(), DesktopSidePanel::Subtitle);
        QTRY_VERIFY(view->sidePanel()->isVisible());
        QCOMPARE(view->findChild<QLabel *>(u"sidePanelTitle"_qs)->text(), u"字幕选择"_qs);
        QTest::keyClick(page, Qt::Key_S);
        QCOMPARE(chrome.sidePanel(), DesktopSidePanel::None);

        // The Anime4K chip opens its panel with the seven presets.
        auto *chip = view->findChild<QAbstractButton *>(u"anime4kChip"_qs);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(chrome.sidePanel(), DesktopSidePanel::Anime4k);
        QTRY_VERIFY(view->findChild<QWidget *>(u"anime4kRow_ca"_qs)->isVisible());
        QTest::mouseClick(view->findChild<QWidget *>(u"sidePanelClose"_qs), Qt::LeftButton);
        QCOMPARE(chrome.sidePanel(), DesktopSidePanel::None);

        // A click on the picture toggles the controls once no second click follows.
        const QPoint middle = view->rect().center();
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(!chrome.controlsVisible());
        QTRY_VERIFY(!view->topBar()->isVisible());
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
        QTRY_VERIFY(chrome.controlsVisible());

        // A double click on the right third seeks forward with the toast. The toast comes once the
        // seek has landed, which the player allows up to its landing limit, and lasts 800 ms on the
        // real clock, which a busy test process can outlast between two looks: every text the
        // chrome shows is kept.
        // As the platform delivers it: press, release, double click, release.
        QStringList toasts;
        const QMetaObject::Connection watching = connect(&chrome, &DesktopChromeController::changed, this, [&] {
            if (chrome.gestureOverlayText())
                toasts.append(*chrome.gestureOverlayText());
        });
        const QPoint right(view->width() - 10, middle.y());
        QTest::mousePress(view, Qt::LeftButton, {}, right);
        QTest::mouseRelease(view, Qt::LeftButton, {}, right);
        QTest::mouseDClick(view, Qt::LeftButton, {}, right);
        QTest::mouseRelease(view, Qt::LeftButton, {}, right);
        QTRY_VERIFY_WITH_TIMEOUT(toasts.contains(u"快进 20s"_qs),
                                 int((PlayerService::seekLandingLimit + std::chrono::seconds(5)).count()));
        disconnect(watching);

        // Escape is not the page's: it goes on to the application.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!page->input().handleKeyEvent(escape, false));
    }

    // A click on a side panel's control leaves the keys to the page: Space pressed at the window
    // then plays or pauses and the Down arrow lowers the volume, while the control keeps what the
    // click gave it.
    void panelControlsLeaveTheKeysToThePage_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("control");
        QTest::newRow("danmaku switch") << u"danmakuChip"_qs << u"danmakuEnabledSwitch"_qs;
        QTest::newRow("danmaku offset") << u"danmakuChip"_qs << u"danmakuOffsetSlider"_qs;
        QTest::newRow("subtitle bold") << u"subtitleChip"_qs << u"subtitleBold"_qs;
        QTest::newRow("subtitle delay") << u"subtitleChip"_qs << u"subtitleDelay"_qs;
    }

    void panelControlsLeaveTheKeysToThePage()
    {
        QFETCH(QString, chip);
        QFETCH(QString, control);
        Fixture f;
        PlayNetworkPage *page = f.play();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() && !page->controller().loading(), 60000);
        DesktopPlaybackChrome *view = page->chromeView();
        QVERIFY(activateForKeys(&f.navigator));
        page->chrome().showControls(false); // the chips stay up however long the activation took
        QTest::mouseClick(view->findChild<QWidget *>(chip), Qt::LeftButton);
        QTRY_VERIFY(view->sidePanel()->isVisible());
        QWidget *target = nullptr;
        QTRY_VERIFY((target = view->findChild<QWidget *>(control)) && !target->visibleRegion().isEmpty());
        // The panels' on/off rows are the kit's switches, not bare check boxes.
        if (qobject_cast<QCheckBox *>(target))
            QVERIFY(qobject_cast<Switch *>(target));
        QTest::mouseClick(target, Qt::LeftButton);
        const auto stateOf = [&] {
            QWidget *w = view->findChild<QWidget *>(control);
            if (auto *box = qobject_cast<QCheckBox *>(w))
                return QVariant(box->isChecked());
            return QVariant(qobject_cast<AppSlider *>(w)->value());
        };
        const QVariant clicked = stateOf();
        const bool danmakuOn = page->controller().danmaku().enabled();

        QWindow *window = f.navigator.windowHandle();
        const bool playing = page->controller().playerService().isPlaying();
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(page->controller().playerService().isPlaying(), !playing, 30000);
        const double volume = page->chrome().currentVolume();
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(page->chrome().currentVolume() < volume);
        QVERIFY(!target->hasFocus());
        // A slider's value comes back from the player rounded differently than it went out.
        QVERIFY2(qAbs(stateOf().toDouble() - clicked.toDouble()) < 1e-9,
                 qPrintable(stateOf().toString() + u" != "_qs + clicked.toString()));
        QCOMPARE(page->controller().danmaku().enabled(), danmakuOn);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_play_network_page needs an X server: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    MpvPlayer::ensureInitialized();
    TestPlayNetworkPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_play_network_page.moc"
