#include "ui/app_theme.h"

#include <QFontDatabase>
#include <QTest>

using namespace tavimo;

Q_DECLARE_METATYPE(tavimo::UiTemplate)

// Font families as a themed font asks for them, with the font database of a GUI application.
class TestAppThemeFonts : public QObject
{
    Q_OBJECT
private slots:
    // A fallback the database lacks draws nothing, yet naming it makes every font load sort all
    // installed fonts for the fallbacks at once; only the held ones are asked for, in order.
    void asksOnlyForHeldFallbacks()
    {
        const QString held = QStringLiteral("Noto Color Emoji");
        QVERIFY2(QFontDatabase::hasFamily(held), "the test machine installs it");
        AppTheme theme = AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass);
        const QString design = theme.font(theme.text.bodyMedium).families().first();
        theme.fontFallbacks = {QStringLiteral("No Such Family 7"), held.toLower(), QStringLiteral("Segoe UI")};
        const QStringList families = theme.font(theme.text.bodyMedium).families();
        QCOMPARE(families, (QStringList{design, held.toLower()}));
    }

    void builtThemesAskForTheDefaultFamilies_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        QTest::newRow("candy glass, light") << UiTemplate::CandyGlass << false;
        QTest::newRow("neon hud, dark") << UiTemplate::NeonHud << true;
        QTest::newRow("pro tool, light") << UiTemplate::ProTool << false;
    }

    // The start-up sets the application font from the default families alone, without a theme.
    void builtThemesAskForTheDefaultFamilies()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        const AppTheme theme =
            dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
        QCOMPARE(theme.font(theme.text.titleLarge).families(), AppTheme::defaultFontFamilies());
    }
};

QTEST_MAIN(TestAppThemeFonts)
#include "tst_app_theme_fonts.moc"
