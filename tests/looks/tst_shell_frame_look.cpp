/*
 * Checks what ShellFrameLook::of makes of a theme and the blur setting. themeOf builds a light or
 * dark theme for one template, and the tests compare the fills, outlines, radii, inks and ornament
 * flags that come back. perTemplate holds what differs between templates, frameCornersAndTabs what
 * stays the same across them, and blurSetting what the second argument changes. Each test is
 * driven by its _data rows, so a new template mainly needs new rows.
 */
#include "ui/app_theme.h"
#include "ui/components/shell_frame_look.h"

#include <QTest>

using namespace tavimo;

// Lets QTest::addColumn and QFETCH carry the enum in a QVariant. The macro specialises a Qt
// template, so it has to stand outside the namespaces and use the fully qualified name.
Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace {

// The two other theme options stay fixed at false and nullopt, so differences between the themes
// come from the template and the brightness alone.
AppTheme themeOf(UiTemplate look, bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// -1 stands for no outline.
double outlineWidth(const BoxDecoration &d)
{
    return d.outline ? d.outline->width : -1;
}

// The first ornament found wins, in the order hud, pixel, tape, so a look that set two of them
// would report only the earlier one. A look with none gives a null string, which equals the
// QString() in the rows.
QString ornamentOf(const ShellFrameLook &look)
{
    if (look.hudFrame)
        return u"hud"_qs;
    if (look.pixelFrame)
        return u"pixel"_qs;
    if (look.tape)
        return u"tape"_qs;
    return QString();
}

} // namespace

class TestShellFrameLook : public QObject
{
    Q_OBJECT
private slots:
    void perTemplate_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("glassShowsThrough");
        QTest::addColumn<double>("panelOutline");
        QTest::addColumn<bool>("translucentBar");
        QTest::addColumn<double>("chipRadius");
        QTest::addColumn<double>("chipOutline");
        QTest::addColumn<QString>("ornament");

        using T = UiTemplate;
        QTest::newRow("candyGlass") << T::CandyGlass << true << 1.0 << true << 14.0 << 1.0
                                    << QString();
        QTest::newRow("stickerJournal") << T::StickerJournal << true << 1.0 << true << 14.0
                                        << 1.0 << u"tape"_qs;
        QTest::newRow("neonHud") << T::NeonHud << true << 1.6 << true << 10.0 << 1.2
                                 << u"hud"_qs;
        // The one row with an opaque page: false makes perTemplate compare the page fill with the
        // scheme's surface colour, and -1.0 demands a panel without an outline.
        QTest::newRow("minimalCovers") << T::MinimalCovers << false << -1.0 << false << 12.0
                                       << 1.0 << QString();
        QTest::newRow("washiWatercolor") << T::WashiWatercolor << true << 1.0 << true << 12.0
                                         << 1.0 << QString();
        QTest::newRow("pixelArcade") << T::PixelArcade << true << 2.2 << false << 8.0 << 1.8
                                     << u"pixel"_qs;
        QTest::newRow("mangaStoryboard") << T::MangaStoryboard << true << 1.0 << false << 10.0
                                         << 1.5 << QString();
        QTest::newRow("proTool") << T::ProTool << true << 1.0 << false << 10.0 << 1.0
                                 << QString();
    }

    // Both brightnesses of a template share their shapes; only colours and opacities differ.
    void perTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, glassShowsThrough);
        QFETCH(double, panelOutline);
        QFETCH(bool, translucentBar);
        QFETCH(double, chipRadius);
        QFETCH(double, chipOutline);
        QFETCH(QString, ornament);

        for (const bool dark : {false, true}) {
            const AppTheme theme = themeOf(look, dark);
            const ShellFrameLook l = ShellFrameLook::of(theme, true);
            // Only an alpha of exactly 0 counts as showing through; a page fill that is merely
            // translucent would read as false.
            QCOMPARE(l.pageFill.alpha() == 0, glassShowsThrough);
            if (!glassShowsThrough)
                QCOMPARE(l.pageFill, theme.scheme.surface);
            // qFuzzyCompare scales its tolerance with the operands, so it works for 1.6 or -1 but
            // not against 0. A row expecting a width of 0 would need a different check.
            QVERIFY(qFuzzyCompare(outlineWidth(l.panel), panelOutline));
            // The plain panels of these two templates take the frame's own hairline.
            if (look == UiTemplate::MangaStoryboard || look == UiTemplate::ProTool) {
                QColor hairline = dark ? QColor(Qt::white) : QColor(Qt::black);
                hairline.setAlphaF(dark ? 0.1f : 0.08f);
                // Both templates' rows expect a width of 1.0, so a missing outline has already
                // ended the test above and the dereference is valid here. Comparing rgba() works
                // at 8 bits per channel, whereas QColor's own equality also looks at the finer
                // stored values.
                QCOMPARE(l.panel.outline->color.rgba(), hairline.rgba());
            }
            QCOMPARE(l.bar.fill, theme.barFill);
            QCOMPARE(l.bar.fill.alpha() < 255, translucentBar);
            QCOMPARE(l.chip.radius, chipRadius);
            QVERIFY(qFuzzyCompare(outlineWidth(l.chip), chipOutline));
            QCOMPARE(ornamentOf(l), ornament);
        }
    }

    void frameCornersAndTabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("tabBorder");
        QTest::addColumn<double>("tabBorderAlpha");
        QTest::addColumn<QRgb>("ink");
        QTest::newRow("dark") << true << QRgb(0xFF60A5FA) << 0.65 << QRgb(0xFFB6BDC8);
        QTest::newRow("light") << false << QRgb(0xFF2563EB) << 0.45 << QRgb(0xFF4B5563);
    }

    // The frame's panel corners and tab colours are its own in every template: a blue selected
    // tab with white ink, grey ink on the others, a panel rounded at 30 and a tab bar at 28.
    void frameCornersAndTabs()
    {
        QFETCH(bool, dark);
        QFETCH(QRgb, tabBorder);
        QFETCH(double, tabBorderAlpha);
        QFETCH(QRgb, ink);
        // Walks the enum by number, which relies on the values running without gaps from 0 to
        // ProTool. A template added after ProTool would not be reached until this bound moves.
        for (int i = 0; i <= int(UiTemplate::ProTool); ++i) {
            const ShellFrameLook l = ShellFrameLook::of(themeOf(UiTemplate(i), dark), true);
            QCOMPARE(l.panel.radius, 30.0);
            QCOMPARE(l.bar.radius, 28.0);
            QCOMPARE(l.selectedTab.fill.rgba(), QRgb(0xFF3B82F6));
            QCOMPARE(l.selectedTab.radius, 18.0);
            // Must come before the outline is dereferenced; a failed QVERIFY returns from the
            // test.
            QVERIFY(l.selectedTab.outline);
            QCOMPARE(l.selectedTab.outline->width, 1.0);
            // rgb() reports the colour as opaque whatever its alpha, which is why the rows give
            // 0xFF in the top byte and hold the real opacity in a column of its own. That opacity
            // is checked next with a tolerance, as QColor stores it as a rounded integer.
            QCOMPARE(l.selectedTab.outline->color.rgb(), tabBorder);
            QVERIFY(qAbs(l.selectedTab.outline->color.alphaF() - tabBorderAlpha) < 0.01);
            QCOMPARE(l.selectedInk.rgba(), QRgb(0xFFFFFFFF));
            QCOMPARE(l.ink.rgba(), ink);
            QCOMPARE(l.selectedWeight, 600);
            QCOMPARE(l.weight, 500);
        }
    }

    void blurSetting_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("follows");
        QTest::newRow("candyGlass frosted") << UiTemplate::CandyGlass << true;
        QTest::newRow("washiWatercolor frosted") << UiTemplate::WashiWatercolor << true;
        QTest::newRow("neonHud box") << UiTemplate::NeonHud << false;
        QTest::newRow("minimalCovers card") << UiTemplate::MinimalCovers << false;
    }

    // Only frosted panels turn translucent with blur on; without it they are almost opaque.
    void blurSetting()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, follows);
        const AppTheme theme = themeOf(look, false);
        const BoxDecoration on = ShellFrameLook::of(theme, true).panel;
        const BoxDecoration off = ShellFrameLook::of(theme, false).panel;
        // Checks both directions: a frosted panel must change with the blur flag, and the others
        // must come out identical in the whole decoration, not just in the fill.
        QCOMPARE(on == off, !follows);
        if (follows) {
            QCOMPARE(off.fill.alphaF(), 1.0f);
            QVERIFY(on.fill.alphaF() < 0.8f);
        }
    }
};

QTEST_GUILESS_MAIN(TestShellFrameLook)
#include "tst_shell_frame_look.moc"
