/*
 * Tests the list picker dialog by opening it over a window, acting on it from a callback and
 * checking the index that the awaited call returns. The callback is queued before the dialog
 * opens, because waiting for the answer blocks the test function until the dialog closes. The
 * filter rule is also tested alone, through the static matching function.
 */
#include "app/dialogs/list_picker_dialog.h"

#include "await.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

using namespace tavimo;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Runs the dialog and acts on it once it is shown.
std::optional<int> runPicker(QWidget *context, std::optional<int> selected, QStringList items,
                             std::function<void(ListPickerDialog *)> act)
{
    // The zero timer fires once the await below runs the event loop. By then the dialog must exist
    // as a descendant of context, where findChild looks for it.
    QTimer::singleShot(0, context, [context, act] {
        auto *dialog = context->findChild<ListPickerDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        act(dialog);
    });
    return test::await(showListPickerDialog(context, selected, items, u"选择弹幕源"_qs, 320));
}

QStringList shownTexts(ListPickerDialog *d)
{
    QStringList out;
    for (int i = 0; i < d->list()->count(); ++i)
        out.append(d->list()->item(i)->text());
    return out;
}

} // namespace

class TestListPickerDialog : public QObject
{
    Q_OBJECT
private slots:
    // The expected numbers are positions in the unfiltered list of three entries.
    void matching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("empty shows all") << "" << QList<int>{0, 1, 2};
        QTest::newRow("case and spaces ignored") << "  b " << QList<int>{1};
        QTest::newRow("substring") << "源" << QList<int>{0, 2};
        QTest::newRow("nothing") << "zzz" << QList<int>{};
    }
    void matching()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, shown);
        QCOMPARE(ListPickerDialog::matching({u"A 源"_qs, u"B"_qs, u"c源"_qs}, query), shown);
    }

    void emptyListAnswersAtOnce()
    {
        QWidget window;
        // With nothing to choose from, the call answers without creating a dialog, even though
        // index 0 is passed as selected.
        QCOMPARE(test::await(showListPickerDialog(&window, 0, {}, u"t"_qs, 260)), std::nullopt);
        QVERIFY(!window.findChild<ListPickerDialog *>());
    }

    // Typing "b" leaves B in row 0 of the view, yet the answer must be 1, its place in the full
    // list.
    void filteredChoiceReturnsTheIndexInTheGivenList()
    {
        QWidget window;
        window.show();
        const auto chosen = runPicker(&window, 2, {u"A"_qs, u"B"_qs, u"C"_qs}, [](ListPickerDialog *d) {
            QCOMPARE(d->list()->item(2)->checkState(), Qt::Checked);
            QVERIFY(!d->searchField()->hasFocus());
            d->searchField()->setText(u"b"_qs);
            QCOMPARE(shownTexts(d), QStringList{u"B"_qs});
            // The chosen entry (C) is filtered out, so B carries no mark.
            QCOMPARE(d->list()->item(0)->data(Qt::CheckStateRole), QVariant());
            // An item view receives mouse events through its viewport, so the click goes there, at
            // the centre of the item's rectangle.
            QTest::mouseClick(d->list()->viewport(), Qt::LeftButton, {},
                              d->list()->visualItemRect(d->list()->item(0)).center());
        });
        QCOMPARE(chosen, std::optional<int>(1));
    }

    void noMatchAndCancel()
    {
        QWidget window;
        window.show();
        const auto chosen = runPicker(&window, 7, {u"One"_qs, u"Two"_qs}, [](ListPickerDialog *d) {
            // An invalid QVariant means that the item has no check state at all. Qt::Unchecked
            // would be different, as it draws an empty box.
            for (int i = 0; i < d->list()->count(); ++i) // an index outside the list marks nothing
                QCOMPARE(d->list()->item(i)->data(Qt::CheckStateRole), QVariant());
            d->searchField()->setText(u"xyz"_qs);
            QVERIFY(d->emptyText()->isVisible());
            QCOMPARE(d->emptyText()->text(), u"无可选项"_qs);
            d->searchField()->clear();
            QCOMPARE(shownTexts(d), (QStringList{u"One"_qs, u"Two"_qs}));
            // Escape rejects a QDialog, and the caller receives an empty optional.
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QCOMPARE(chosen, std::nullopt);
    }
};

QTEST_MAIN(TestListPickerDialog)
#include "tst_list_picker_dialog.moc"
