/*
 * Opens a dialog without blocking and suspends the caller until it finishes, yielding its result
 * code or -1 if none arrives.
 */
#include "app/pages/settings/settings_simple_dialog.h"

#include <QCoroSignal>
#include <QPointer>

namespace tavimo {

QCoro::Task<int> runSettingsDialog(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog, &QDialog::finished);
    // A dialog that deletes itself on closing may be gone by now; the guard is null then.
    if (guard)
        guard->deleteLater();
    co_return result ? *result : -1;
}

} // namespace tavimo
