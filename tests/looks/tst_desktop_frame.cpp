#include "../app/app_fixture.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "state/app_settings_keys.h"
#include "ui/app_theme.h"
#include "ui/theme_scope.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace tavimo;
using tavimo::test::await;

Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace {

// A loaded AppState whose blur setting is given before loading.
struct BlurState
{
    test::TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    std::unique_ptr<AppState> state;

    explicit BlurState(bool blur)
    {
        store.setBool(QString(settings_keys::enableBlurEffects), blur);
        state = std::make_unique<AppState>(store, secrets);
        await(state->loadFromStorage());
    }
};

AppTheme themeOf(UiTemplate look, bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// The shell under a theme scope, as the root view places it.
struct Frame
{
    QWidget host;
    ThemeScope *scope;
    DesktopCinematicShell *shell;

    // With a window size at build, the shell starts painting its frame for that size at once.
    Frame(AppState &state, const AppTheme &theme, QSize sizeAtBuild = {}) : scope(new ThemeScope(&host, theme))
    {
        if (sizeAtBuild.isValid())
            host.resize(sizeAtBuild);
        shell = new DesktopCinematicShell(state, desktopServerPageTabs(), 0, {}, new QWidget,
                                          desktopTabHostTitle.toString(), u"No active server"_qs,
                                          DesktopIcon::ServerRack, &host);
        host.resize(1000, 700);
        shell->resize(host.size());
    }

    // What the shell itself paints, over nothing.
    QImage render() const
    {
        QImage image(shell->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        shell->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

// Left of the panel, below the bar: only the page shows there.
constexpr QPoint pageMargin(6, 400);
// Inside the panel, away from its edge and ornaments.
constexpr QPoint panelInside(500, 400);

} // namespace

class TestDesktopFrame : public QObject
{
    Q_OBJECT
private slots:
    void page_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("glassShowsThrough");
        QTest::newRow("pixelArcade") << UiTemplate::PixelArcade << true;
        QTest::newRow("mangaStoryboard") << UiTemplate::MangaStoryboard << true;
        QTest::newRow("minimalCovers") << UiTemplate::MinimalCovers << false;
    }

    // The page leaves the glass background visible wherever the template has one.
    void page()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, glassShowsThrough);
        BlurState s(true);
        const AppTheme theme = themeOf(look, false);
        Frame frame(*s.state, theme);
        const QColor page = frame.render().pixelColor(pageMargin);
        if (glassShowsThrough)
            QCOMPARE(page.alpha(), 0);
        else
            QCOMPARE(page.rgba(), theme.scheme.surface.rgba());
    }

    // The cached frame is painted anew when the template or the brightness changes.
    void followsThemeChanges()
    {
        BlurState s(true);
        Frame frame(*s.state, themeOf(UiTemplate::MinimalCovers, false));
        QCOMPARE(frame.render().pixelColor(pageMargin).alpha(), 255);

        const AppTheme pixelDark = themeOf(UiTemplate::PixelArcade, true);
        frame.scope->setTheme(pixelDark);
        const QImage image = frame.render();
        QCOMPARE(image.pixelColor(pageMargin).alpha(), 0);
        QCOMPARE(image.pixelColor(panelInside).rgba(), pixelDark.scheme.surfaceContainerHigh.rgba());
        QCOMPARE(frame.shell->look().ink.rgba(), QRgb(0xFFB6BDC8));
    }

    // The panel's rounded corners clip the page in it: a corner of an opaque page stays unpainted.
    void panelCornersClipThePage()
    {
        BlurState s(true);
        test::TempAppDirs dirs;
        QWidget host;
        new ThemeScope(&host, themeOf(UiTemplate::MinimalCovers, false));
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette red = page->palette();
        red.setColor(QPalette::Window, Qt::red);
        page->setPalette(red);
        auto *shell = new DesktopCinematicShell(*s.state, desktopServerPageTabs(), 0, {}, page,
                                                desktopTabHostTitle.toString(), QString(), DesktopIcon::ServerRack, &host);
        host.resize(1000, 700);
        shell->resize(host.size());
        QImage image(shell->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        shell->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Panel from (20, 86): its very corner lies outside the radius-30 rounding, its middle inside.
        QVERIFY(image.pixelColor(21, 87) != QColor(Qt::red));
        QCOMPARE(image.pixelColor(500, 400), QColor(Qt::red));
    }

    // The panel's edge stays visible around an opaque page, with no arcs of it in the corners.
    void panelEdgeShowsAroundThePage_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        QTest::newRow("manga light") << UiTemplate::MangaStoryboard << false;
        QTest::newRow("manga dark") << UiTemplate::MangaStoryboard << true;
        QTest::newRow("pro dark") << UiTemplate::ProTool << true;
        QTest::newRow("pro light") << UiTemplate::ProTool << false;
    }
    void panelEdgeShowsAroundThePage()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        BlurState s(true);
        QWidget host;
        const AppTheme theme = themeOf(look, dark);
        new ThemeScope(&host, theme);
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette red = page->palette();
        red.setColor(QPalette::Window, Qt::red);
        page->setPalette(red);
        auto *shell = new DesktopCinematicShell(*s.state, desktopServerPageTabs(), 0, {}, page,
                                                desktopTabHostTitle.toString(), QString(), DesktopIcon::ServerRack, &host);
        host.resize(1000, 700);
        shell->resize(host.size());
        QImage image(shell->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        shell->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const BoxDecoration panel = shell->look().panel;
        QVERIFY(panel.outline);
        // The panel spans x 20 to 979 and y 86 to 679; its edge is its outermost pixel line.
        for (const QPoint edge : {QPoint(20, 400), QPoint(979, 400), QPoint(500, 86), QPoint(500, 679)}) {
            const QColor seen = image.pixelColor(edge);
            QVERIFY2(seen != QColor(Qt::red), qPrintable(u"%1,%2"_qs.arg(edge.x()).arg(edge.y())));
        }
        QCOMPARE(image.pixelColor(22, 400), QColor(Qt::red));
        QCOMPARE(image.pixelColor(500, 88), QColor(Qt::red));
    }

    void frameStartedAtBuildMatchesTheShownSize_data()
    {
        QTest::addColumn<QSize>("sizeAtBuild");
        QTest::newRow("the size it shows with") << QSize(1000, 700);
        QTest::newRow("a size it leaves before showing") << QSize(1280, 800);
    }

    // A frame started while the window is built is used only for the size it was painted for.
    void frameStartedAtBuildMatchesTheShownSize()
    {
        QFETCH(QSize, sizeAtBuild);
        BlurState s(true);
        const AppTheme theme = themeOf(UiTemplate::CandyGlass, false);
        const Frame early(*s.state, theme, sizeAtBuild);
        const Frame late(*s.state, theme);
        QCOMPARE(early.render(), late.render());
    }

    void frostedPanelFollowsBlurSetting_data()
    {
        QTest::addColumn<bool>("blur");
        QTest::newRow("blur on: translucent") << true;
        QTest::newRow("blur off: almost opaque") << false;
    }

    void frostedPanelFollowsBlurSetting()
    {
        QFETCH(bool, blur);
        BlurState s(blur);
        Frame frame(*s.state, themeOf(UiTemplate::CandyGlass, false));
        // Midway along the panel's gradient: 0.78 to 0.68 with blur, 1.0 to 0.96 without.
        const int alpha = frame.render().pixelColor(panelInside).alpha();
        if (blur)
            QVERIFY2(alpha < 200, qPrintable(QString::number(alpha)));
        else
            QVERIFY2(alpha > 240, qPrintable(QString::number(alpha)));
    }
};

QTEST_MAIN(TestDesktopFrame)
#include "tst_desktop_frame.moc"
