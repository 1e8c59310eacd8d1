#include "ui/app_theme.h"
#include "ui/components/shell_frame_look.h"

#include <QTest>

using namespace tavimo;

Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace {

AppTheme themeOf(UiTemplate look, bool dark)
{
    return dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
}

// -1 stands for no outline.
double outlineWidth(const BoxDecoration &d)
{
    return d.outline ? d.outline->width : -1;
}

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
        QTest::addColumn<double>("panelRadius");
        QTest::addColumn<double>("panelOutline");
        QTest::addColumn<bool>("translucentBar");
        QTest::addColumn<double>("tabRadius");
        QTest::addColumn<double>("tabOutline");
        QTest::addColumn<double>("chipRadius");
        QTest::addColumn<double>("chipOutline");
        QTest::addColumn<QString>("ornament");

        using T = UiTemplate;
        QTest::newRow("candyGlass") << T::CandyGlass << true << 22.0 << 1.0 << true << 14.0 << -1.0 << 14.0 << 1.0
                                    << QString();
        QTest::newRow("stickerJournal") << T::StickerJournal << true << 20.0 << 1.0 << true << 14.0 << 1.0 << 14.0
                                        << 1.0 << u"tape"_qs;
        QTest::newRow("neonHud") << T::NeonHud << true << 14.0 << 1.6 << true << 10.0 << 1.2 << 10.0 << 1.2
                                 << u"hud"_qs;
        QTest::newRow("minimalCovers") << T::MinimalCovers << false << 18.0 << -1.0 << false << 14.0 << -1.0 << 12.0
                                       << 1.0 << QString();
        QTest::newRow("washiWatercolor") << T::WashiWatercolor << true << 20.0 << 1.0 << true << 14.0 << -1.0 << 12.0
                                         << 1.0 << QString();
        QTest::newRow("pixelArcade") << T::PixelArcade << true << 10.0 << 2.2 << false << 8.0 << 1.8 << 8.0 << 1.8
                                     << u"pixel"_qs;
        QTest::newRow("mangaStoryboard") << T::MangaStoryboard << true << 16.0 << 2.0 << false << 10.0 << 1.6 << 10.0
                                         << 1.5 << QString();
        QTest::newRow("proTool") << T::ProTool << true << 14.0 << 1.0 << false << 14.0 << -1.0 << 10.0 << 1.0
                                 << QString();
    }

    // Both brightnesses of a template share their shapes; only colours and opacities differ.
    void perTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, glassShowsThrough);
        QFETCH(double, panelRadius);
        QFETCH(double, panelOutline);
        QFETCH(bool, translucentBar);
        QFETCH(double, tabRadius);
        QFETCH(double, tabOutline);
        QFETCH(double, chipRadius);
        QFETCH(double, chipOutline);
        QFETCH(QString, ornament);

        for (const bool dark : {false, true}) {
            const AppTheme theme = themeOf(look, dark);
            const ShellFrameLook l = ShellFrameLook::of(theme, true);
            QCOMPARE(l.pageFill.alpha() == 0, glassShowsThrough);
            if (!glassShowsThrough)
                QCOMPARE(l.pageFill, theme.scheme.surface);
            QCOMPARE(l.panel.radius, panelRadius);
            QCOMPARE(l.bar.radius, panelRadius);
            QVERIFY(qFuzzyCompare(outlineWidth(l.panel), panelOutline));
            QCOMPARE(l.bar.fill, theme.barFill);
            QCOMPARE(l.bar.fill.alpha() < 255, translucentBar);
            QCOMPARE(l.selectedTab.fill, theme.indicatorColor);
            QCOMPARE(l.selectedTab.radius, tabRadius);
            QVERIFY(qFuzzyCompare(outlineWidth(l.selectedTab), tabOutline));
            QCOMPARE(l.chip.radius, chipRadius);
            QVERIFY(qFuzzyCompare(outlineWidth(l.chip), chipOutline));
            QCOMPARE(ornamentOf(l), ornament);
            QCOMPARE(l.selectedInk, theme.scheme.primary);
        }
    }

    void accentsDifferBetweenTemplates()
    {
        QSet<QRgb> accents;
        for (int i = 0; i < 8; ++i)
            accents.insert(ShellFrameLook::of(themeOf(UiTemplate(i), false), true).selectedInk.rgb());
        QCOMPARE(accents.size(), 8);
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
        QCOMPARE(on == off, !follows);
        if (follows) {
            QCOMPARE(off.fill.alphaF(), 1.0f);
            QVERIFY(on.fill.alphaF() < 0.8f);
        }
    }
};

QTEST_GUILESS_MAIN(TestShellFrameLook)
#include "tst_shell_frame_look.moc"
