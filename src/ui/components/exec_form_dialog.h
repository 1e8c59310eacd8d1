#pragma once

#include "ui/components/exec_dialog.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>

namespace tavimo {

template <typename Answer>
QCoro::Task<std::optional<Answer>> execFormDialogReading(QDialog *dialog, std::function<Answer()> read)
{
    QPointer<QDialog> guard(dialog);
    QCoro::Task<int> running = execDialog(dialog);
    const int result = co_await std::move(running);
    if (!guard)
        co_return std::nullopt;
    std::optional<Answer> answer;
    if (result == QDialog::Accepted)
        answer = read();
    guard->deleteLater();
    co_return answer;
}

// Shows a form dialog through execDialog and awaits its answer. Once the dialog has closed with
// Accepted, `read` takes the answer from its fields, which still stand; the dialog is then deleted
// later. Resumes with nothing when it was not accepted or went with its parent meanwhile.
template <typename Read, typename Answer = std::invoke_result_t<Read &>>
QCoro::Task<std::optional<Answer>> execFormDialog(QDialog *dialog, Read read)
{
    // The coroutine holds a std::function, not the caller's lambda type, which may have no linkage.
    return execFormDialogReading<Answer>(dialog, std::function<Answer()>(std::move(read)));
}

} // namespace tavimo
