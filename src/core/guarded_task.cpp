#include "core/guarded_task.h"

#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"

namespace tavimo {

namespace {
QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        const QString text = failureText();
        AppDiagnosticsLogger::instance().error(u"zone", u"Unhandled zone error", text);
        qWarning("Unhandled zone error: %s", qPrintable(text));
    }
}
} // namespace

void startGuarded(QCoro::Task<> task)
{
    // The wrapper is eager and owns the inner task until it finishes.
    auto wrapper = runGuarded(std::move(task));
    Q_UNUSED(wrapper);
}

} // namespace tavimo
