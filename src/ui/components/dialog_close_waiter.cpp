/*
 * Joins the dialog's finished and destroyed signals into one closed signal: the first to arrive
 * sets the flag, later ones are ignored.
 */
#include "ui/components/dialog_close_waiter.h"

#include <QDialog>

namespace tavimo {

DialogCloseWaiter::DialogCloseWaiter(QDialog *dialog)
{
    connect(dialog, &QDialog::finished, this, &DialogCloseWaiter::finish);
    connect(dialog, &QObject::destroyed, this, [this] { finish(QDialog::Rejected); });
}

void DialogCloseWaiter::finish(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    emit closed(result);
}

} // namespace tavimo
