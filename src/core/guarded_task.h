#pragma once

#include <QCoroTask>

namespace tavimo {

// Runs a task that nobody awaits. Whatever escapes it is logged as an unhandled zone error
// instead of terminating the process.
void startGuarded(QCoro::Task<> task);

} // namespace tavimo
