// The server sheets' texts in the colours of the theme they are shown with: built while the sheet
// still has the toolkit's light palette, they must take the dark one it opens with, and follow a
// change of theme while it stands.
#include "server_page_fixture.h"

#include "app/pages/server/import_group_card.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "contrast.h"
#include "prefs/preferences.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;

Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace {

// How far the ink inside the widget stands out, as the sheet shows it.
double inkOf(QWidget *sheet, QWidget *widget)
{
    const QImage shown = sheet->grab().toImage();
    const qreal dpr = shown.devicePixelRatio();
    const QRect area(widget->mapTo(sheet, QPoint(0, 0)) * dpr, widget->size() * dpr);
    return inkContrast(shown, area.intersected(shown.rect()));
}

} // namespace

class TestSheetColours : public QObject
{
    Q_OBJECT
private slots:
    void importSheetTextsReadInEveryBrightness_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("dark");
        for (UiTemplate look : {UiTemplate::CandyGlass, UiTemplate::MinimalCovers, UiTemplate::NeonHud,
                                UiTemplate::ProTool}) {
            QTest::newRow(qPrintable(toId(look) + u", dark"_qs)) << look << true;
            QTest::newRow(qPrintable(toId(look) + u", light"_qs)) << look << false;
        }
    }
    void importSheetTextsReadInEveryBrightness()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        PageFixture f;
        QWidget window;
        const AppTheme theme = dark ? AppTheme::dark(false, std::nullopt, look) : AppTheme::light(false, std::nullopt, look);
        auto *scope = new ThemeScope(&window, theme);
        window.setPalette(theme.palette());
        window.resize(900, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *sheet = new ServerTextImportSheet(f.services, &window);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY2(inkOf(sheet, sheet->hintLabel()) >= 4.5, qPrintable(QString::number(inkOf(sheet, sheet->hintLabel()))));
        QTest::mouseClick(sheet->input()->viewport(), Qt::LeftButton);
        QTest::keyClicks(sheet->input(), u"https://one.example:8920"_qs);
        // Parsing takes the focus from the field and keeps its text: the text alone is measured,
        // without the cursor.
        QTest::mouseClick(sheet->parseButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->input()->hasFocus());
        const double typed = inkOf(sheet, sheet->input()->viewport());
        QVERIFY2(typed >= 4.5, qPrintable(QString::number(typed)));

        // Each card's expand button is the kit's icon, not the system's square arrow button.
        ImportGroupCard *card = nullptr;
        QTRY_VERIFY((card = sheet->findChild<ImportGroupCard *>()) && card->isVisible());
        auto *expand = card->findChild<QToolButton *>(u"importGroupExpand"_qs);
        QVERIFY(expand);
        QCOMPARE(expand->arrowType(), Qt::NoArrow);
        QVERIFY(!expand->isCheckable());
        QTest::mouseClick(expand, Qt::LeftButton);
        QTRY_VERIFY(card->expanded());

        // The other brightness while the sheet stands: the typed text follows it.
        const AppTheme other = dark ? AppTheme::light(false, std::nullopt, look) : AppTheme::dark(false, std::nullopt, look);
        scope->setTheme(other);
        window.setPalette(other.palette());
        QCoreApplication::processEvents();
        const double after = inkOf(sheet, sheet->input()->viewport());
        QVERIFY2(after >= 4.5, qPrintable(QString::number(after)));
        sheet->reject();
        delete sheet;
    }
};

QTEST_MAIN(TestSheetColours)
#include "tst_sheet_colours.moc"
