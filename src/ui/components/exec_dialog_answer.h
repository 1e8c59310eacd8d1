#pragma once

#include "ui/components/exec_dialog.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <type_traits>

namespace tavimo {

// The answer a dialog gives while it is shown (the last one given counts), read once it has
// closed. Copies share the one answer, so the dialog's connections may outlive the awaiting
// frame and the frame the dialog.
template <typename T>
class DialogAnswer
{
public:
    void give(T value) const { *m_value = std::move(value); }
    const std::optional<T> &value() const { return *m_value; }

private:
    std::shared_ptr<std::optional<T>> m_value = std::make_shared<std::optional<T>>();
};

// Shows the dialog through execDialog and resumes with the answer it gave; none when it closed
// without one. The dialog is shown before this returns, so the caller may still set its focus.
template <typename T>
QCoro::Task<std::optional<T>> execDialogAnswer(QDialog *dialog, DialogAnswer<T> answer)
{
    co_await execDialog(dialog);
    co_return answer.value();
}

// The same for a sheet that holds its answer (an optional `answer()`), taken when it is accepted.
template <typename Sheet>
auto execSheetAnswer(Sheet *sheet) -> QCoro::Task<std::remove_cvref_t<decltype(sheet->answer())>>
{
    using Answer = std::remove_cvref_t<decltype(sheet->answer())>;
    DialogAnswer<typename Answer::value_type> answer;
    const QPointer<Sheet> held(sheet);
    QObject::connect(sheet, &QDialog::accepted, sheet, [held, answer] {
        if (held && held->answer())
            answer.give(*held->answer());
    });
    co_return co_await execDialogAnswer(sheet, answer);
}

} // namespace tavimo
