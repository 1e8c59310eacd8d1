#include "await.h"
#include "contrast.h"
#include "every_look.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "app/pages/network_playback/tv_chip.h"
#include "app/pages/network_playback/tv_playback_bars.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/preload/stream_preload_service.h"
#include "state/active_server_info.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
// libmpv applies a track change on its own thread, which a busy machine delays past the default 5 s.
constexpr int playerLimitMs = 30000;

DemoMediaServer &demo()
{
    static DemoMediaServer server;
    return server;
}

// The TV bars of a page playing the second episode of the demo series (two seasons, two audio
// tracks, an embedded and an external subtitle) in a real libmpv, on a manual clock so the
// controls never hide by themselves.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(21, 30))};
    StreamPreloadService preload{clock};
    std::unique_ptr<PlayNetworkController> playback;
    std::unique_ptr<DesktopChromeController> chrome;
    std::unique_ptr<QWidget> host;
    TvPlaybackBars *bars = nullptr;

    Fixture()
    {
        // A page of the previous test may still be sending its stop reports: their answers must not
        // land on the user data set below.
        await(NetworkPlaybackReports::waitForStopReports(60s));
        demo().clearRequests();
        demo().clearFaults();
        demo().library().setUserData(u"201-1-2"_qs, {});
        await(state.loadFromStorage());
        await(state.danmakuSettings().setDanmakuApiUrls({}));
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        PlayNetworkPageArgs args;
        args.itemId = u"201-1-2"_qs;
        args.seriesId = u"201"_qs;
        args.title = u"Fog Signals"_qs;
        args.isTv = true;
        PlayNetworkController::Options options;
        options.clock = &clock;
        options.outputs = headless;
        options.preload = &preload;
        playback = std::make_unique<PlayNetworkController>(std::move(args), state, options);
        chrome = std::make_unique<DesktopChromeController>(*playback, state, DesktopChromeController::Options{&clock, {}});
        // The host stands for the page: the picture's focus surface and the bars' parent.
        host = std::make_unique<QWidget>();
        host->setFocusPolicy(Qt::StrongFocus);
        host->resize(1100, 620);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bars = new TvPlaybackBars(*playback, *chrome, host.get(), host.get());
        layout->addWidget(bars);
        QObject::connect(playback.get(), &PlayNetworkController::changed, bars, &TvPlaybackBars::render);
        host->show();
        QApplication::setActiveWindow(host.get());
        [&] { QVERIFY(QTest::qWaitForWindowActive(host.get())); }();
        playback->start();
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!playback->loading() && !playback->openRunning(), 60000);
            QVERIFY2(!playback->error(), qPrintable(playback->error().value_or(QString())));
            QTRY_VERIFY_WITH_TIMEOUT(playback->tracks().tracks().audio.size() >= 4, 10000);
        }();
    }

    ~Fixture()
    {
        chrome->dispose();
        playback->dispose();
        host.reset();
        chrome.reset();
        playback.reset();
    }

    TvBarsController &panels() { return bars->controller(); }
    QString focused() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
    void key(int k) { QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k)); }
    TvChip *chipFor(const QList<PageTrack> &list, const QString &id, int offset = 0)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).id == id)
                return bars->chips().value(i + offset);
        return nullptr;
    }
    QString mpv(const QString &name)
    {
        return playback->playerService().player()->propertyString(name).value_or(QString());
    }
};

} // namespace

