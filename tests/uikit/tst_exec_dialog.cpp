// The kit's one way to await a dialog, driven as a user does: the dialog is shown over a real
// window and closed by a mouse click on its button (or Escape at it).

#include "ui/app_theme.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_form_dialog.h"
#include "ui/theme_scope.h"

#include "await.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace tavimo;

namespace {

// A dialog with a field and three buttons: "取消" rejects, "确定" accepts, "其他" closes with 7.
QDialog *buildDialog(QDialog *dialog)
{
    // A sheet brings its own body layout to fill; a plain QDialog has none, so one is installed on
    // it.
    auto *sheet = qobject_cast<BottomSheet *>(dialog);
    QVBoxLayout *column = sheet ? sheet->body() : new QVBoxLayout(dialog);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(u"field"_qs);
    column->addWidget(field);
    // 7 is neither Rejected (0) nor Accepted (1), so it shows whether a code of the dialog's own
    // comes through unchanged.
    const std::pair<QString, int> buttons[] = {{u"取消"_qs, QDialog::Rejected}, {u"确定"_qs, QDialog::Accepted}, {u"其他"_qs, 7}};
    for (const auto &entry : buttons) {
        const QString &text = entry.first;
        const int code = entry.second;
        auto *button = new QPushButton(text, dialog);
        // The label doubles as the object name, which is how the tests find the button to click
        // with findChild.
        button->setObjectName(text);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
        column->addWidget(button);
    }
    return dialog;
}

struct Window
{
    QWidget window;
    Window()
    {
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::WashiWatercolor));
        window.resize(800, 600);
        window.show();
        // QVERIFY returns from the function it stands in. Inside this lambda a failure is
        // recorded, but the constructor still runs to its end.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&window)); }();
    }
};

