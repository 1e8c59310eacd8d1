#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace tavimo::test {

// How a test answers the program's real dialogs as a user does: it waits for the dialog to show,
// types into its fields and clicks its buttons with the mouse.

// The title a dialog is known by: its window title, or its object name when it has none.
inline QString dialogTitle(const QDialog *dialog)
{
    return dialog->windowTitle().isEmpty() ? dialog->objectName() : dialog->windowTitle();
}

// The shown dialog with this title (or name); the one on top when several are.
inline QDialog *shownDialog(const QString &title)
{
    auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (modal && modal->isVisible() && dialogTitle(modal) == title)
        return modal;
    QDialog *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && dialogTitle(d) == title)
            found = d;
    return found;
}

// The same, once it has shown; nullptr when it does not show in time.
inline QDialog *waitForDialog(const QString &title, int timeoutMs = 20000)
{
    (void)QTest::qWaitFor([&] { return shownDialog(title) != nullptr; }, timeoutMs);
    return shownDialog(title);
}

// The button showing this text (mnemonic marks aside), or named "button:<text>".
inline QAbstractButton *dialogButton(QWidget *dialog, const QString &text)
{
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->isVisible() && (QString(b->text()).remove(u'&').trimmed() == text || b->objectName() == u"button:" + text))
            return b;
    return nullptr;
}

// Waits until the button is there and enabled (a countdown may hold it), then clicks it.
inline bool clickDialogButton(QWidget *dialog, const QString &text, int timeoutMs = 20000)
{
    QPointer<QWidget> guard(dialog);
    QAbstractButton *button = nullptr;
    (void)QTest::qWaitFor([&] { return guard && (button = dialogButton(guard, text)) && button->isEnabled(); }, timeoutMs);
    if (!guard || !button || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Types into a field as a user does: a click into it, the old text selected and replaced.
inline void typeInto(QWidget *field, const QString &text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, lines[i]);
    }
    // A completer's list closes as a user would close it, so the next click reaches the dialog.
    if (QWidget *popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
}

// Waits for the dialog titled `title` and clicks `button`.
inline bool answerDialog(const QString &title, const QString &button)
{
    QDialog *dialog = waitForDialog(title);
    return dialog && clickDialogButton(dialog, button);
}

// Waits for the dialog, types `text` into its field named `field` (or its only text field) and
// clicks `button`.
inline bool answerDialogWith(const QString &title, const QString &field, const QString &text, const QString &button)
{
    QDialog *dialog = waitForDialog(title);
    if (!dialog)
        return false;
    QWidget *edit = field.isEmpty() ? static_cast<QWidget *>(dialog->findChild<QLineEdit *>())
                                    : dialog->findChild<QWidget *>(field);
    if (!edit)
        edit = dialog->findChild<QPlainTextEdit *>();
    if (!edit)
        return false;
    typeInto(edit, text);
    return clickDialogButton(dialog, button);
}

// Answers the question a save dialog asks before it replaces a file, once the question shows:
// clicks "Yes" when `replace`, else "No". The dialog asks inside its own click, so the answer is
// armed before that click. Gives the question's text to `question`.
inline void answerReplaceQuestion(QFileDialog *dialog, bool replace, QString *question)
{
    auto *poll = new QTimer(dialog);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, dialog, [poll, replace, question] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (question)
            *question = box->text();
        if (QAbstractButton *button = box->button(replace ? QMessageBox::Yes : QMessageBox::No))
            QTest::mouseClick(button, Qt::LeftButton);
    });
    poll->start();
}

// Answers the file dialog titled `title`: in the path's folder, types the file's name into its
// name field and clicks its accept button, or cancels when the path is empty. Gives the name it
// first offered. When the save dialog asks whether to replace a file there, it is answered
// `replace` and its question given to `replaceQuestion`.
inline bool answerFileDialog(const QString &title, const QString &path, QString *offered = nullptr, bool replace = true,
                             QString *replaceQuestion = nullptr, int timeoutMs = 20000)
{
    auto *dialog = qobject_cast<QFileDialog *>(waitForDialog(title, timeoutMs));
    if (!dialog)
        return false;
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!name || !box)
        return false;
    if (offered)
        *offered = name->text();
    if (path.isEmpty()) {
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return true;
    }
    // The user has gone to the folder; its name is then typed alone, as a completer offers no
    // other file over it.
    const QFileInfo file(path);
    dialog->setDirectory(file.absolutePath());
    typeInto(name, file.fileName());
    const bool save = dialog->acceptMode() == QFileDialog::AcceptSave;
    QAbstractButton *accept = box->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    if (!accept)
        return false;
    (void)QTest::qWaitFor([&] { return accept->isEnabled(); });
    if (save && file.exists())
        answerReplaceQuestion(dialog, replace, replaceQuestion);
    QTest::mouseClick(accept, Qt::LeftButton);
    return true;
}

// Every dialog shown while it lives, by title (or name), in order; `watch` sees each show and
// hide, for what a test keeps of a dialog besides its title.
class DialogRecorder : public QObject
{
public:
    DialogRecorder() { qApp->installEventFilter(this); }
    ~DialogRecorder() override { qApp->removeEventFilter(this); }
    QStringList shown;
    std::function<void(QDialog *, QEvent::Type)> watch;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->spontaneous() || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog)
            return false;
        if (event->type() == QEvent::Show)
            shown.append(dialogTitle(dialog));
        if (watch)
            watch(dialog, event->type());
        return false;
    }
};

} // namespace tavimo::test
