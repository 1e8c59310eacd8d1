#include "active_window.h"
#include "await.h"
#include "demo_danmaku_server.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/anime4k_sheet.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_video_layers.h"
#include "app/pages/network_playback/skip_intro_model.h"
#include "app/pages/network_playback/touch_app_bar.h"
#include "app/pages/network_playback/touch_danmaku_sheet.h"
#include "app/pages/network_playback/touch_episode_picker.h"
#include "app/pages/network_playback/touch_episode_row.h"
#include "app/pages/network_playback/touch_gesture_layer.h"
#include "app/pages/network_playback/touch_playback_chrome.h"
#include "app/pages/network_playback/touch_playback_controller.h"
#include "app/pages/network_playback/track_sheets.h"
#include "app/pages/network_playback/version_sheet.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "player/playback_controls.h"
#include "player/preload/stream_preload_service.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/app_slider.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr int openLimitMs = 60000;
// libmpv applies a property change on its own thread, which a busy machine delays past the default 5 s.
constexpr int playerLimitMs = 30000;

DemoMediaServer &demo()
{
    static DemoMediaServer server;
    return server;
}

// The touch layout of a page pushed on a shown navigator, playing a demo item in a real libmpv
// on a manual clock (so the controls stay until a tap hides them).
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(21, 30))};
    StreamPreloadService preload{clock};
    DemoDanmakuServer danmakuServer;
    Navigator navigator{new QWidget};
    std::vector<QCoro::Task<QVariant>> pushes;
    PlayNetworkPage *page = nullptr;

    explicit Fixture(const QString &itemId = u"201-1-2"_qs, bool autoSkipIntro = false, bool remoteKeys = false)
    {
        // A page of the previous test may still be sending its stop reports: their answers must not
        // land on the user data set below.
        await(NetworkPlaybackReports::waitForStopReports(60s));
        demo().clearRequests();
        demo().clearFaults();
        demo().library().setUserData(itemId, {});
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({danmakuServer.baseUrl().toString()}));
        await(state.danmakuSettings().setDanmakuEnabled(false));
        await(state.playbackSettings().setAutoSkipIntro(autoSkipIntro));
        await(state.interactionSettings().setForceRemoteControlKeys(remoteKeys));
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        navigator.resize(1100, 640);
        navigator.show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&navigator)); }();
        PlayNetworkPageArgs args;
        args.itemId = itemId;
        if (itemId.startsWith(u"201")) {
            args.title = u"Fog Signals"_qs;
            args.seriesId = u"201"_qs;
        } else {
            args.title = u"Northern Lights"_qs;
        }
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        options.preload = &preload;
        options.desktopPlatform = false;
        pushes.push_back(PlayNetworkPage::open(navigator, state, args, {}, options));
        page = qobject_cast<PlayNetworkPage *>(navigator.top());
    }

    ~Fixture()
    {
        for (QDialog *d : navigator.findChildren<QDialog *>())
            d->reject();
    }

    void waitPlaying()
    {
        QVERIFY(page);
        PlayNetworkController &c = page->controller();
        QTRY_VERIFY_WITH_TIMEOUT(c.playerReady() && !c.loading() && !c.openRunning(), openLimitMs);
        QVERIFY2(!c.error(), qPrintable(c.error().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(c.playerService().duration() > 1s, 10000);
    }

    TouchPlaybackChrome &chrome() { return *page->touchChrome(); }
    TouchAppBar &appBar() { return *chrome().appBar(); }
    DesktopChromeController &controls() { return page->chrome(); }
    QString mpv(const QString &name)
    {
        return page->controller().playerService().player()->propertyString(name).value_or(QString());
    }

    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    // A click as the window system delivers it, so whatever lies on top at that point takes it;
    // apart from the last one, so that two are never a double click.
    void clickThroughWindow(QWidget *w, QPoint at)
    {
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(navigator.windowHandle(), Qt::LeftButton, {}, w->mapTo(navigator.window(), at));
    }
    void clickThroughWindow(QWidget *w) { clickThroughWindow(w, w->rect().center()); }
    QRect windowRect(QWidget *w) { return QRect(w->mapTo(navigator.window(), QPoint(0, 0)), w->size()); }

    // The sheet of that type once it is shown.
    template<typename Sheet>
    Sheet *shown()
    {
        Sheet *sheet = nullptr;
        QTest::qWaitFor([&] {
            for (Sheet *s : navigator.findChildren<Sheet *>())
                if (s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        });
        return sheet;
    }

    // Opens the overflow menu with a click on "更多" and clicks the entry of that name.
    void chooseMenuEntry(const QString &name)
    {
        QMenu *menu = appBar().menu();
        QTimer::singleShot(0, menu, [menu, name] {
            QTRY_VERIFY(menu->isVisible());
            for (QAction *a : menu->actions())
                if (a->objectName() == name)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        click(appBar().moreButton());
        QTRY_VERIFY(!menu->isVisible());
    }
};

} // namespace

class TestTouchPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MpvPlayer::ensureInitialized();
        QVERIFY(!demo().clipPath1080().isEmpty());
    }

    void layoutChoice_data()
    {
        QTest::addColumn<bool>("isTv");
        QTest::addColumn<bool>("desktopPlatform");
        QTest::addColumn<int>("layout");
        QTest::newRow("desktop") << false << true << int(PlayNetworkPage::Layout::Desktop);
        QTest::newRow("tv on a desktop") << true << true << int(PlayNetworkPage::Layout::Tv);
        QTest::newRow("tv elsewhere") << true << false << int(PlayNetworkPage::Layout::Tv);
        QTest::newRow("touch") << false << false << int(PlayNetworkPage::Layout::Touch);
    }
    void layoutChoice()
    {
        QFETCH(bool, isTv);
        QFETCH(bool, desktopPlatform);
        QFETCH(int, layout);
        QCOMPARE(int(PlayNetworkPage::layoutFor(isTv, desktopPlatform)), layout);
    }

    // Keys sent to the window while the touch layout plays: the desktop shortcuts ("f" full
    // screen, "e" the episode panel, the arrows for the volume) do nothing there, wherever the
    // focus is, and the page does not offer itself to the focus.
    void desktopShortcutsDoNothingInTheTouchLayout()
    {
        Fixture f;
        f.waitPlaying();
        QVERIFY(activateForKeys(&f.navigator));
        QWindow *window = f.navigator.windowHandle();
        PlayNetworkPage *page = f.page;
        QCOMPARE(page->focusPolicy(), Qt::NoFocus);
        QToolButton *playPause = f.chrome().transport()->playPauseButton();
        const double volume = f.controls().currentVolume();
        const bool playing = page->controller().playerService().isPlaying();
        for (QWidget *focus : {static_cast<QWidget *>(nullptr), static_cast<QWidget *>(playPause)}) {
            if (focus)
                focus->setFocus(Qt::TabFocusReason);
            for (Qt::Key key : {Qt::Key_F, Qt::Key_E, Qt::Key_D, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right})
                QTest::keyClick(window, key);
            QCoreApplication::processEvents();
            QVERIFY(!f.controls().fullscreen());
            QCOMPARE(f.controls().sidePanel(), DesktopSidePanel::None);
            QCOMPARE(f.controls().currentVolume(), volume);
            QVERIFY(!f.controls().gestureOverlayText());
        }
        QTest::qWait(300);
        QCOMPARE(page->controller().playerService().isPlaying(), playing);
    }

    // With the remote's keys forced on, the touch layout takes the focus when it appears and
    // answers the remote: up shows the controls and moves to play/pause, down from there or from
    // the picture hides them, left and right seek with the toast, select plays and pauses. The
    // controls stay up until a key hides them.
    void remoteKeysDriveTheTouchLayoutWhenForced()
    {
        Fixture f(u"201-1-2"_qs, false, true);
        f.waitPlaying();
        QVERIFY(activateForKeys(&f.navigator));
        QWindow *window = f.navigator.windowHandle();
        PlayNetworkPage *page = f.page;
        DesktopChromeController &controls = f.controls();
        QToolButton *playPause = f.chrome().transport()->playPauseButton();
        QTRY_COMPARE(QApplication::focusWidget(), page);
        QVERIFY(controls.controlsVisible());
        f.clock.advance(10s);
        QVERIFY(controls.controlsVisible());

        // The desktop shortcuts stay off here too.
        QTest::keyClick(window, Qt::Key_F);
        QTest::keyClick(window, Qt::Key_E);
        QVERIFY(!controls.fullscreen());
        QCOMPARE(controls.sidePanel(), DesktopSidePanel::None);

        const double volume = controls.currentVolume();
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY(controls.gestureOverlayText().has_value());
        QCOMPARE(controls.currentVolume(), volume);

        QVERIFY(page->controller().playerService().isPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller().playerService().isPlaying(), playerLimitMs);

        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(!controls.controlsVisible());
        QCOMPARE(QApplication::focusWidget(), page);
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(controls.controlsVisible());
        QTRY_COMPARE(QApplication::focusWidget(), playPause);
        f.clock.advance(10s);
        QVERIFY(controls.controlsVisible());
        // Down from the transport bar, where nothing lies below.
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(!controls.controlsVisible());
        QCOMPARE(QApplication::focusWidget(), page);

        // Switched off, the page lets the focus go and the keys with it.
        await(f.state.interactionSettings().setForceRemoteControlKeys(false));
        QCOMPARE(page->focusPolicy(), Qt::NoFocus);
        QVERIFY(QApplication::focusWidget() != page);
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(!controls.controlsVisible());
    }

    // The touch body: the black video area over the full page with the loading bar under it,
    // the app bar's actions in order with the plugin slot and its parameters, the menu, and the
    // transport bar with its episode button for an episode.
    void touchBodyAppBarAndTransport()
    {
        Fixture f;
        QVERIFY(f.page);
        QCOMPARE(f.page->layout(), PlayNetworkPage::Layout::Touch);
        QVERIFY(!f.page->chromeView());
        auto *loadingBar = f.page->findChild<QProgressBar *>(u"playbackLoadingBar"_qs);
        QWidget *surface = f.page->findChild<QWidget *>(u"desktopVideoSurface"_qs);
        QCOMPARE(surface->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(surface->width(), f.page->width());
        if (f.page->controller().loading()) {
            QVERIFY(loadingBar->isVisible());
            QCOMPARE(loadingBar->y(), surface->geometry().bottom() + 1);
        }
        f.waitPlaying();
        QTRY_VERIFY(!loadingBar->isVisible());
        QTRY_COMPARE(surface->height(), f.page->height());

        QStringList tips;
        for (QToolButton *b : f.appBar().actions())
            tips << b->toolTip();
        QCOMPARE(tips, (QStringList{u"重新加载"_qs, u"音轨"_qs, u"字幕"_qs, u"弹幕"_qs, u"软硬解切换（当前：硬解）"_qs,
                                    u"Orientation: Auto"_qs}));
        QCOMPARE(f.appBar().moreButton()->toolTip(), u"更多"_qs);
        // The slot sits between the orientation button and the menu (it takes no room while empty).
        QLayout *row = f.appBar().pluginSlot()->parentWidget()->layout();
        const int slotAt = row->indexOf(f.appBar().pluginSlot());
        QCOMPARE(row->indexOf(f.appBar().orientationButton()), slotAt - 1);
        QCOMPARE(row->indexOf(f.appBar().moreButton()), slotAt + 1);
        QCOMPARE(f.appBar().pluginSlot()->slotId(), u"player.appbar.trailing"_qs);
        const QJsonObject params = f.page->touch()->appBarSlotParams();
        QCOMPARE(params, (QJsonObject{{u"page"_qs, u"player"_qs},
                                      {u"source"_qs, u"network"_qs},
                                      {u"itemId"_qs, u"201-1-2"_qs},
                                      {u"title"_qs, u"Fog Signals"_qs},
                                      {u"playback"_qs, QJsonObject{{u"itemId"_qs, u"201-1-2"_qs}, {u"title"_qs, u"Fog Signals"_qs}}}}));
        QCOMPARE(f.appBar().titleText(), u"Fog Signals"_qs);
        QStringList entries;
        for (QAction *a : f.appBar().menu()->actions())
            entries << a->text();
        QCOMPARE(entries, (QStringList{u"Anime4K：关闭"_qs, u"版本选择"_qs}));

        // The transport bar plays and pauses the real player and offers "选集" for an episode.
        PlaybackControls *transport = f.chrome().transport();
        QVERIFY(transport->isVisible());
        QTRY_VERIFY(transport->findChild<QToolButton *>(u"episodeButton"_qs)->isVisible());
        QCOMPARE(transport->params().episodeListLabel, u"选集"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(f.page->controller().playerService().isPlaying(), playerLimitMs);
        f.click(transport->playPauseButton());
        QTRY_VERIFY_WITH_TIMEOUT(!f.page->controller().playerService().isPlaying(), playerLimitMs);

        // The decoding toggle re-opens in software and says so in its tooltip.
        f.click(f.appBar().decodingButton());
        QTRY_COMPARE(f.appBar().decodingButton()->toolTip(), u"软硬解切换（当前：软解）"_qs);
        f.waitPlaying();
        QCOMPARE(f.mpv(u"hwdec"_qs), u"no"_qs);
        // The orientation button steps through its three choices.
        f.click(f.appBar().orientationButton());
        QCOMPARE(f.appBar().orientationButton()->toolTip(), u"Orientation: Landscape"_qs);
    }

    // A movie has no episode button; a tap on the picture hides the bars and another brings them back.
    void movieHasNoEpisodeButtonAndTapsToggleTheBars()
    {
        Fixture f(u"101"_qs);
        f.waitPlaying();
        QTRY_VERIFY(!f.page->controller().episodes().itemLoading());
        QVERIFY(!f.page->touch()->canShowEpisodePickerButton());
        QVERIFY(!f.chrome().transport()->params().onEpisodeList);
        QVERIFY(f.controls().controlsVisible());
        TouchGestureLayer *layer = f.chrome().gestureLayer();
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() / 2, layer->height() / 2));
        QTRY_VERIFY(!f.controls().controlsVisible());
        QCOMPARE(f.appBar().height(), 0);
        QVERIFY(f.chrome().transport()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() / 2, layer->height() / 2));
        QTRY_VERIFY(f.controls().controlsVisible());
        QCOMPARE(f.appBar().height(), int(TouchAppBar::barHeight));
    }

    void audioAndSubtitleSheetsOpenFromTheAppBar()
    {
        Fixture f;
        f.waitPlaying();
        NetworkTracksController &tracks = f.page->controller().tracks();
        QTRY_VERIFY_WITH_TIMEOUT(tracks.tracks().audio.size() >= 2, 10000);

        f.click(f.appBar().action(u"音轨"_qs));
        AudioTracksSheet *audio = f.shown<AudioTracksSheet>();
        QVERIFY(audio);
        const QString current = tracks.currentAudioId().value_or(QString());
        QPushButton *other = nullptr;
        for (QPushButton *row : audio->rows())
            if (!row->objectName().endsWith(u'_' + current) && !row->objectName().endsWith(u"_auto")
                && !row->objectName().endsWith(u"_no"))
                other = row;
        QVERIFY(other);
        const QString otherId = other->objectName().section(u'_', -1);
        f.click(other);
        QTRY_VERIFY(!audio->isVisible() || audio->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"aid"_qs), otherId, playerLimitMs);

        f.click(f.appBar().action(u"字幕"_qs));
        SubtitleTracksSheet *subtitles = f.shown<SubtitleTracksSheet>();
        QVERIFY(subtitles);
        QPushButton *off = subtitles->button(u"subtitleSheetRow_off"_qs);
        QVERIFY(off);
        f.click(off);
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"sid"_qs), u"no"_qs, playerLimitMs);
        subtitles->reject();
    }

    // The sheet's switch and opacity change this page only; an online load through the sheet
    // brings sources, and "清空弹幕" takes them away again.
    void danmakuSheetActsOnThePageOnly()
    {
        Fixture f;
        f.waitPlaying();
        NetworkDanmakuController &danmaku = f.page->controller().danmaku();
        f.click(f.appBar().action(u"弹幕"_qs));
        TouchDanmakuSheet *sheet = f.shown<TouchDanmakuSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->currentText()->text(), u"尚未加载弹幕文件"_qs);
        QVERIFY(sheet->clearButton()->isHidden());
        QVERIFY(!sheet->chooseSourceButton()->isEnabled());

        f.click(sheet->onlineButton());
        QTRY_VERIFY_WITH_TIMEOUT(!danmaku.sources().isEmpty(), 20000);
        QTRY_VERIFY(!sheet->onlineBusy());
        QVERIFY(sheet->currentText()->text().startsWith(u"当前："_qs));
        QVERIFY(!sheet->clearButton()->isHidden());

        f.click(sheet->enabledSwitch());
        const bool enabled = danmaku.enabled();
        QCOMPARE(sheet->enabledSwitch()->isChecked(), enabled);
        QCOMPARE(f.state.settings().danmakuEnabled, false);

        // A drag to the slider's left end sets the lowest opacity the sheet offers, never stored.
        const double stored = f.state.settings().danmakuOpacity;
        AppSlider *opacity = sheet->opacitySlider();
        const QPoint from = opacity->rect().center();
        QTest::mousePress(opacity, Qt::LeftButton, {}, from);
        QTest::mouseMove(opacity, QPoint(-50, from.y()));
        QTest::mouseRelease(opacity, Qt::LeftButton, {}, QPoint(-50, from.y()));
        QTRY_COMPARE(danmaku.opacity(), TouchDanmakuSheet::opacityMin);
        QCOMPARE(f.state.settings().danmakuOpacity, stored);

        f.click(sheet->clearButton());
        QVERIFY(danmaku.sources().isEmpty());
        QVERIFY(!danmaku.enabled());
        QCOMPARE(sheet->currentText()->text(), u"尚未加载弹幕文件"_qs);
        QVERIFY(sheet->clearButton()->isHidden());
    }

    // Without the shader files a choice falls back to off, stored, with the message; with them
    // the chain reaches the player and the menu names the preset; the current one again does nothing.
    void anime4kSheetFromTheMenuAppliesTheChoice()
    {
        QTemporaryDir assets;
        qputenv("TAVIMO_SHADER_DIR", assets.path().toUtf8());
        Fixture f;
        f.waitPlaying();
        QSignalSpy snacks(&f.page->controller(), &PlayNetworkController::snackBar);

        f.chooseMenuEntry(u"touchMenuAnime4k"_qs);
        Anime4kSheet *sheet = f.shown<Anime4kSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->rows().size(), 7);
        QVERIFY(qobject_cast<PlaybackChromeButton *>(sheet->rows().at(0))->active());
        f.click(sheet->findChild<QAbstractButton *>(u"anime4kRow_"_qs + toId(Anime4kPreset::A)));
        QTRY_COMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), u"Anime4K 初始化失败"_qs);
        QCOMPARE(f.page->controller().anime4kPreset(), Anime4kPreset::Off);
        QTRY_COMPARE(f.state.settings().anime4kPreset, Anime4kPreset::Off);

        QStringList files;
        for (Anime4kPreset preset : Anime4kSheet::presets)
            files << Anime4k::shaderFiles(preset);
        files.removeDuplicates();
        for (const QString &file : std::as_const(files)) {
            QFile out(assets.path() + u'/' + file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("//!DESC " + file.toUtf8() + "\n//!HOOK MAIN\n//!BIND HOOKED\n"
                      "vec4 hook() { return HOOKED_tex(HOOKED_pos); }\n");
        }
        f.chooseMenuEntry(u"touchMenuAnime4k"_qs);
        sheet = f.shown<Anime4kSheet>();
        QVERIFY(sheet);
        f.click(sheet->findChild<QAbstractButton *>(u"anime4kRow_"_qs + toId(Anime4kPreset::AA)));
        QTRY_COMPARE(snacks.size(), 2);
        QCOMPARE(snacks.at(1).at(0).toString(), u"已启用 Anime4K：A+A"_qs);
        QCOMPARE(f.page->controller().anime4kPreset(), Anime4kPreset::AA);
        QCOMPARE(f.page->controller().playerService().player()->propertyNode(u"glsl-shaders"_qs).toStringList().size(),
                 Anime4k::shaderFiles(Anime4kPreset::AA).size());
        QTRY_COMPARE(f.state.settings().anime4kPreset, Anime4kPreset::AA);
        QCOMPARE(f.appBar().menu()->actions().at(0)->text(), u"Anime4K：A+A"_qs);

        f.chooseMenuEntry(u"touchMenuAnime4k"_qs);
        sheet = f.shown<Anime4kSheet>();
        QVERIFY(sheet);
        QPointer<Anime4kSheet> closing(sheet);
        f.click(sheet->findChild<QAbstractButton *>(u"anime4kRow_"_qs + toId(Anime4kPreset::AA)));
        QTRY_VERIFY(!closing);
        QCoreApplication::processEvents();
        QCOMPARE(snacks.size(), 2);
        qunsetenv("TAVIMO_SHADER_DIR");
    }

    void versionSheetFromTheMenuSwitchesTheSource()
    {
        Fixture f(u"101"_qs);
        f.waitPlaying();
        PlayNetworkController &c = f.page->controller();
        QVERIFY(c.mediaSourceId().value_or(QString()).endsWith(u"_1080p"));
        f.chooseMenuEntry(u"touchMenuVersion"_qs);
        VersionSheet *sheet = f.shown<VersionSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->rows().size(), 2);
        QVERIFY(qobject_cast<PlaybackChromeButton *>(sheet->rows().at(0))->active());
        f.click(sheet->findChild<QAbstractButton *>(u"versionRow_101_720p"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(c.mediaSourceId().value_or(QString()), u"101_720p"_qs, openLimitMs);
        f.waitPlaying();
    }

    // "选集" opens the picker on the playing episode's season; the title switch flips the stored
    // setting between the list and the grid; a tap on the scrim closes it, another episode replaces the page.
    void episodePickerOverlay()
    {
        Fixture f;
        f.waitPlaying();
        QTRY_VERIFY(f.page->touch()->canShowEpisodePickerButton());
        auto *episodeButton = f.chrome().transport()->findChild<QToolButton *>(u"episodeButton"_qs);
        QTRY_VERIFY(episodeButton->isVisible());
        f.click(episodeButton);
        TouchEpisodePicker *picker = f.chrome().episodePicker();
        QTRY_VERIFY(picker->isVisible() && picker->panel()->x() <= picker->width() - picker->panel()->width());
        QCOMPARE(picker->panel()->width(), TouchEpisodePicker::panelWidthFor(picker->size()));
        QTRY_VERIFY_WITH_TIMEOUT(picker->findChild<TouchEpisodeRow *>(u"touchEpisode_201-1-3"_qs), 20000);
        TouchEpisodeRow *playing = picker->findChild<TouchEpisodeRow *>(u"touchEpisode_201-1-2"_qs);
        QVERIFY(playing && playing->playing());
        QCOMPARE(playing->badge(), u"E2"_qs);
        // The rows lie on the panel's own card, with no window fill boxed behind them.
        QVERIFY(!playing->parentWidget()->autoFillBackground());
        QVERIFY(f.state.settings().episodePickerShowTitle);
        QCOMPARE(picker->titleToggle()->toolTip(), u"仅显示集数"_qs);

        f.click(picker->titleToggle());
        QTRY_VERIFY(!f.state.settings().episodePickerShowTitle);
        QTRY_COMPARE(picker->titleToggle()->toolTip(), u"显示标题+封面"_qs);
        f.click(picker->titleToggle());
        QTRY_COMPARE(picker->titleToggle()->toolTip(), u"仅显示集数"_qs);

        // The scrim left of the panel closes the picker.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(20, picker->height() / 2));
        QTRY_VERIFY(!picker->isVisible());
        QVERIFY(!f.page->touch()->episodePickerOpen());

        f.click(episodeButton);
        QTRY_VERIFY(picker->isVisible());
        QStringList plays;
        QObject::connect(&f.page->controller().episodes(), &EpisodePickerController::playRequested, picker,
                         [&plays](const PlayNetworkPageArgs &args) { plays.append(args.itemId); });
        const auto next = [picker] { return picker->findChild<TouchEpisodeRow *>(u"touchEpisode_201-1-3"_qs); };
        QTRY_VERIFY(next() && next()->isVisible());
        QTRY_VERIFY(picker->panel()->x() <= picker->width() - picker->panel()->width());
        f.click(next());
        QTRY_COMPARE(plays, QStringList{u"201-1-3"_qs});
        QVERIFY(!f.page->touch()->episodePickerOpen());
    }

    // Inside the intro the skip prompt shows under the app bar and over the gesture layer: a tap
    // on the picture beside it still toggles the controls (the prompt then moves up to the top),
    // and a click on "跳过" seeks past the intro's end.
    void skipIntroPromptOverTheGestureLayer()
    {
        Fixture f(u"201-1-2"_qs, true);
        f.waitPlaying();
        PlayNetworkController &c = f.page->controller();
        PlaybackVideoLayers *layers = f.page->videoLayers();
        QVERIFY(layers);
        // Held inside the intro (1 s to 6 s) before the prompt is awaited, so that the prompt
        // stays while the test clicks: a loaded machine may otherwise play past the intro first.
        await(c.playerService().pause());
        await(c.playerService().seek(2s, false));
        QTRY_VERIFY_WITH_TIMEOUT(layers->skipIntroPrompt()->isVisible(), 20000);
        QCOMPARE(layers->skipIntroText(), u"检测到片头（至 00:06）"_qs);
        QCOMPARE(f.navigator.childAt(f.windowRect(layers->keepIntroButton()).center()), layers->keepIntroButton());
        QVERIFY(f.controls().controlsVisible());
        const QRect appBar = f.windowRect(f.chrome().appBar());
        const QRect prompt = f.windowRect(layers->skipIntroPrompt());
        QCOMPARE(prompt.top(), appBar.bottom() + 1 + 12);
        QCOMPARE(prompt.right(), f.windowRect(layers).right() - 12);

        TouchGestureLayer *gestures = f.chrome().gestureLayer();
        f.clickThroughWindow(gestures);
        QTRY_VERIFY(!f.controls().controlsVisible());
        QTRY_COMPARE(layers->skipIntroPrompt()->y(), 12);
        QVERIFY(layers->skipIntroPrompt()->isVisible());

        f.clickThroughWindow(layers->skipButton());
        QTRY_VERIFY_WITH_TIMEOUT(!layers->skipIntroPrompt()->isVisible(), playerLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.mpv(u"time-pos"_qs).toDouble() >= 5.9, 20000);
        QVERIFY(f.page->skipIntro().handled());
        QVERIFY(!f.controls().controlsVisible());
    }

    // The player's buffering reports show the spinner's lines over the picture, the speed line
    // only while its setting is on; the picture under them still takes taps.
    void bufferingLinesOverThePicture()
    {
        Fixture f;
        f.waitPlaying();
        PlayNetworkController &c = f.page->controller();
        await(c.playerService().pause());
        PlaybackVideoLayers *layers = f.page->videoLayers();
        QVERIFY(layers);
        // A loaded machine may still be filling the player's cache from the start.
        QTRY_VERIFY_WITH_TIMEOUT(!layers->bufferingOverlay()->isVisible(), playerLimitMs);
        MpvPlayer *player = c.playerService().player();
        emit player->bufferingChanged(true);
        QTRY_VERIFY(layers->bufferingOverlay()->isVisible());
        QCOMPARE(layers->bufferingOverlay()->geometry(), layers->rect());
        QCOMPARE(f.windowRect(layers), f.windowRect(&f.chrome()));
        // The line holds the player's last percentage: none unless a busy machine made the real
        // player wait for its cache before.
        QCOMPARE(layers->bufferingPercentLine().isEmpty(), !c.bufferingPercentage().has_value());
        QVERIFY2(layers->bufferingSpeedLine().startsWith(u"网速："), qPrintable(layers->bufferingSpeedLine()));
        emit player->bufferingPercentageChanged(0.37);
        QTRY_COMPARE(layers->bufferingPercentLine(), u"缓冲中 37%"_qs);

        QVERIFY(f.controls().controlsVisible());
        f.clickThroughWindow(layers->bufferingOverlay());
        QTRY_VERIFY(!f.controls().controlsVisible());

        // The stream itself may end a real wait for its cache meanwhile (a busy machine is slow to
        // fill it), so the feigned state is given again before each reading.
        const auto linesWhileBuffering = [&] {
            emit player->bufferingChanged(true);
            emit player->bufferingPercentageChanged(0.37);
            return std::pair(layers->bufferingPercentLine(), layers->bufferingSpeedLine());
        };
        await(f.state.interactionSettings().setShowBufferSpeed(false));
        QTRY_COMPARE(linesWhileBuffering(), std::pair(u"缓冲中 37%"_qs, QString()));
        emit player->bufferingChanged(false);
        QTRY_VERIFY(!layers->bufferingOverlay()->isVisible());
    }

    // The gesture layer's handlers through real drags: a horizontal drag seeks at its end, a
    // vertical drag on the left half dims and on the right half sets the volume, a double click
    // on the right third steps forward, a held press doubles the rate until released; with a
    // gesture's setting off its drag does nothing.
    void gestureLayerDrags()
    {
        Fixture f;
        f.waitPlaying();
        PlayNetworkController &c = f.page->controller();
        TouchGestureLayer *layer = f.chrome().gestureLayer();
        const int w = layer->width(), h = layer->height();
        await(c.playerService().pause());
        await(c.playerService().seek(0s, false));
        c.setLastPosition(0s);

        // Seek drag: the position moves only when the drag ends.
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(w / 4, h / 2));
        QTest::mouseMove(layer, QPoint(w / 4 + 40, h / 2));
        QTest::mouseMove(layer, QPoint(w / 4 + w / 2, h / 2));
        QCOMPARE(f.controls().gestureMode(), PlaybackGestureMode::Seek);
        QVERIFY(f.controls().seekDragTarget().value_or(0s) > 0s);
        QCOMPARE(c.lastPosition(), Micros(0));
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(w / 4 + w / 2, h / 2));
        QTRY_VERIFY_WITH_TIMEOUT(c.lastPosition() > 0s, playerLimitMs);

        // Left half, downward: the picture dims under the veil.
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(w / 4, h / 4));
        QTest::mouseMove(layer, QPoint(w / 4, h / 4 + 20));
        QTest::mouseMove(layer, QPoint(w / 4, h / 4 + h / 2));
        QCOMPARE(f.controls().gestureMode(), PlaybackGestureMode::Brightness);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(w / 4, h / 4 + h / 2));
        QVERIFY(f.controls().brightness() < 0.6);
        QVERIFY(f.controls().veilOpacity() > 0.4);

        // Right half, downward: the player's volume falls.
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(3 * w / 4, h / 4));
        QTest::mouseMove(layer, QPoint(3 * w / 4, h / 4 + 20));
        QTest::mouseMove(layer, QPoint(3 * w / 4, h / 4 + h / 2));
        QCOMPARE(f.controls().gestureMode(), PlaybackGestureMode::Volume);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(3 * w / 4, h / 4 + h / 2));
        QTRY_VERIFY_WITH_TIMEOUT(f.mpv(u"volume"_qs).toDouble() < 60, playerLimitMs);

        // A double click on the right third steps forward by the forward step.
        const Micros before = c.lastPosition();
        QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(w - 20, h / 2));
        QTRY_VERIFY_WITH_TIMEOUT(c.lastPosition() > before, playerLimitMs);
        QTRY_COMPARE(f.controls().gestureOverlayText().value_or(QString()), u"快进 20s"_qs);
        // Apart from the double click, so the next press is a press of its own.
        QTest::qWait(QApplication::doubleClickInterval() + 100);

        // A held press plays at twice the rate until it lets go.
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        QTRY_COMPARE(f.controls().gestureMode(), PlaybackGestureMode::Speed);
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"speed"_qs).toDouble(), 2.0, playerLimitMs);
        QCOMPARE(f.controls().gestureOverlayText().value_or(QString()), u"倍速 ×2.00"_qs);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"speed"_qs).toDouble(), 1.0, playerLimitMs);

        // With the long-press setting off a held press is no gesture: its timer never starts.
        await(f.state.interactionSettings().setGestureLongPressSpeed(false));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        QTest::qWait(int(TouchGestureLayer::longPressDelay.count()) + 300);
        QCOMPARE(f.controls().gestureMode(), PlaybackGestureMode::None);
        QCOMPARE(f.mpv(u"speed"_qs).toDouble(), 1.0);
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
    }
};

QTEST_MAIN(TestTouchPlayback)
#include "tst_touch_playback.moc"
