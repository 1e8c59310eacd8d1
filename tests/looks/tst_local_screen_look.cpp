#include "await.h"
#include "contrast.h"
#include "every_look.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/local_side_panel.h"
#include "app/pages/local_playback/local_top_bar_chip.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/playback_chrome/rate_list.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/playback_controls.h"
#include "player/playback_seek_bar.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/app_slider.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/kit_button.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Panel = PlayerScreenController::SidePanel;


namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr int openLimitMs = 60000;
constexpr int uiLimitMs = 30000;

// The local screen in the desktop layout under a theme, as the root view places it.
struct Screen
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    QWidget host;
    ThemeScope *scope;
    PlayerScreen *screen = nullptr;

    explicit Screen(const AppTheme &theme, QSize size = {1200, 760}, bool fullScreen = false)
        : scope(new ThemeScope(&host, theme))
    {
        await(state.loadFromStorage());
        PlayerScreenController::Options o;
        o.clock = &clock;
        o.outputs = headless;
        o.pickers.pickVideo = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        screen = new PlayerScreen(state, fullScreen, o, &host);
        host.resize(size);
        screen->resize(size);
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            qWarning("window not exposed");
    }
    PlayerScreenController &c() { return screen->controller(); }
    // Plays a short clip, pauses it and shows the chrome; false when the clip does not open.
    bool pausedWithControls()
    {
        await(c().playFile(LocalPlaylistEntry{makeTestClip({.seconds = 30, .width = 160, .height = 120, .fps = 10}),
                                              u"ok.mkv"_qs, 0, {}}, 0),
              openLimitMs);
        if (!c().state().ready()) {
            qWarning("%s", qPrintable(c().state().error().value_or(QString())));
            return false;
        }
        await(c().state().playerService().pause());
        c().chrome().showControls(false);
        return true;
    }
    QImage shot() { return host.grab().toImage(); }
};

AppTheme themeOf(UiTemplate look, bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

} // namespace

