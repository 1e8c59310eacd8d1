/*
 * Builds a QFileDialog from the ask, shows it through execDialog and reads the chosen path once
 * the await resumes; cancelling and losing the parent both give an empty string.
 */
#include "ui/components/exec_file_dialog.h"

#include "ui/components/exec_dialog.h"

#include <QFileDialog>
#include <QPointer>

namespace tavimo {

QCoro::Task<QString> execFileDialog(QWidget *parent, FileDialogAsk ask)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, ask.title, QString(), ask.filter);
    // Has to be set before execDialog, which reads the flag at its start and does the deleting
    // itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (ask.save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!ask.suggestedName.isEmpty())
            dialog->selectFile(ask.suggestedName);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    QCoro::Task<int> showing = execDialog(dialog);
    const int result = co_await std::move(showing);
    // The pointer is tested first, because a dialog destroyed with its parent resumes this too.
    if (!dialog || result != QDialog::Accepted)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    co_return files.isEmpty() ? QString() : files.first();
}

} // namespace tavimo
