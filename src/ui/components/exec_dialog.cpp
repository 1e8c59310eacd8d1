#include "ui/components/exec_dialog.h"


#include "ui/components/dialog_close_waiter.h"

#include <QCoroSignal>
#include <QDialog>
#include <QPointer>

namespace tavimo {

QCoro::Task<int> execDialog(QDialog *dialog)
{
    if (!dialog)
        co_return QDialog::Rejected;
    QPointer<QDialog> guard(dialog);
    // Deleting at close would drop the queued resumption along with the dialog; delete it after.
    const bool deleteOnClose = dialog->testAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    DialogCloseWaiter waiter(dialog);
    auto closing = qCoro(&waiter, &DialogCloseWaiter::closed);
    dialog->open();
    const std::optional<int> result = co_await closing;
    if (deleteOnClose && guard)
        guard->deleteLater();
    co_return result.value_or(int(QDialog::Rejected));
}

} // namespace tavimo
