#include "ui/app_theme.h"

#include <QFontDatabase>
#include <QTest>

using namespace tavimo;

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
};

QTEST_MAIN(TestAppThemeFonts)
#include "tst_app_theme_fonts.moc"
