/*
 * Runs the root widget of the application, TavimoApp, as a user would meet it: a window is shown
 * over a state object, settings are changed or widgets clicked, and the navigator, the theme and
 * the stored data are then read back. Most tests build a fresh state and window, while the scaling
 * and glass checks call static helpers with plain values. Some objects outlive a single test, such
 * as the diagnostics log, the route observer and the main window pointer, so tests that touch them
 * mark a starting point or undo what they set. Work that completes later is awaited or polled with
 * a time limit.
 */
#include "app_fixture.h"
#include "contrast.h"
#include "demo_media_server.h"
#include "shown_dialogs.h"
#include "small_file_system.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_library_controller.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/desktop_search_page.h"
#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/pages/server/server_page.h"
#include "app/pages/server/server_tile.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/services/app_back_intent.h"
#include "app/services/app_route_observer.h"
#include "app/services/desktop_window.h"
#include "app/tavimo_app.h"
#include "core/app_diagnostics_logger.h"
#include "app/theme_sheet.h"
#include "ui/components/snack_bar.h"
#include "ui/components/switch.h"
#include "ui/desktop_page_route.h"
#include "ui/glass_background.h"
#include "ui/navigator.h"
#include "ui/text_scale_scope.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"
#include "ui/ui_template_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <unistd.h>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::server;
using tavimo::test::StateFixture;

// Lets these enums be columns of the data tables below, which hold their values as QVariant. The
// macro specialises a Qt template, so it has to stand outside any namespace and before the first
// use.
Q_DECLARE_METATYPE(tavimo::UiTemplate)
Q_DECLARE_METATYPE(tavimo::ThemeMode)
Q_DECLARE_METATYPE(tavimo::DesktopMouseSideButtonAction)

namespace {

// A shown root window over a fresh state. The state is the base class, so it is built before the
// app that refers to it and destroyed after it.
struct RootFixture : StateFixture
{
    TavimoApp app{state, config()};

    RootFixture()
    {
        // At 1280 the width adds no shrinking of its own: interfaceScaleOfTheWindow expects factor
        // 2 to give scale 2 there, but 0.92 of the factor at a width of 400.
        app.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
    }
};

// A page that may refuse to be popped.
class GuardedPage : public QWidget, public RouteWillPop
{
public:
    // Refuses from the start. routeMayRefuseBack turns it on between two identical back calls, so
    // the page's answer is the one difference between them.
    bool allow = false;
    bool willPop() override { return allow; }
};

// Keeps the route callbacks in the order they arrive, so a test can compare the whole sequence and
// not just whether a call came.
struct RecordingSubscriber : RouteAware
{
    QStringList calls;
    void didPush() override { calls << u"push"_qs; }
    void didPop() override { calls << u"pop"_qs; }
    void didPushNext() override { calls << u"pushNext"_qs; }
    void didPopNext() override { calls << u"popNext"_qs; }
};

// Sends a press straight to the widget; the event is handled before the function returns, so the
// caller may check the depth at once. The second argument is all buttons held during the press,
// the third the one that went down, which must be among those held.
void pressSideButtons(QWidget *target, Qt::MouseButtons buttons, Qt::MouseButton button)
{
    // Static, so every press in the run gets a later timestamp than the one before: 1001, then
    // 1002, across data rows too.
    static quint64 timestamp = 1000;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), button, buttons,
                      Qt::NoModifier);
    press.setTimestamp(++timestamp);
    QApplication::sendEvent(target, &press);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without it then runs once per row, with each QFETCH reading one column.