class TestLocalScreenLook : public QObject
{
    Q_OBJECT
private slots:
    // The top bar fades out in 180 ms when the controls hide and back in when they show, its
    // shadow with it, and lets the pointer through while it goes; the transport bar in 200 ms.
    // The side panel slides in from the right (180 ms, ease-out cubic) and fades (160 ms), and
    // leaves the same way, keeping its body until it is out of sight.
    void chromeFades()
    {
        Screen s(themeOf(UiTemplate::CandyGlass, false));
        PlayerScreenController &c = s.c();
        PlayerScreen &screen = *s.screen;
        QCOMPARE(screen.topBarFade()->duration(), 180ms);
        QCOMPARE(screen.transportFade()->duration(), 200ms);
        QCOMPARE(screen.sidePanelFade()->duration(), 160ms);
        QCOMPARE(screen.sidePanelSlide()->duration(), 180);
        QCOMPARE(screen.sidePanelSlide()->easingCurve().type(), QEasingCurve::OutCubic);

        // The panel opens from the chip: shown at once, faint and outside its place, then whole.
        QVERIFY(!screen.sidePanel()->isVisible());
        QTest::mouseClick(screen.chip(u"Anime4K"_qs), Qt::LeftButton);
        QVERIFY(screen.sidePanel()->isVisible());
        QVERIFY(screen.sidePanelFade()->opacity() < 1);
        const int inPlace = screen.videoSurface()->width() - 14 - screen.sidePanel()->width();
        QVERIFY2(screen.sidePanel()->x() > inPlace, qPrintable(QString::number(screen.sidePanel()->x())));
        QTRY_VERIFY_WITH_TIMEOUT(screen.sidePanelFade()->opacity() == 1 && screen.sidePanel()->x() == inPlace, uiLimitMs);
        QVERIFY(!screen.sidePanel()->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Closed with the chip again: still there and holding its body while it leaves.
        QTest::mouseClick(screen.chip(u"Anime4K"_qs), Qt::LeftButton);
        QVERIFY(screen.sidePanel()->isVisible());
        QVERIFY(screen.sidePanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(screen.sidePanelBody());
        QCOMPARE(screen.sidePanel()->findChild<QLabel *>(u"sidePanelTitle"_qs)->text(), u"Anime4K"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.sidePanel()->isVisible(), uiLimitMs);
        QVERIFY(!screen.sidePanelBody());
        QVERIFY(screen.sidePanel()->x() > inPlace);

        // The bars follow the controls.
        c.chrome().showControls();
        QVERIFY(c.chrome().controlsHideTimerActive());
        s.clock.advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().controlsVisible(), uiLimitMs);
        QVERIFY(screen.topBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.topBar()->isVisible() && !screen.transportBar()->isVisible(), uiLimitMs);
        QCOMPARE(screen.topBarFade()->opacity(), 0.0);
        c.chrome().showControls(false);
        QVERIFY(screen.topBar()->isVisible() && screen.transportBar()->isVisible());
        QVERIFY(screen.topBarFade()->opacity() < 1);
        QTRY_VERIFY_WITH_TIMEOUT(screen.topBarFade()->opacity() == 1 && screen.transportFade()->opacity() == 1, uiLimitMs);
        QVERIFY(!screen.topBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // In the phone layout the app bar and the transport controls fade out in 200 ms when the
    // controls hide, letting the pointer through from the start, and fade back in when they show.
    void phoneChromeFades()
    {
        Screen s(themeOf(UiTemplate::CandyGlass, false), {900, 600}, true);
        PlayerScreenController &c = s.c();
        PlayerScreen &screen = *s.screen;
        QWidget *appBar = screen.appBar();
        QWidget *controls = screen.phoneControls();
        QCOMPARE(screen.appBarFade()->duration(), 200ms);
        QCOMPARE(screen.phoneControlsFade()->duration(), 200ms);
        QVERIFY(appBar->isVisible() && controls->isVisible());
        QCOMPARE(appBar->height(), 56);

        c.chrome().showControls();
        s.clock.advance(3s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().controlsVisible(), uiLimitMs);
        for (QWidget *w : {appBar, controls}) {
            QVERIFY(w->isVisible());
            QVERIFY(w->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        QCOMPARE(appBar->height(), 56);
        QTRY_VERIFY_WITH_TIMEOUT(!appBar->isVisible() && !controls->isVisible(), uiLimitMs);
        QCOMPARE(screen.appBarFade()->opacity(), 0.0);

        c.chrome().showControls(false);
        QVERIFY(appBar->isVisible() && controls->isVisible());
        QVERIFY(screen.appBarFade()->opacity() < 1);
        QTRY_VERIFY_WITH_TIMEOUT(screen.appBarFade()->opacity() == 1 && screen.phoneControlsFade()->opacity() == 1, uiLimitMs);
        QVERIFY(!appBar->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!controls->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // Each action chip of the top bar carries its 16 px glyph, 6 px before its label: a blank
    // run of columns parts the glyph's ink from the label's.
    void chipsCarryIcons()
    {
        Screen s(themeOf(UiTemplate::CandyGlass, true));
        const QList<std::pair<QString, QString>> chips{{u"切换线路"_qs, u"route"_qs},
                                                       {u"音轨"_qs, u"audiotrack"_qs},
                                                       {u"字幕"_qs, u"subtitles"_qs},
                                                       {u"弹幕"_qs, u"comment"_qs},
                                                       {u"Anime4K"_qs, u"auto_fix_normal"_qs}};
        for (const auto &[label, icon] : chips) {
            auto *chip = qobject_cast<LocalTopBarChip *>(s.screen->chip(label));
            QVERIFY2(chip, qPrintable(label));
            QCOMPARE(chip->iconName(), icon);
            QTRY_VERIFY(chip->isVisible() && chip->width() > 0);
            const QImage shot = s.shot().copy(QRect(chip->mapTo(&s.host, QPoint(0, 0)), chip->size()));
            const QRgb plate = shot.pixel(4, shot.height() / 2);
            const auto inked = [&](int x) {
                for (int y = 4; y < shot.height() - 4; ++y)
                    if (contrastRatio(shot.pixel(x, y), plate) >= 1.5)
                        return true;
                return false;
            };
            int first = 6;
            while (first < shot.width() && !inked(first))
                ++first;
            QVERIFY2(first < 20, qPrintable(label));
            // Glyphs keep some of their box clear, so the gap shows as at least 4 blank columns
            // somewhere after the glyph's first ink.
            int gapEnd = -1;
            for (int x = first + 8, blank = 0; x <= first + 24 && gapEnd < 0; ++x) {
                blank = inked(x) ? 0 : blank + 1;
                if (blank >= 4)
                    gapEnd = x;
            }
            QVERIFY2(gapEnd > 0, qPrintable(label + u": no gap after the glyph from "_qs + QString::number(first)));
            bool labelInk = false;
            for (int x = gapEnd + 1; x < shot.width() - 6 && !labelInk; ++x)
                labelInk = inked(x);
            QVERIFY2(labelInk, qPrintable(label));
        }
    }

    // The top bar's chips stand whole inside the bar at the tour's window size and smaller ones,
    // the title giving way; in a window too narrow for them the row scrolls inside the bar and
    // the wheel brings the last chip in.
    void chipRowFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("tour 1280x800") << QSize(1280, 800) << false;
        QTest::newRow("1024x700") << QSize(1024, 700) << false;
        QTest::newRow("800x600") << QSize(800, 600) << false;
        QTest::newRow("560x480") << QSize(560, 480) << true;
    }
    void chipRowFits()
    {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        Screen s(themeOf(UiTemplate::CandyGlass, true), size);
        PlayerScreen &screen = *s.screen;
        QWidget *bar = screen.topBar();
        auto *row = bar->findChild<QScrollArea *>();
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->width() > 0, uiLimitMs);
        QVERIFY2(bar->rect().contains(QRect(row->mapTo(bar, QPoint(0, 0)), row->size())),
                 qPrintable(u"row %1 wide at %2, bar %3"_qs.arg(row->width()).arg(row->x()).arg(bar->width())));
        const auto whole = [&](QWidget *w) {
            const QRect inViewport(w->mapTo(row->viewport(), QPoint(0, 0)), w->size());
            return row->viewport()->rect().contains(inViewport);
        };
        QToolButton *last = screen.chip(u"Anime4K"_qs);
        if (!scrolls) {
            for (QWidget *w : row->widget()->findChildren<QWidget *>())
                QVERIFY2(whole(w), qPrintable(w->objectName()));
            auto *title = bar->findChild<QLabel *>(u"playbackTitle"_qs);
            QVERIFY(title->geometry().right() < row->geometry().left());
            return;
        }
        QVERIFY(!whole(last));
        QWheelEvent wheel(QPointF(row->viewport()->width() / 2, 10), row->viewport()->mapToGlobal(QPoint(row->viewport()->width() / 2, 10)),
                          QPoint(), QPoint(0, -120 * 20), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(row->viewport(), &wheel);
        QCOMPARE(row->horizontalScrollBar()->value(), row->horizontalScrollBar()->maximum());
        QVERIFY(whole(last));
    }

    // The picker's buttons are the kit's: a filled and an outlined pill in the template's dark
    // colours on the black surface, whatever the app's brightness; readable labels, and a fill
    // or an outline that stands out from the black.
    void pickerButtons_data() { addEveryLookRows(); }
    void pickerButtons()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Screen s(themeOf(look, dark));
        auto *folder = s.screen->pickerCard()->findChild<KitButton *>(u"pickFolderButton"_qs);
        auto *video = s.screen->pickerCard()->findChild<KitButton *>(u"pickVideoButton"_qs);
        QVERIFY(folder && video);
        QCOMPARE(folder->kind(), KitButton::Kind::Outlined);
        QCOMPARE(video->kind(), KitButton::Kind::Filled);
        const QImage shot = s.shot();
        const auto at = [&](QWidget *w, QPoint p) { return shot.pixel(w->mapTo(&s.host, p)); };
        // The fill against the black around it, the labels against what they stand on.
        const QRgb black = at(s.screen->pickerCard(), QPoint(4, s.screen->pickerCard()->height() / 2));
        QVERIFY(contrastRatio(video->fillColor().rgb(), black) >= 3);
        QVERIFY(contrastRatio(at(video, QPoint(video->width() / 2, 2)), video->fillColor().rgb()) < 1.2);
        QVERIFY(contrastRatio(video->labelColor().rgb(), video->fillColor().rgb()) >= 4.5);
        QVERIFY(contrastRatio(folder->labelColor().rgb(), black) >= 4.5);
    }

    // The danmaku panel's "加载在线弹幕" is the kit's filled button in the template's accent (its
    // dark twin, as the panel is dark), not a fixed colour, with a readable label.
    void onlineDanmakuButtonTakesTheAccent_data() { addEveryLookRows(); }
    void onlineDanmakuButtonTakesTheAccent()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Screen s(themeOf(look, dark));
        PlayerScreenController &c = s.c();
        await(c.playFile(LocalPlaylistEntry{makeTestClip({.seconds = 30, .width = 160, .height = 120, .fps = 10}),
                                            u"ok.mkv"_qs, 0, {}}, 0),
              openLimitMs);
        QVERIFY2(c.state().ready(), qPrintable(c.state().error().value_or(QString())));
        c.chrome().showControls(false);
        c.chrome().toggleDesktopPanel(Panel::Danmaku);
        KitButton *online = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((online = s.screen->findChild<KitButton *>(u"loadOnlineDanmaku"_qs)) && online->isVisible(),
                                 uiLimitMs);
        QCOMPARE(online->kind(), KitButton::Kind::Filled);
        // The panel is of the theme's brightness, and its button of the same scheme.
        QCOMPARE(online->fillColor().rgb(), themeOf(look, dark).scheme.primary.rgb());
        QVERIFY(contrastRatio(online->labelColor().rgb(), online->fillColor().rgb()) >= 4.5);
    }

    // Over the transport bar's shade the seek bar's unplayed part, buffered or not, keeps 3:1
    // against what lies just beside it, and the played part reads at least as strongly as the
    // buffered part, which reads at least as strongly as the rest: in every template and both
    // brightnesses.
    void seekTrackReadable_data() { addEveryLookRows(); }
    void seekTrackReadable()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Screen s(themeOf(look, dark));
        QVERIFY(s.pausedWithControls());
        PlaybackSeekBar *seek = s.screen->transportBar()->seekBar();
        QTRY_VERIFY_WITH_TIMEOUT(seek->isVisible() && s.screen->transportFade()->opacity() == 1, uiLimitMs);
        QVERIFY(seek->params().enabled);
        const QRectF track = seek->trackRect();
        const QImage shot = s.shot();
        const QPoint unplayed(int(track.right() - 12), int(track.center().y()));
        const QRgb onTrack = shot.pixel(seek->mapTo(&s.host, unplayed));
        const QRgb beside = shot.pixel(seek->mapTo(&s.host, unplayed - QPoint(0, 8)));
        QVERIFY2(contrastRatio(onTrack, beside) >= 3, qPrintable(u"%1 on %2"_qs.arg(QColor(onTrack).name(), QColor(beside).name())));
        // Each part as it is drawn over what lies beside the track.
        const auto over = [](const QColor &top, QRgb below) {
            const double a = top.alphaF();
            return qRgb(int(std::lround(top.red() * a + qRed(below) * (1 - a))),
                        int(std::lround(top.green() * a + qGreen(below) * (1 - a))),
                        int(std::lround(top.blue() * a + qBlue(below) * (1 - a))));
        };
        const PlaybackControlsLook &colours = seek->look();
        const QRgb rest = over(colours.inactiveTrack, beside);
        const double restRatio = contrastRatio(rest, beside);
        const double bufferedRatio = contrastRatio(over(colours.bufferedTrack, rest), beside);
        const double playedRatio = contrastRatio(over(colours.accent, beside), beside);
        const QString what = u"played %1:1, buffered %2:1, rest %3:1 on %4"_qs.arg(playedRatio, 0, 'f', 2)
                                 .arg(bufferedRatio, 0, 'f', 2)
                                 .arg(restRatio, 0, 'f', 2)
                                 .arg(QColor(beside).name());
        QVERIFY2(restRatio >= 3 && bufferedRatio >= restRatio && playedRatio >= bufferedRatio, qPrintable(what));
        // Next to each other the stretches differ in lightness, not in hue alone: the played part
        // stands out from the buffered one, which stands apart from the rest.
        const QRgb played = over(colours.accent, beside);
        const QRgb buffered = over(colours.bufferedTrack, rest);
        const double playedOnBuffered = contrastRatio(played, buffered);
        const double bufferedOnRest = contrastRatio(buffered, rest);
        QVERIFY2(playedOnBuffered >= 1.5 && bufferedOnRest >= 1.2,
                 qPrintable(u"played %1 on buffered %2: %3:1; buffered on rest %4: %5:1"_qs.arg(QColor(played).name(), QColor(buffered).name())
                                .arg(playedOnBuffered, 0, 'f', 2)
                                .arg(QColor(rest).name())
                                .arg(bufferedOnRest, 0, 'f', 2)));
    }

    // The rate list stands on a plate with rounded corners; a rate chosen by a click marks its
    // chip, and only it, with the accent's border, which reads 3:1 on the plate, over a tint that
    // keeps its label at 4.5:1: in every template and both brightnesses.
    void rateListMarksTheChosenRate_data() { addEveryLookRows(); }
    void rateListMarksTheChosenRate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Screen s(themeOf(look, dark));
        QVERIFY(s.pausedWithControls());
        DesktopTransportBar *bar = s.screen->transportBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && s.screen->transportFade()->opacity() == 1, uiLimitMs);
        QTest::mouseClick(bar->rateButton(), Qt::LeftButton);
        RateList *list = bar->speedPanel();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), uiLimitMs);
        RateChip *chosen = list->chips().at(8);
        QCOMPARE(chosen->text(), u"2x"_qs);
        QTest::mouseClick(chosen, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(s.c().state().currentRate(), 2.0, uiLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list->currentChip(), chosen, uiLimitMs);
        // The plate's corners are cut round, and it stands nearly opaque.
        QImage alone(list->size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        list->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
        QVERIFY2(alone.pixelColor(1, 1).alpha() < 64, qPrintable(u"corner alpha %1"_qs.arg(alone.pixelColor(1, 1).alpha())));
        QVERIFY(alone.pixelColor(6, list->height() / 2).alpha() > 220);
        // As shown: the chosen chip's border against the plate beside it, its label on its fill,
        // and its fill against an unmarked chip's.
        const QImage shot = s.shot();
        const auto shown = [&](QWidget *w, QPoint p) { return shot.pixel(w->mapTo(&s.host, p)); };
        const int mid = chosen->height() / 2;
        const QRgb plate = shown(chosen, QPoint(-5, mid));
        const QRgb border = shown(chosen, QPoint(0, mid));
        const RateList::Colors colors = RateList::colorsOf(list);
        const QRgb fill = shown(chosen, QPoint(8, mid));
        const QRgb plain = shown(list->chips().at(4), QPoint(8, mid));
        const QString what = u"plate %1, border %2 (%3:1), fill %4, label on fill %5:1, unmarked fill %6"_qs
                                 .arg(QColor(plate).name(), QColor(border).name())
                                 .arg(contrastRatio(border, plate), 0, 'f', 2)
                                 .arg(QColor(fill).name())
                                 .arg(contrastRatio(colors.ink.rgb(), fill), 0, 'f', 2)
                                 .arg(QColor(plain).name());
        QVERIFY2(contrastRatio(border, plate) >= 3, qPrintable(what));
        QVERIFY2(contrastRatio(colors.ink.rgb(), fill) >= 4.5, qPrintable(what));
        QVERIFY2(fill != plain, qPrintable(what));
        for (RateChip *chip : list->chips())
            QCOMPARE(chip->marked(), chip == chosen);
    }

    // The chrome's plates follow the theme's brightness, and the sliders on them read the right
    // way round: on the side panel and on the transport bar a slider's filled part reads at 3:1
    // or more against the plate and more strongly than its unfilled part, which reads at 3:1 too.
    void slidersOnPlatesKeepTheirEmphasis_data() { addEveryLookRows(); }
    void slidersOnPlatesKeepTheirEmphasis()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        Screen s(themeOf(look, dark));
        PlayerScreenController &c = s.c();
        QVERIFY(s.pausedWithControls());
        c.chrome().toggleDesktopPanel(Panel::Danmaku);
        QWidget *panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = s.screen->findChild<QWidget *>(u"desktopSidePanel"_qs)) && panel->isVisible()
                                     && !panel->findChildren<AppSlider *>().isEmpty(),
                                 uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(s.screen->transportFade()->opacity() == 1, uiLimitMs);
        // Once faded in and slid into its place.
        auto *side = qobject_cast<LocalSidePanel *>(panel);
        QVERIFY(side);
        QTRY_VERIFY_WITH_TIMEOUT(side->fade()->opacity() == 1 && side->slide()->state() != QAbstractAnimation::Running
                                     && s.host.rect().contains(QRect(panel->mapTo(&s.host, QPoint(0, 0)), panel->size())),
                                 uiLimitMs);
        const QImage shot = s.shot();
        QList<AppSlider *> sliders = panel->findChildren<AppSlider *>();
        sliders += s.screen->transportBar()->findChildren<AppSlider *>();
        int measured = 0;
        for (AppSlider *slider : sliders) {
            if (!slider->isVisible() || slider->visibleRegion().isEmpty())
                continue;
            const QRgb behind = shot.pixel(slider->mapTo(&s.host, QPoint(slider->width() / 2, 1)));
            const double unfilled = contrastRatio(slider->trackColor().rgb(), behind);
            const double filled = contrastRatio(slider->fillColor().rgb(), behind);
            const QString what = u"%1: filled %2:1, unfilled %3:1 on %4"_qs.arg(slider->objectName())
                                     .arg(filled, 0, 'f', 2)
                                     .arg(unfilled, 0, 'f', 2)
                                     .arg(QColor(behind).name());
            QVERIFY2(filled >= 3 && unfilled >= 3 && filled > unfilled, qPrintable(what));
            ++measured;
        }
        QVERIFY(measured >= 3);
        // A light theme draws light plates; a dark one dark plates.
        const QRgb plate = shot.pixel(panel->mapTo(&s.host, QPoint(panel->width() - 6, panel->height() / 2)));
        QCOMPARE(qGray(plate) > 128, !dark);
    }
};

QTEST_MAIN(TestLocalScreenLook)
#include "tst_local_screen_look.moc"