class TestTvPlaybackBars : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MpvPlayer::ensureInitialized();
        QVERIFY(!demo().clipPath1080().isEmpty());
    }

    // The progress bar on the bottom bar's plate (90 % white or black, here over the picture
    // that weakens it most): the rest and the buffered part read 3:1, and the emphasis runs
    // played, buffered, rest.
    void progressStretchesRead_data() { addEveryLookRows(); }
    void progressStretchesRead()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        const AppTheme theme = dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
        QWidget host;
        new ThemeScope(&host, theme);
        QColor plate = dark ? QColor(Qt::black) : QColor(Qt::white);
        plate.setAlphaF(0.9);
        const QColor picture = dark ? QColor(Qt::white) : QColor(Qt::black);
        const QRgb backing = qRgb(int(std::lround(plate.red() * 0.9 + picture.red() * 0.1)),
                                  int(std::lround(plate.green() * 0.9 + picture.green() * 0.1)),
                                  int(std::lround(plate.blue() * 0.9 + picture.blue() * 0.1)));
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, QColor(backing));
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto *bar = new TvProgressBar(&host);
        bar->setGeometry(10, 20, 600, bar->height());
        bar->played = 0.3;
        bar->buffered = 0.6;
        host.resize(620, 60);
        const QImage shot = host.grab().toImage();
        const auto ratioAt = [&](double fraction) {
            return contrastRatio(shot.pixel(bar->mapTo(&host, QPoint(int(600 * fraction), bar->height() / 2))), backing);
        };
        const double played = ratioAt(0.15), buffered = ratioAt(0.45), rest = ratioAt(0.8);
        const QString what = u"played %1:1, buffered %2:1, rest %3:1"_qs.arg(played, 0, 'f', 2).arg(buffered, 0, 'f', 2).arg(rest, 0, 'f', 2);
        QVERIFY2(rest >= 3 && buffered >= rest && played >= buffered, qPrintable(what));
    }

    // The remote's Down and Up keys step through the panels from whatever chip holds the focus,
    // each panel placing the focus on its current chip once; Back returns to play/pause.
    void panelCycleMovesTheFocus()
    {
        Fixture f;
        QTRY_COMPARE(f.focused(), u"network_player_tv_play_pause"_qs);
        QVERIFY(f.bars->timeText().startsWith(u"当前观看时长（"_qs));
        QCOMPARE(f.bars->clockText(), u"21:30"_qs);
        QTRY_COMPARE(f.bars->titleText(), u"第1季 第2集 Fog Signals"_qs);

        f.key(Qt::Key_Up); // no wrap backwards
        QCOMPARE(f.panels().panel(), 0);

        f.key(Qt::Key_Down);
        QCOMPARE(f.panels().panel(), 1);
        QTRY_COMPARE(f.focused(), u"network_player_tv_episode_selected"_qs);
        QCOMPARE(qobject_cast<TvChip *>(QApplication::focusWidget())->label(), u"2"_qs);
        // Two seasons: the season chip leads the row.
        QCOMPARE(f.bars->chips().first()->objectName(), u"tvSeasonChip"_qs);
        f.key(Qt::Key_Right);
        QCOMPARE(qobject_cast<TvChip *>(QApplication::focusWidget())->label(), u"3"_qs);
        f.key(Qt::Key_Right); // the row's end holds the focus
        QCOMPARE(qobject_cast<TvChip *>(QApplication::focusWidget())->label(), u"3"_qs);
        // A later repaint leaves the user's choice alone.
        f.playback->tracks().changed();
        QTest::qWait(20);
        QCOMPARE(qobject_cast<TvChip *>(QApplication::focusWidget())->label(), u"3"_qs);

        f.key(Qt::Key_Down);
        QCOMPARE(f.panels().panel(), 2);
        const QString sid = f.mpv(u"sid"_qs);
        QTRY_COMPARE(f.focused(), sid == u"no" ? u"network_player_tv_subtitle_fallback"_qs
                                               : u"network_player_tv_subtitle_selected"_qs);
        f.key(Qt::Key_Down);
        QCOMPARE(f.panels().panel(), 3);
        QTRY_COMPARE(f.focused(), u"network_player_tv_audio_selected"_qs);
        f.key(Qt::Key_Down);
        QCOMPARE(f.panels().panel(), 4);
        QTRY_COMPARE(f.focused(), u"network_player_tv_core_mpv"_qs);
        QVERIFY(!f.bars->node(u"network_player_tv_core_exo"_qs)->actionable());
        f.key(Qt::Key_Down); // wraps to the playback row
        QCOMPARE(f.panels().panel(), 0);
        QTRY_COMPARE(f.focused(), u"network_player_tv_play_pause"_qs);

        f.key(Qt::Key_Down);
        f.key(Qt::Key_Down);
        QCOMPARE(f.panels().panel(), 2);
        f.key(Qt::Key_Escape);
        QCOMPARE(f.panels().panel(), 0);
        QTRY_COMPARE(f.focused(), u"network_player_tv_play_pause"_qs);

        // Hiding the controls closes the panel and hands the focus to the picture.
        f.panels().setPanel(3);
        f.chrome->hideControls();
        QVERIFY(f.bars->isHidden());
        QCOMPARE(f.panels().panel(), 0);
        QCOMPARE(QApplication::focusWidget(), f.host.get());
    }

    // A chip pressed with the remote's select key changes the player's streams.
    void audioAndSubtitleChips()
    {
        Fixture f;
        f.panels().setPanel(TvBarsController::Audio);
        QTRY_COMPARE(f.focused(), u"network_player_tv_audio_selected"_qs);
        const QList<PageTrack> audio = f.playback->tracks().tracks().audio;
        const QString other = f.mpv(u"aid"_qs) == u"2" ? u"1"_qs : u"2"_qs;
        TvChip *chip = f.chipFor(audio, other);
        QVERIFY(chip);
        chip->setFocus();
        f.key(Qt::Key_Return);
        QCOMPARE(f.playback->selection().audioStreamIndex, std::optional<int>(other.toInt()));
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"aid"_qs), other, playerLimitMs);
        // The panel follows: the chosen chip is the selected one now.
        QTRY_VERIFY(f.chipFor(f.playback->tracks().tracks().audio, other)->isSelected());
        f.chipFor(audio, u"auto"_qs)->activate();
        QCOMPARE(f.playback->selection().audioStreamIndex, std::nullopt);

        f.panels().setPanel(TvBarsController::Subtitles);
        QTRY_VERIFY(f.bars->node(u"network_player_tv_subtitle_fallback"_qs));
        TvChip *off = f.bars->node(u"network_player_tv_subtitle_fallback"_qs);
        QCOMPARE(off->label(), u"关闭"_qs);
        QVERIFY(off->activate());
        QCOMPARE(f.playback->selection().subtitleStreamIndex, std::optional<int>(-1));
        QTRY_COMPARE_WITH_TIMEOUT(f.mpv(u"sid"_qs), u"no"_qs, playerLimitMs);
        // Off: "关闭" and the pseudo-track "no" are both selected.
        QTRY_VERIFY(f.bars->node(u"network_player_tv_subtitle_fallback"_qs)->isSelected());
        QVERIFY(f.chipFor(f.playback->tracks().tracks().subtitle, u"no"_qs, 1)->isSelected());
    }

    // The season chip opens the chooser; a click on the other season closes it, and the panel
    // then lists that season, none selected.
    void seasonChooserAndCoreChip()
    {
        Fixture f;
        await(f.state.playbackSettings().setPlayerCore(PlayerCore::Exo));
        f.panels().setPanel(TvBarsController::Episodes);
        QTRY_COMPARE(f.focused(), u"network_player_tv_episode_selected"_qs);
        QVERIFY(f.bars->node(u"tvSeasonChip"_qs)->activate());
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = f.bars->findChild<QDialog *>(u"tvSeasonDialog"_qs)) && dialog->isVisible());
        auto *list = dialog->findChild<QListWidget *>(u"tvSeasonList"_qs);
        QCOMPARE(list->count(), 2);
        QVERIFY(!list->item(0)->icon().isNull());
        QVERIFY(list->item(1)->icon().isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_VERIFY(f.bars->node(u"network_player_tv_episode_fallback"_qs));
        QTRY_VERIFY(!f.bars->findChild<QDialog *>(u"tvSeasonDialog"_qs));
        // The offscreen platform hands the activation back to no window when a dialog closes, as a
        // window manager does.
        QApplication::setActiveWindow(f.host.get());
        const QList<TvChip *> chips = f.bars->chips();
        QCOMPARE(chips.size(), 4);
        for (TvChip *chip : chips)
            QVERIFY(!chip->isSelected());

        f.panels().setPanel(TvBarsController::Core);
        QTRY_COMPARE(f.focused(), u"network_player_tv_core_mpv"_qs);
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.store.raw(QString(settings_keys::playerCore)).toString(), u"mpv"_qs);
    }
};

QTEST_MAIN(TestTvPlaybackBars)
#include "tst_tv_playback_bars.moc"