class TestRootView : public QObject
{
    Q_OBJECT
private slots:
    // The expected size is the scaled font size rounded to whole device pixels and turned back
    // into logical ones: round(size * scale * ratio) / ratio.
    void snappedTextScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("expected");
        QTest::newRow("doubled, whole pixels") << 2.0 << 1.0 << 14.0 << 28.0;
        // 15.1 * 1.5 is 22.65 device pixels, which rounds to 23, so the logical size is 23 / 1.5,
        // about 15.33. Snapping therefore acts even where the scale leaves the size alone.
        QTest::newRow("scale 1 still snaps to 1.5x pixels") << 1.0 << 1.5 << 15.1 << 23.0 / 1.5;
        // A ratio of 0 cannot be divided by, so the size has to come back as it went in.
        QTest::newRow("ratio 0 does not snap") << 1.0 << 0.0 << 15.1 << 15.1;
        // 14 * 0.92 is 12.88, which snaps up to 13.
        QTest::newRow("0.92 at ratio 1") << 0.92 << 1.0 << 14.0 << 13.0;
        // 14.25 * 2 is 28.5 device pixels. Rounding away from zero gives 29 and so 14.5; rounding
        // to the even neighbour would give 28 and so 14.
        QTest::newRow("half pixel rounds away from zero") << 1.0 << 2.0 << 14.25 << 14.5;
    }
    void snappedTextScale()
    {
        QFETCH(double, scale);
        QFETCH(double, dpr);
        QFETCH(double, fontSize);
        QFETCH(double, expected);
        const SnappedTextScaler scaler = TavimoApp::textScalerFor(scale, TextScaler::noScaling(), dpr);
        QCOMPARE(scaler.scale(fontSize), expected);
        // Snapping changes sizes, not the reported factor: 0.92 stays 0.92 although 14 became 13,
        // a true ratio of about 0.929.
        QCOMPARE(scaler.textScaleFactor(), scale);
    }

    // A scaler is compared by value, and both the inner scaler and the pixel ratio count. Clamping
    // limits the inner factor and keeps the ratio.
    void snappedScalerValueRules()
    {
        const SnappedTextScaler scaler(TextScaler::linear(1.5), 2.0);
        QCOMPARE(scaler.toString(), u"snapped(linear (1.5x) @2.0x)"_qs);
        QCOMPARE(SnappedTextScaler(TextScaler::noScaling(), 1.5).toString(), u"snapped(no scaling @1.5x)"_qs);
        QCOMPARE(scaler.clamp(), scaler);
        QCOMPARE(scaler.clamp(0.5, 2.0), scaler);
        // 1.5 lies above the upper bound and comes down to 1.2, still at ratio 2.0. In the line
        // before, 1.5 lies within 0.5 to 2.0, so the scaler stays equal to itself.
        QCOMPARE(scaler.clamp(0.5, 1.2), SnappedTextScaler(TextScaler::linear(1.2), 2.0));
        QVERIFY(scaler != SnappedTextScaler(TextScaler::linear(1.5), 1.0));
        // Two scalers built apart but equal must hash alike, or one could not find the other's
        // entry in a hash.
        QCOMPARE(qHash(scaler), qHash(SnappedTextScaler(TextScaler::linear(1.5), 2.0)));
    }

    // At factor 1 the bar and icon sizes pass through untouched and just the font sizes are
    // rounded. At 0.92 the bars and icons are multiplied without rounding, while fonts are
    // multiplied and then snapped.
    void themeScaledOnlyAwayFromOne()
    {
        const AppTheme theme = AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
        const SnappedTextScaler unscaled = TavimoApp::textScalerFor(1.0, TextScaler::noScaling(), 1.0);
        const AppTheme same = TavimoApp::themeFor(theme, 1.0, unscaled);
        QCOMPARE(same.appBarToolbarHeight, theme.appBarToolbarHeight);
        QCOMPARE(same.iconSize, theme.iconSize);
        QCOMPARE(*same.text.bodyMedium.fontSize, std::round(*theme.text.bodyMedium.fontSize)); // snapped only

        const SnappedTextScaler narrow = TavimoApp::textScalerFor(0.92, TextScaler::noScaling(), 1.0);
        const AppTheme scaled = TavimoApp::themeFor(theme, 0.92, narrow);
        QCOMPARE(scaled.appBarToolbarHeight, theme.appBarToolbarHeight * 0.92);
        QCOMPARE(scaled.navigationBarHeight, theme.navigationBarHeight * 0.92);
        // The icon size is optional. Where the theme leaves it unset, 24 is the base, so scaling
        // yields a set value of 22.08.
        QCOMPARE(*scaled.iconSize, theme.iconSize.value_or(24) * 0.92);
        // std::round equals the scaler's snapping here because the pixel ratio is 1; at another
        // ratio the expected value would need the multiply and divide around it.
        QCOMPARE(*scaled.text.bodyMedium.fontSize, std::round(*theme.text.bodyMedium.fontSize * 0.92));
    }

    // The scale is the user's factor times a width factor, 1 at 1280 and 0.92 at 400, with a lower
    // limit.
    void interfaceScaleOfTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("scale");
        QTest::newRow("factor 2 at full width") << 1280 << 2.0 << 2.0;
        // 0.25 * 0.92 would be 0.23; the result is held at 0.25.
        QTest::newRow("narrow window, factor 0.25 clamps") << 400 << 0.25 << 0.25;
        QTest::newRow("narrow window") << 400 << 1.0 << 0.92;
    }
    // The factor is set before the resize, so the scale has to follow both a setting and a window
    // size. It must then reach four readers alike: the app itself, the scale scope, the theme's
    // sizes and the text scaler.
    void interfaceScaleOfTheWindow()
    {
        QFETCH(int, width);
        QFETCH(double, factor);
        QFETCH(double, scale);
        RootFixture f;
        await(f.state.appearanceSettings().setUiScaleFactor(factor));
        f.app.resize(width, 700);
        QCOMPARE(f.app.interfaceScale(), scale);
        QCOMPARE(uiScale(f.app.navigator()), scale);
        // Built from the state's own compact mode and template, so the scale is the one thing that
        // can differ from the theme in the window.
        const AppTheme unscaled = AppTheme::light(f.state.settings().compactMode, std::nullopt, f.state.settings().uiTemplate);
        QCOMPARE(ThemeScope::of(f.app.navigator()).appBarToolbarHeight, unscaled.appBarToolbarHeight * scale);
        QCOMPARE(TextScaleScope::of(f.app.navigator()).textScaleFactor(), scale);
    }

    // A template with a background or a pattern gets 1.0 with blur and 0.65 without. One that has
    // neither gets 0 in both cases, since there is nothing for the glass to draw.
    void glassIntensity_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("blur");
        QTest::addColumn<double>("intensity");
        QTest::newRow("candy glass, blur") << UiTemplate::CandyGlass << true << 1.0;
        QTest::newRow("candy glass, no blur") << UiTemplate::CandyGlass << false << 0.65;
        QTest::newRow("pattern only (pixel)") << UiTemplate::PixelArcade << true << 1.0;
        QTest::newRow("background only (washi)") << UiTemplate::WashiWatercolor << false << 0.65;
        QTest::newRow("neither: minimal covers, blur") << UiTemplate::MinimalCovers << true << 0.0;
        QTest::newRow("neither: minimal covers, no blur") << UiTemplate::MinimalCovers << false << 0.0;
    }
    void glassIntensity()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, blur);
        QFETCH(double, intensity);
        QCOMPARE(TavimoApp::glassIntensity(AppTheme::light(false, std::nullopt, look), blur), intensity);
        // The plain theme gives 0 with blur or without, so a tree outside the app's theme gets no
        // glass.
        QCOMPARE(TavimoApp::glassIntensity(ThemeScope::plainTheme(), blur), 0.0);
    }

    // The rows come from the template list itself, so a template added there is tested in both
    // modes with no edit here.
    void everyTemplateInBothModes_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<ThemeMode>("mode");
        for (const UiTemplateTheme &t : UiTemplateTheme::all()) {
            QTest::newRow(qPrintable(t.id + u" light"_qs)) << t.look << ThemeMode::Light;
            QTest::newRow(qPrintable(t.id + u" dark"_qs)) << t.look << ThemeMode::Dark;
        }
    }
    void everyTemplateInBothModes()
    {
        QFETCH(UiTemplate, look);
        QFETCH(ThemeMode, mode);
        RootFixture f;
        await(f.state.appearanceSettings().setUiTemplate(look));
        await(f.state.appearanceSettings().setThemeMode(mode));
        // Read after both settings have been awaited. It is the theme found at the navigator, so
        // this also checks that the change reached the pages and not just the state.
        const AppTheme &theme = ThemeScope::of(f.app.navigator());
        QVERIFY(theme.style);
        QCOMPARE(theme.style->templ, look);
        QCOMPARE(theme.isDark(), mode == ThemeMode::Dark);
        const UiTemplateTheme &design = UiTemplateTheme::of(look);
        // The glass layer is to be visible when the template's intensity is above zero and it has
        // a background or a pattern to show; an intensity alone is not enough.
        const bool glassShown = design.backgroundIntensity > 0 &&
                                (design.backgroundKind != AppBackgroundKind::None ||
                                 design.patternKind != AppPatternKind::None);
        QCOMPARE(f.app.glassBackground()->isVisible(), glassShown);
        QCOMPARE(f.app.palette().color(QPalette::Window), theme.scheme.surface);
    }

    // The fade is seen from outside by counting the app's direct child widgets: one more while the
    // old look lies on top, and the old count again once it is gone.
    void themeChangeFadesOver200ms()
    {
        RootFixture f;
        await(f.state.appearanceSettings().setThemeMode(ThemeMode::Light));
        QTest::qWait(50); // past the first frame
        const auto layers = [&] { return f.app.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(); };
        const auto before = layers();
        await(f.state.appearanceSettings().setThemeMode(ThemeMode::Dark));
        QCOMPARE(layers(), before + 1); // the old look, fading out
        QVERIFY(f.app.isCrossFading());
        // Measures how long the wait really took. For a fade of 200 ms the wait asks for 100, and
        // the half-way check is made if less than 150 have passed.
        QElapsedTimer waited;
        waited.start();
        QTest::qWait(TavimoApp::themeAnimationMs / 2);
        // Half-way the old look is still there, unless a loaded machine let the whole fade pass.
        if (waited.elapsed() < TavimoApp::themeAnimationMs * 3 / 4)
            QCOMPARE(layers(), before + 1);
        // The fade's timer runs late on a loaded machine: its end is awaited, not raced.
        QTRY_COMPARE_WITH_TIMEOUT(layers(), before, 10000);
        QVERIFY(!f.app.isCrossFading());
        QVERIFY(ThemeScope::of(f.app.navigator()).isDark());
    }

    // The navigator belongs to a key made from the active server's id, or "none". A change of that
    // key replaces the navigator with its whole stack; other state changes leave it in place.
    void activeServerRebuildsTheNavigator()
    {
        RootFixture f;
        QCOMPARE(f.app.navigationKey(), u"nav:none"_qs);
        // A QPointer turns null when the old navigator is deleted, which happens some time after
        // the new one has taken its place.
        QPointer<Navigator> first = f.app.navigator();
        QCOMPARE(rootNavigatorKey().current, first);
        // Kept to the end of the test: the task has to finish even though the navigator its page
        // was opened on is thrown away.
        auto pushed = first->open(new QWidget);
        QCOMPARE(first->depth(), 2);

        await(f.state.appearanceSettings().setUiScaleFactor(1.1)); // any other change keeps the stack
        QCOMPARE(f.app.navigator(), first);

        f.state.setActiveServerInfo(server(u"a"_qs, MediaServerType::Emby));
        QCOMPARE(f.app.navigationKey(), u"nav:a"_qs);
        QVERIFY(f.app.navigator() != first);
        // The new navigator starts with its home alone; the page opened on the old one is not
        // carried over.
        QCOMPARE(f.app.navigator()->depth(), 1);
        QVERIFY(qobject_cast<DesktopShell *>(f.app.navigator()->home()));
        QCOMPARE(rootNavigatorKey().current.data(), f.app.navigator());
        // The deletion needs the event loop, so it is polled for. The push is awaited after it,
        // when the page is known to be gone with its navigator.
        QTRY_VERIFY(first.isNull());
        QVERIFY(!await(std::move(pushed)).isValid()); // the dropped page's push completes empty

        f.state.setActiveServerInfo(std::nullopt);
        QCOMPARE(f.app.navigationKey(), u"nav:none"_qs);
    }

    void startsOnASavedServersWorkspace()
    {
        // The workspace's first library load changes the state while the root is building it.
        StateFixture f;
        // Set before the app is made, so its constructor has to start on the server's workspace
        // instead of switching to it later.
        f.state.setActiveServerInfo(server(u"a"_qs, MediaServerType::Emby, u"http://127.0.0.1:9"_qs));
        TavimoApp app(f.state, StateFixture::config());
        QCOMPARE(app.navigationKey(), u"nav:a"_qs);
        QVERIFY(qobject_cast<DesktopShell *>(app.navigator()->home()));
        // A second navigator here would mean that the state change during construction had started
        // another build inside the first.
        QCOMPARE(app.findChildren<Navigator *>().size(), 1);
    }

    // A click on a saved server in the shown window: the retired navigator's shell builds no
    // home of its own, so the server is asked for continue watching once.
    void enteringASavedServerBuildsOneHome()
    {
        // Declared before the state and the app, so it is destroyed after them and can answer for
        // as long as they may still ask.
        test::DemoMediaServer demo(test::DemoMediaServerOptions{.makeClips = false});
        StateFixture f;
        ServerProfile profile;
        profile.id = u"demo"_qs;
        profile.name = demo.serverName();
        profile.baseUrl = demo.baseUrl().toString();
        profile.token = demo.issueToken();
        profile.userId = demo.userId();
        // The server is saved but none is made active, so the app opens on the server page and the
        // click below is what enters it.
        await(f.state.replaceServers({profile}, std::nullopt));
        TavimoApp app(f.state, StateFixture::config());
        app.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Turns null when the page is deleted, which tells the test below that the old navigator
        // is gone.
        QPointer<ServerPage> page = app.findChild<ServerPage *>();
        QVERIFY(page);
        QTRY_VERIFY(page->tileFor(profile.id) && page->tileFor(profile.id)->isVisible());
        // Requests made up to now, while the server page was loading, must not be counted with
        // those the click causes.
        demo.clearRequests();
        QTest::mouseClick(page->tileFor(profile.id), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 20000);
        // Items requests serve several lists, so those filtered for resumable entries are picked
        // out; each match adds 1 to the count.
        const auto resumable = [&] {
            int n = 0;
            for (const test::DemoMediaServer::Request &r : demo.requestsTo(u"/Users/*/Items"_qs))
                n += r.queryValue(u"Filters"_qs).contains(u"IsResumable"_qs);
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(resumable() > 0 && !demo.requestsTo(u"/Shows/NextUp"_qs).isEmpty(), 20000);
        // The wait above ends with the first request of each kind. A second home would ask a
        // little later, so it gets half a second to show itself before the counts are compared
        // with exactly 1.
        QTest::qWait(500);
        QCOMPARE(app.findChildren<DesktopWorkspace *>().size(), 1);
        QCOMPARE(resumable(), 1);
        QCOMPARE(demo.requestsTo(u"/Shows/NextUp"_qs).size(), 1);
    }

    // The theme sheet opened from the server page takes the brightness picked in it at once: its
    // fill, and the dynamic-colour row stays readable on it.
    void themeSheetFollowsTheBrightnessPickedInIt_data()
    {
        // Both directions are run, as a sheet that kept its first colours would fail in either.
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<ThemeMode>("to");
        QTest::newRow("light to dark") << ThemeMode::Light << ThemeMode::Dark;
        QTest::newRow("dark to light") << ThemeMode::Dark << ThemeMode::Light;
    }
    void themeSheetFollowsTheBrightnessPickedInIt()
    {
        QFETCH(ThemeMode, from);
        QFETCH(ThemeMode, to);
        RootFixture f;
        await(f.state.appearanceSettings().setThemeMode(from));
        QPointer<ServerPage> page = f.app.findChild<ServerPage *>();
        QVERIFY(page);
        // The starting brightness must have reached the page before the sheet opens; otherwise the
        // sheet could pass by picking up the first change late.
        QTRY_COMPARE(ThemeScope::of(page).isDark(), from == ThemeMode::Dark);
        QTest::mouseClick(page->themeButton(), Qt::LeftButton);
        QPointer<ThemeSheet> sheet;
        // The lookup is part of the condition, so it is repeated on each try until the sheet
        // exists and is visible.
        QTRY_VERIFY((sheet = f.app.findChild<ThemeSheet *>()) && sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        QTest::mouseClick(to == ThemeMode::Dark ? sheet->darkSegment() : sheet->lightSegment(), Qt::LeftButton);
        QTRY_COMPARE(f.state.settings().themeMode, to);
        QTRY_COMPARE(ThemeScope::of(page).isDark(), to == ThemeMode::Dark);
        // Picking a brightness must restyle the sheet in place, not close it; the checks below
        // need the same sheet.
        QVERIFY(sheet && sheet->isVisible());
        const ColorScheme &scheme = ThemeScope::of(page).scheme;
        // The same fallback for schemes without the container colour: the plain surface.
        const QColor fill = scheme.surfaceContainerLow.isValid() ? scheme.surfaceContainerLow : scheme.surface;
        // One pixel near the top edge, 80 to the left of the middle. It has to fall on bare fill,
        // so a change of the sheet's header may mean moving it.
        const auto sheetFill = [&] { return sheet->grab().toImage().pixelColor(sheet->width() / 2 - 80, 6); };
        // Equal colours have a contrast ratio of 1.0, so below 1.1 means the same fill with a
        // little room for rendering. It is retried because the repaint may come after the setting.
        QTRY_VERIFY2(test::contrastRatio(sheetFill().rgb(), fill.rgb()) < 1.1,
                     qPrintable(sheetFill().name() + u" / "_qs + fill.name()));

        // The row's label, measured on the sheet as the user sees it.
        QCheckBox *dynamic = sheet->dynamicColorSwitch();
        const QPoint at = dynamic->mapTo(sheet, QPoint(0, 0));
        // The label begins after the switch's track and a gap of 12. Leaving the track out keeps
        // its colours from being measured as ink.
        const int textLeft = Switch::trackWidth + 12;
        const QRect label(at.x() + textLeft, at.y(), dynamic->sizeHint().width() - textLeft, dynamic->height());
        const double contrast = test::inkContrast(sheet->grab().toImage(), label);
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        sheet->reject();
    }

    // A change the disk does not take is shown over the page the user is on, its cause worded in
    // the interface's language; once the disk takes writes again it is written on its own and
    // the error goes.
    void unsavedChangeIsShownWhereTheUserIs_data()
    {
        // The word in this column selects how writing is made to fail in the test and, later, the
        // matching way to let it work again.
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("disk full") << u"full"_qs << u"zhCn"_qs << u"设置未能保存：磁盘空间已满"_qs;
        QTest::newRow("read-only profile") << u"read-only"_qs << u"zhCn"_qs << u"设置未能保存：磁盘为只读，无法写入"_qs;
        QTest::newRow("disk full, English") << u"full"_qs << u"enUs"_qs << u"The setting could not be saved: the disk is full"_qs;
        // The folder belongs to the administrator, who once ran the app; the key stays in the log.
        QTest::newRow("another user's folder")
            << u"another user's"_qs << u"zhCn"_qs << u"设置未能保存：没有写入权限（文件夹可能属于其他用户）"_qs;
    }
    // The app is brought to the settings page on a working disk, then writing is blocked and one
    // switch is clicked. The message, the state's error and the log are checked, after which
    // writing is allowed again and the file itself is read.
    void unsavedChangeIsShownWhereTheUserIs()
    {
        QFETCH(QString, disk);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        test::TempAppDirs dirs;
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        // Mounting needs the administrator: the app then runs as an ordinary user in a folder
        // the administrator made, which it may read but not write.
        const QString folder = fs.path() + u"/profile";
        QVERIFY(QDir().mkpath(folder));
        // The owner may write; everyone else may read and enter the folder. That is what makes the
        // switch of user below enough to block the write.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // A failed QVERIFY returns from the test at once, perhaps while it runs as the ordinary
        // user. The guard takes the administrator's rights back on every way out, after the app
        // and the store are destroyed and before the file system is.
        const auto asAdministrator = qScopeGuard([] { QVERIFY(seteuid(0) == 0); });
        const QString path = folder + u"/settings.json";
        SettingsStore store(path);
        InMemorySecretStore secrets;
        AppState state(store, secrets);
        await(state.loadFromStorage());
        store.setBool(u"autoSkipIntro_v1"_qs, false);
        await(state.appearanceSettings().setDesktopUiLanguage(language));
        // Puts the starting settings on disk while writing still works, so the one change made
        // later is what fails.
        QVERIFY(store.flush());
        TavimoApp app(state, StateFixture::config());
        app.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *cinematic = app.navigator()->home()->findChild<DesktopCinematicShell *>();
        QVERIFY(cinematic);
        QTest::mouseClick(cinematic->tabButton(2), Qt::LeftButton);
        SettingsPage *page = nullptr;
        QTRY_VERIFY((page = app.findChild<SettingsPage *>()) && page->isVisible());
        // The row is found by its Chinese name in the English case too; the interface language
        // does not alter the lookup key.
        SettingsRow *row = page->row(u"预加载"_qs);
        QVERIFY(row);
        page->scaffold()->scrollArea()->ensureWidgetVisible(row, 0, 0);
        // Writing is blocked only now, with the page open and the row in view, so opening them
        // cannot cause the failure that is tested.
        if (disk == u"another user's")
            QVERIFY(seteuid(65534) == 0);
        else
            QVERIFY(disk == u"read-only" ? fs.setReadOnly(true) : fs.fill());

        QTest::mouseClick(row->findChild<QCheckBox *>(u"switch"_qs), Qt::LeftButton);
        // The new value holds in memory at once, although it cannot be written yet.
        QVERIFY(state.settings().preloadEnabled);
        QLabel *snack = nullptr;
        QTRY_VERIFY((snack = app.findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName))));
        QCOMPARE(snack->text(), expected);
        QVERIFY(snack->isVisible());
        // The state keeps the same text the snack bar shows; it is this copy that the recovery
        // below waits to see emptied.
        QCOMPARE(state.error(), expected);

        const QList<AppDiagnosticsLogEntry> log = AppDiagnosticsLogger::instance().snapshot();
        // The log names the storage key, which the message to the user leaves out. Other entries
        // may stand around it, so one match is enough.
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const AppDiagnosticsLogEntry &e) {
            return e.message == u"Settings write failed" && e.toTextLine().contains(u"preloadEnabled_v1");
        }));
        // Undoes the block that was set for this row. Nothing is clicked afterwards: the pending
        // write has to be tried again without the user.
        if (disk == u"another user's")
            QVERIFY(seteuid(0) == 0);
        else if (disk == u"read-only")
            QVERIFY(fs.setReadOnly(false));
        else
            fs.makeRoom();
        QTRY_VERIFY_WITH_TIMEOUT(state.error().isEmpty(), 30000);
        // Reads the file and not the store, whose value in memory was already true before the
        // write succeeded.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(u"preloadEnabled_v1"), QJsonValue(true));
    }

    // A backup's theme reaches the screen with the import: by the time "导入成功" shows, the page
    // the user is on and the window around it are in the imported theme.
    void importedThemeShowsWithTheImport()
    {
        // The backup is exported while the theme is dark, then the theme goes back to light, so
        // the import has a visible change to bring about.
        RootFixture f;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"dark.json"_qs);
        await(f.state.appearanceSettings().setThemeMode(ThemeMode::Dark));
        {
            // The inner scope closes the file, so its content is fully written before the import
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(f.state.backup().exportBackupJson().toUtf8());
        }
        await(f.state.appearanceSettings().setThemeMode(ThemeMode::Light));
        auto *cinematic = f.app.navigator()->home()->findChild<DesktopCinematicShell *>();
        QVERIFY(cinematic);
        QTest::mouseClick(cinematic->tabButton(2), Qt::LeftButton);
        SettingsPage *page = nullptr;
        QTRY_VERIFY((page = f.app.findChild<SettingsPage *>()) && page->isVisible());
        QVERIFY(!ThemeScope::of(page).isDark());
        // What the screen shows, the cross-fade's snapshot over it included, as one mean colour.
        const auto screenLightness = [&] {
            // Shrinking the picture to one pixel averages it. Lightness runs from 0 to 255, so 128
            // parts a light screen from a dark one.
            return f.app.grab().toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0)
                .lightness();
        };
        // Confirms the light start; without it a window that was dark all along would pass the
        // check at the end.
        QVERIFY2(screenLightness() > 128, qPrintable(QString::number(screenLightness())));
        SettingsRow *row = page->row(u"导入备份"_qs);
        QVERIFY(row);
        page->scaffold()->scrollArea()->ensureWidgetVisible(row, 0, 0);

        QTest::mouseClick(row, Qt::LeftButton);
        // The import asks its questions in a fixed order, and each answer opens the next one, so
        // these four lines cannot be swapped.
        QVERIFY(test::answerDialog(u"导入备份"_qs, u"继续"_qs));
        QVERIFY(test::answerDialog(u"选择导入方式"_qs, u"从文件导入"_qs));
        QVERIFY(test::answerFileDialog(u"选择备份文件"_qs, path));
        QVERIFY(test::answerDialog(u"旧版备份"_qs, u"继续导入"_qs));
        // Looked at as soon as the message is there, before anything else runs.
        bool pageDark = false, windowDark = false, shellDark = false;
        // The themes are read in the same pass that first sees the message and are judged after
        // the loop. Reading them later would let an update that arrives after the message pass as
        // one that came with it.
        QVERIFY(QTest::qWaitFor([&] {
            auto *snack = f.app.findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName));
            if (!snack || snack->text() != u"导入成功")
                return false;
            pageDark = ThemeScope::of(page).isDark();
            windowDark = f.app.palette().color(QPalette::Window).lightness() < 128;
            shellDark = ThemeScope::of(cinematic).isDark();
            return true;
        }, 60000));
        QCOMPARE(f.state.settings().themeMode, ThemeMode::Dark);
        QVERIFY(pageDark);
        QVERIFY(windowDark);
        QVERIFY(shellDark);
        // On the screen once the theme's cross-fade is over, with no later change to carry it.
        QSignalSpy later(&f.state, &AppState::changed);
        // The fade's overlay is found by its object name, and it has to be gone before the mean
        // colour shows the new theme alone.
        QTRY_VERIFY_WITH_TIMEOUT(!f.app.findChild<QWidget *>(u"themeCrossFade"_qs), 30000);
        QVERIFY2(screenLightness() < 128, qPrintable(QString::number(screenLightness())));
        QCOMPARE(later.count(), 0);
    }

    // Browsing on a full disk: the copies of the server's lists the home writes for itself
    // (libraries, home sections, continue watching) fail without a word however often the home
    // comes back, and the log notes the first failure only; a setting the user changes
    // meanwhile is still reported.
    void cacheWritesOnAFullDiskStayQuiet()
    {
        // Fills the disk once the home has been loaded and stored, then leaves and re-enters the
        // home three times and refreshes it. Silence is checked in the signal, the state's error
        // and the window, and a changed setting at the end shows that reports still work.
        test::DemoMediaServer demo(test::DemoMediaServerOptions{.makeClips = false});
        test::TempAppDirs dirs;
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        SettingsStore store(fs.path() + u"/settings.json");
        InMemorySecretStore secrets;
        AppState state(store, secrets);
        await(state.loadFromStorage());
        // Here the server is made active at once, so the app starts in its workspace without the
        // server page.
        await(state.replaceServers({test::demoServerProfile(demo)}, demo.serverId()));
        TavimoApp app(state, StateFixture::config());
        app.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        DesktopWorkspace *workspace = nullptr;
        QTRY_VERIFY((workspace = app.findChild<DesktopWorkspace *>()));
        // Gives null while another section is showing, so it also tells which section is up. It is
        // asked anew each time because the view may be a different object after a switch.
        const auto home = [&] { return qobject_cast<DesktopLibraryPage *>(workspace->sections()->view()); };
        // Waits for the stored copy as well as for the load, so the first write of the home is
        // over before the disk is filled.
        QTRY_VERIFY_WITH_TIMEOUT(home() && !home()->controller()->loading()
                                     && store.contains(ServerContent::homeCacheKey(demo.serverId())),
                                 20000);
        QVERIFY(store.flush());

        QVERIFY(fs.fill());
        QSignalSpy snacks(&state, &AppState::settingsNotSaved);
        // The log is shared by the whole run and may hold failures from earlier tests; entries
        // before this point are skipped when counting.
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        for (int visit = 0; visit < 3; ++visit) {
            QTest::mouseClick(workspace->topBar()->button(DesktopGlyph::search), Qt::LeftButton);
            // Ends the section change at once, so the next click does not land in the middle of
            // it.
            workspace->sections()->finishSwitch();
            QTRY_VERIFY(qobject_cast<DesktopSearchPage *>(workspace->sections()->view()));
            QTest::mouseClick(workspace->topBar()->button(DesktopGlyph::back), Qt::LeftButton);
            workspace->sections()->finishSwitch();
            QTRY_VERIFY_WITH_TIMEOUT(home() && home()->isVisible() && !home()->controller()->loading(), 20000);
            // Joins the list's reload the home started, which rewrites its copy.
            await(state.content().loadContinueWatching(true, false));
            // Shows that there really was something to write and that it failed. Without this, the
            // silence could just mean that no write was tried.
            QVERIFY(!store.flush());
        }
        QTest::mouseClick(workspace->topBar()->button(DesktopGlyph::refresh), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!home()->controller()->loading(), 20000);
        await(state.content().loadContinueWatching(true, false));
        QVERIFY(!store.flush());
        // No report in any of the three places after three visits and a refresh: no signal, no
        // error in the state, no snack bar.
        QCOMPARE(snacks.count(), 0);
        QVERIFY(state.error().isEmpty());
        QVERIFY(!app.findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName)));
        QStringList failures;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(logStart))
            if (e.message == u"Settings write failed")
                failures.append(e.data.value(u"key"_qs));
        // One entry for all the failed writes above, so repeated failures do not fill the log.
        QCOMPARE(failures.size(), 1);
        // The key logged must belong to the server's copies and not to a setting of the user.
        QVERIFY2(failures.first().startsWith(u"server"), qPrintable(failures.first()));

        // The setter may throw because the disk is full. Either outcome is accepted here, as the
        // report is checked through the signal below.
        try {
            await(state.playbackSettings().setPreferredAudioLang(u"jpn"_qs));
        } catch (const std::exception &) {
        }
        QVERIFY(!store.flush());
        // Still the spy from before the visits, so 1 means that this setting was reported and
        // nothing earlier was.
        QCOMPARE(snacks.count(), 1);
        fs.makeRoom();
        QTRY_VERIFY_WITH_TIMEOUT(state.error().isEmpty(), 30000);
    }

    // Goes from the direct call to real key presses, which travel from the focused widget up to
    // the root's binding. After each step the depth shows whether a page was popped; the home
    // counts as 1.
    void backPopsButNeverTheLastRoute()
    {
        RootFixture f;
        Navigator *nav = f.app.navigator();
        // Back counts as handled even with just the home left, so the call returns true while the
        // depth stays at 1.
        QVERIFY(AppBackIntent::invoke(&f.app)); // the root's own binding
        QCOMPARE(nav->depth(), 1);

        auto *page = new QWidget;
        page->setFocusPolicy(Qt::StrongFocus);
        auto result = nav->open(page);
        // The key press relies on focus, which arrives after the page is shown, so it is waited
        // for.
        QTRY_COMPARE(QApplication::focusWidget(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(nav->depth(), 1);
        // A page closed by back answers its opener with an empty value.
        QVERIFY(!await(std::move(result)).isValid());

        // After the pop there may be no focused widget; the root itself then takes the key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.app, Qt::Key_Escape);
        QCOMPARE(nav->depth(), 1);

        // Escape with a modifier is not back.
        auto *second = new QWidget;
        second->setFocusPolicy(Qt::StrongFocus);
        auto pending = nav->open(second);
        QTRY_COMPARE(QApplication::focusWidget(), second);
        QTest::keyClick(second, Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(nav->depth(), 2);

        // A page's own binding wins over the root's pop.
        int handled = 0;
        // With this binding Escape runs the page's handler alone: the count goes to 1 and the
        // depth stays at 2, so the root has not popped as well.
        AppBackIntent::bind(second, [&] { ++handled; });
        QTest::keyClick(second, Qt::Key_Escape);
        QCOMPARE(handled, 1);
        QCOMPARE(nav->depth(), 2);
    }

    // The same back call is made twice on the same page. The first is refused and leaves the depth
    // at 2; the second is allowed and brings it to 1.
    void routeMayRefuseBack()
    {
        RootFixture f;
        auto *page = new GuardedPage;
        auto pending = f.app.navigator()->open(page);
        AppBackIntent::invoke(page);
        QCOMPARE(f.app.navigator()->depth(), 2);
        page->allow = true;
        AppBackIntent::invoke(page);
        QCOMPARE(f.app.navigator()->depth(), 1);
    }

    // The expected numbers are pops for a press of back alone, and then for a press of forward
    // with back still held.
    void mouseSideButtons_data()
    {
        QTest::addColumn<DesktopMouseSideButtonAction>("backAction");
        QTest::addColumn<DesktopMouseSideButtonAction>("forwardAction");
        QTest::addColumn<int>("backPressPops");
        QTest::addColumn<int>("bothPressPops");
        using A = DesktopMouseSideButtonAction;
        // The second press is made by the forward button, which is bound to nothing, and still
        // pops once: the buttons held count, not just the one that went down.
        QTest::newRow("defaults") << A::AppBack << A::None << 1 << 1;
        // The depth goes from 5 to 4 with back alone and then to 2, as both held buttons ask for a
        // pop.
        QTest::newRow("both bound: twice in one press") << A::AppBack << A::AppBack << 1 << 2;
        // Seek actions pop nothing at the root, so the depth stays at 5 throughout.
        QTest::newRow("seek bindings belong to the player") << A::SeekBackward << A::SeekForward << 0 << 0;
    }
    void mouseSideButtons()
    {
        QFETCH(DesktopMouseSideButtonAction, backAction);
        QFETCH(DesktopMouseSideButtonAction, forwardAction);
        QFETCH(int, backPressPops);
        QFETCH(int, bothPressPops);
        RootFixture f;
        await(f.state.interactionSettings().setDesktopMouseBackButtonAction(backAction));
        await(f.state.interactionSettings().setDesktopMouseForwardButtonAction(forwardAction));
        Navigator *nav = f.app.navigator();
        // Holds the four open calls until the test ends; their results are not looked at.
        std::vector<QCoro::Task<QVariant>> pending;
        // With the home this makes a depth of 5. The largest case pops three, which leaves 2, so
        // the rule that the home stays cannot hide a missing pop.
        for (int i = 0; i < 4; ++i)
            pending.push_back(nav->open(new QWidget));
        QWidget *target = nav->top();

        pressSideButtons(target, Qt::BackButton, Qt::BackButton);
        QCOMPARE(nav->depth(), 5 - backPressPops);
        const int depth = nav->depth();
        // The top page is asked for again, since the first press may have popped the widget it was
        // sent to.
        pressSideButtons(nav->top(), Qt::BackButton | Qt::ForwardButton, Qt::ForwardButton);
        QCOMPARE(nav->depth(), depth - bothPressPops);
    }

    void openPutsThePageInTheRouteAsked_data()
    {
        // The style is passed as a number so that -1, which is no style, can stand for a plain
        // page.
        QTest::addColumn<int>("style"); // -1: the page stands as it is
        QTest::newRow("plain") << -1;
        QTest::newRow("desktop push") << int(DesktopPageTransitionStyle::push);
        QTest::newRow("desktop stack") << int(DesktopPageTransitionStyle::stack);
    }

    // The page stands on the navigator as it is or in a desktop route of the style, finds the
    // route it stands in either way, and its pop answers the opener.
    void openPutsThePageInTheRouteAsked()
    {
        QFETCH(int, style);
        RootFixture f;
        Navigator *nav = f.app.navigator();
        auto *page = new QWidget;
        const PageRoute route =
            style < 0 ? PageRoute::plain() : PageRoute::desktopPage(DesktopPageTransitionStyle(style));
        auto opened = nav->open(page, route);
        QWidget *top = nav->top();
        // The route found from the page must be the widget on top of the stack: the page itself
        // when plain, or the desktop route around it.
        QCOMPARE(enclosingRoute(page), top);
        QCOMPARE(enclosingRoute(nav->home()), nav->home());
        auto *desktop = qobject_cast<DesktopPageRoute *>(top);
        // A desktop route must exist exactly when a style was asked for, so a plain page that got
        // wrapped fails as well.
        QCOMPARE(desktop != nullptr, style >= 0);
        if (desktop) {
            QCOMPARE(desktop->page(), page);
            QCOMPARE(int(desktop->style()), style);
        } else {
            QCOMPARE(top, page);
        }
        // The value given to the pop has to come out of the opener's task, wrapped in a route or
        // not.
        QVERIFY(nav->maybePop(u"done"_qs));
        QCOMPARE(await(std::move(opened)), QVariant(u"done"_qs));
    }

    // Covers one page opened and popped over the home, heard by a subscriber on each of the two
    // routes.
    void routeObserverHearsTheRootNavigator()
    {
        RootFixture f;
        Navigator *nav = f.app.navigator();
        RecordingSubscriber home, page;
        // Subscribing itself reports a push, though the home has long been there; that is why both
        // lists below begin with one.
        AppRouteObserver::instance().subscribe(&home, nav->home());
        auto *route = new QWidget;
        auto pending = nav->open(route);
        AppRouteObserver::instance().subscribe(&page, route);
        nav->maybePop();
        // The home sees itself covered and uncovered, while the page sees its own arrival and
        // removal; neither hears the other's calls.
        QCOMPARE(home.calls, (QStringList{u"push"_qs, u"pushNext"_qs, u"popNext"_qs}));
        QCOMPARE(page.calls, (QStringList{u"push"_qs, u"pop"_qs}));
        // Both subscribers are local objects, so they are taken off the observer, which lasts for
        // the whole run, before they go out of scope.
        AppRouteObserver::instance().unsubscribe(&home);
        AppRouteObserver::instance().unsubscribe(&page);
        auto again = nav->open(new QWidget);
        nav->maybePop();
        // Another page opened and popped adds nothing to the three calls already there.
        QCOMPARE(home.calls.size(), 3);
    }

    // The backup import's questions are sized for their wrapped warning, whatever the window:
    // every label stands whole inside its dialog, as tall as its text needs at its width.
    void backupImportQuestionsShowTheirWholeWarning_data()
    {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("default window") << false;
        QTest::newRow("smallest window") << true;
    }
    // Walks through the import's questions up to the last warning and measures the labels of the
    // first and the last. The import is cancelled at the end, so nothing is taken over.
    void backupImportQuestionsShowTheirWholeWarning()
    {
        QFETCH(bool, smallest);
        RootFixture f;
        auto *cinematic = f.app.navigator()->home()->findChild<DesktopCinematicShell *>();
        QVERIFY(cinematic);
        QTest::mouseClick(cinematic->tabButton(2), Qt::LeftButton);
        SettingsPage *page = nullptr;
        QTRY_VERIFY((page = f.app.findChild<SettingsPage *>()) && page->isVisible());
        if (smallest) {
            // As small as the window goes.
            f.app.resize(1, 1);
            // The window's own minimum stops the shrinking well before 1 by 1. A width below the
            // initial one shows that the resize has taken effect.
            QTRY_VERIFY(f.app.width() < TavimoApp::initialSize.width());
            // The page is looked up again after the resize and not taken from the earlier pointer.
            QTRY_VERIFY((page = f.app.findChild<SettingsPage *>()) && page->isVisible());
        }
        SettingsRow *row = page->row(u"导入备份"_qs);
        QVERIFY(row);
        page->scaffold()->scrollArea()->ensureWidgetVisible(row, 0, 0);
        QCoreApplication::processEvents();
        // Clicks near the row's top left corner, where the default would be its centre.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));

        // Returns an empty string if each visible label with text fits, and otherwise a sentence
        // with the measures. Comparing it with an empty string puts that sentence into the failure
        // message.
        const auto wholeText = [](const QString &title) -> QString {
            QDialog *dialog = test::waitForDialog(title);
            if (!dialog || !QTest::qWaitForWindowExposed(dialog))
                return title + u": not shown"_qs;
            QCoreApplication::processEvents();
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                // The label may sit in nested widgets, so its place is converted to the dialog's
                // coordinates before it is held against the dialog's rectangle.
                const QRect box(label->mapTo(dialog, QPoint(0, 0)), label->size());
                // A wrapped label needs more height the narrower it is, so it is asked for its
                // need at its present width; the size hint would be for another width. A label 40
                // high that needs 60 is reported as 40 of 60 px.
                const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                     : label->sizeHint().height();
                if (label->height() < needed || !dialog->rect().contains(box))
                    return title + u": \""_qs + label->text() + u"\" is "_qs + QString::number(label->height()) +
                           u" of "_qs + QString::number(needed) + u" px at "_qs + QString::number(label->width()) +
                           u" in a dialog of "_qs + QString::number(dialog->height());
            }
            return {};
        };
        QCOMPARE(wholeText(u"导入备份"_qs), QString());
        QVERIFY(test::clickDialogButton(test::shownDialog(u"导入备份"_qs), u"继续"_qs));
        QVERIFY(test::clickDialogButton(test::waitForDialog(u"选择导入方式"_qs), u"从文本导入"_qs));
        QDialog *paste = test::waitForDialog(u"从文本导入"_qs);
        QVERIFY(paste);
        // The text goes in by clipboard and Ctrl+V, as a user would paste it, and replaces
        // whatever the clipboard held.
        QGuiApplication::clipboard()->setText(u"{\"version\":1}"_qs);
        auto *field = paste->findChild<QPlainTextEdit *>(u"pastedBackup"_qs);
        // A text edit takes its mouse events on the viewport, so the click goes there to give it
        // the focus for the key press.
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(test::clickDialogButton(paste, u"导入"_qs));
        QCOMPARE(wholeText(u"旧版备份"_qs), QString());
        // The last question is turned down, which ends the import before it changes any setting.
        QVERIFY(test::clickDialogButton(test::shownDialog(u"旧版备份"_qs), u"取消"_qs));
    }

    void borderlessFullscreen()
    {
        // The pointer is shared by the whole program, so it is cleared first to be sure that the
        // next call meets no window.
        DesktopWindow::setMainWindow(nullptr);
        await(DesktopWindow::setBorderlessFullscreen(true)); // no window: nothing, no failure
        RootFixture f;
        DesktopWindow::setMainWindow(&f.app);
        await(DesktopWindow::setBorderlessFullscreen(true));
        QVERIFY(f.app.isFullScreen());
        await(DesktopWindow::setBorderlessFullscreen(false));
        QVERIFY(!f.app.isFullScreen());
        // Cleared while the window still exists, so the shared pointer does not outlast the
        // fixture and reach later tests.
        DesktopWindow::setMainWindow(nullptr);
    }

    // Both windows share one state and differ just in their configuration, so the title has to
    // come from the configuration.
    void titleFollowsTheEdition()
    {
        StateFixture f;
        TavimoApp partner(f.state, AppConfig::fromValues(u"brolt", u"", u""));
        QCOMPARE(partner.windowTitle(), u"Sorvane"_qs);
        TavimoApp main(f.state, StateFixture::config());
        QCOMPARE(main.windowTitle(), u"Tavimo"_qs);
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRootView)
#include "tst_root_view.moc"