void flushDeferredDeletes()
{
    // An ordinary pass of the event loop may leave deleteLater() requests waiting for an outer
    // loop. Asking for this event type delivers them now, for every object, so a QPointer checked
    // next is already null if its dialog was due to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test starts the task first, which shows the dialog and suspends, then waits for exposure,
// acts on the dialog or schedules its window's deletion, and only then awaits the result.
class TestExecDialog : public QObject
{
    Q_OBJECT
private slots:
    void resumesWithTheClickedButtonsResult_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("deleteOnClose");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        // Two kinds of dialog, two lifetimes and three buttons give 12 rows.
        for (const bool sheet : {false, true}) {
            for (const bool deleteOnClose : {false, true}) {
                const QByteArray kind = QByteArray(sheet ? "sheet" : "dialog") + (deleteOnClose ? ", deleted on close" : "");
                QTest::newRow(QByteArray(kind + ": 确定").constData()) << sheet << deleteOnClose << u"确定"_qs << int(QDialog::Accepted);
                QTest::newRow(QByteArray(kind + ": 取消").constData()) << sheet << deleteOnClose << u"取消"_qs << int(QDialog::Rejected);
                QTest::newRow(QByteArray(kind + ": own code").constData()) << sheet << deleteOnClose << u"其他"_qs << 7;
            }
        }
    }

    // A dialog that deletes itself on close still answers, is readable right after the await,
    // and is gone afterwards; any other dialog stays its parent's.
    void resumesWithTheClickedButtonsResult()
    {
        QFETCH(bool, sheet);
        QFETCH(bool, deleteOnClose);
        QFETCH(QString, button);
        QFETCH(int, expected);
        Window w;
        QPointer<QDialog> dialog = buildDialog(sheet ? new BottomSheet(&w.window) : new QDialog(&w.window));
        dialog->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
        QString typed;
        // The lambda captures nothing on purpose: it is a temporary, gone after this statement
        // while its coroutine is still suspended, and captures would go with it. Parameters are
        // kept in the coroutine's frame; typed is a reference to the test's local, which outlives
        // the task.
        auto showing = [](QPointer<QDialog> dialog, QString &typed) -> QCoro::Task<int> {
            QCoro::Task<int> answering = execDialog(dialog);
            const int result = co_await std::move(answering);
            // Read straight after resuming, before the deferred deletion is flushed, so the field
            // must still hold its text even when the dialog deletes itself on close.
            if (dialog)
                typed = dialog->findChild<QLineEdit *>(u"field"_qs)->text();
            co_return result;
        }(dialog, typed);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->isModal());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(u"field"_qs), u"typed"_qs);
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(test::await(std::move(showing), 10000), expected);
        QCOMPARE(typed, u"typed"_qs);
        flushDeferredDeletes();
        // With deleteOnClose the pointer must be null; without it the dialog must still exist,
        // hidden, until w destroys it as a child of its window.
        QCOMPARE(dialog.isNull(), deleteOnClose);
        if (dialog)
            QVERIFY(!dialog->isVisible());
    }

    void escapeRejects()
    {
        Window w;
        QPointer<QDialog> dialog = buildDialog(new QDialog(&w.window));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QCoro::Task<int> answering = execDialog(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(test::await(std::move(answering), 10000), int(QDialog::Rejected));
        flushDeferredDeletes();
        QVERIFY(dialog.isNull());
    }

    // A page that goes away with its dialog open must not leave the awaiting code suspended.
    void parentDestroyedWhileOpenRejects()
    {
        // On the heap, so that the test can destroy the window while the dialog is still open.
        auto *w = new Window;
        QPointer<QDialog> dialog = buildDialog(new BottomSheet(&w->window));
        QCoro::Task<int> answering = execDialog(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The zero timer fires only when events are next processed, which is during the await
        // below, so the window goes while the answer is still being waited for.
        QTimer::singleShot(0, [w] { delete w; });
        QCOMPARE(test::await(std::move(answering), 10000), int(QDialog::Rejected));
        // No flush is needed: a QObject's destructor deletes its children directly, not through
        // deleteLater().
        QVERIFY(dialog.isNull());
    }

    // A form's answer is read only when it was accepted, and the dialog is deleted either way.
    void formDialogAnswersOnlyWhenAccepted_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("answers");
        QTest::newRow("确定") << u"确定"_qs << true;
        QTest::newRow("取消") << u"取消"_qs << false;
        // Closing with 7 ends the dialog without accepting it, so it must give no answer, just as
        // a cancel does.
        QTest::newRow("own code") << u"其他"_qs << false;
    }

    void formDialogAnswersOnlyWhenAccepted()
    {
        QFETCH(QString, button);
        QFETCH(bool, answers);
        Window w;
        QPointer<QDialog> dialog = buildDialog(new QDialog(&w.window));
        auto *field = dialog->findChild<QLineEdit *>(u"field"_qs);
        // The reader holds a bare pointer to a child of the dialog, so it may run only while the
        // dialog lives. WA_DeleteOnClose is not set here, so the deletion checked at the end has
        // to come from execFormDialog itself.
        QCoro::Task<std::optional<QString>> answering = execFormDialog(dialog, [field] { return field->text(); });
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClicks(field, u"typed"_qs);
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        const std::optional<QString> answer = test::await(std::move(answering), 10000);
        QCOMPARE(answer.has_value(), answers);
        if (answer)
            QCOMPARE(*answer, u"typed"_qs);
        flushDeferredDeletes();
        QVERIFY(dialog.isNull());
    }

    void formDialogGoneWithItsParentAnswersNothing()
    {
        auto *w = new Window;
        QPointer<QDialog> dialog = buildDialog(new QDialog(&w->window));
        auto *field = dialog->findChild<QLineEdit *>(u"field"_qs);
        // The field dies with the window, so calling this reader after the deletion would touch
        // freed memory; the expected result is an empty optional.
        QCoro::Task<std::optional<QString>> answering = execFormDialog(dialog, [field] { return field->text(); });
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTimer::singleShot(0, [w] { delete w; });
        QVERIFY(!test::await(std::move(answering), 10000).has_value());
    }
};

QTEST_MAIN(TestExecDialog)
#include "tst_exec_dialog.moc"
