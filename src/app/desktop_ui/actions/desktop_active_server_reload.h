#pragma once

#include <QCoroTask>
#include <QPointer>

#include <functional>

namespace tavimo {

class AppState;

// After a change to the active server's login or route: its libraries and home load anew, then the
// top bar's media counts, the latter only while `owner` (the sheet or actions that asked) stands.
QCoro::Task<> reloadActiveServerContent(AppState &state, QPointer<QObject> owner,
                                        std::function<QCoro::Task<>()> reloadMediaStats);

} // namespace tavimo
