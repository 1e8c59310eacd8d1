#include "detail_fixture.h"
#include "every_look.h"
#include "painted_texts.h"

#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "ui/kit_style.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace tavimo;
using namespace tavimo::test;

Q_DECLARE_METATYPE(tavimo::DesktopUiLanguage)

// The detail page's menus opened by a click on their control in a shown window, in the app's
// style and each template and brightness: every entry's label is painted whole.
class TestMenuLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KitStyle::install(); }

    void detailMenusShowWholeLabels_data()
    {
        addEveryLookRows();
        // The app's default look, and a template whose font asks for letter spacing.
        QTest::newRow("minimalCovers light") << UiTemplate::MinimalCovers << false;
        QTest::newRow("minimalCovers dark") << UiTemplate::MinimalCovers << true;
    }
    void detailMenusShowWholeLabels()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, dark);
        DetailFixture d;
        for (const DesktopUiLanguage language : {DesktopUiLanguage::zhCn, DesktopUiLanguage::enUs}) {
            QWidget window;
            new ThemeScope(&window, dark ? AppTheme::dark(false, std::nullopt, look)
                                         : AppTheme::light(false, std::nullopt, look));
            auto vm = d.model(u"101"_qs, u"Movie"_qs);
            await(vm->load(true));
            auto *page = new DesktopDetailPage(vm, language, {}, {}, &window);
            window.resize(1280, 800);
            page->resize(window.size());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY(page->hero() && page->hero()->findChild<QWidget *>(u"detailVideoChooser"_qs));
            for (const QString &name : {u"detailVideoChooser"_qs, u"detailAudioChooser"_qs, u"detailSubtitleChooser"_qs,
                                        u"detailMore"_qs}) {
                QPointer<QWidget> control = page->hero()->findChild<QWidget *>(name);
                QVERIFY2(control, qPrintable(name));
                QStringList labels, cut;
                // The menu runs its own loop inside the click; it is read and closed from there.
                QTimer::singleShot(0, &window, [&] {
                    (void)QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); });
                    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    if (!menu)
                        return;
                    for (QAction *a : menu->actions())
                        labels << a->text();
                    cut = cutMenuLabels(menu);
                    menu->close();
                });
                QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, control->height() / 2));
                QVERIFY2(!labels.isEmpty(), qPrintable(name + u": no menu opened"_qs));
                QVERIFY2(cut.isEmpty(), qPrintable(name + u" cuts: "_qs + cut.join(u", "_qs)));
            }
        }
    }
};

QTEST_MAIN(TestMenuLabels)
#include "tst_menu_labels.moc"
