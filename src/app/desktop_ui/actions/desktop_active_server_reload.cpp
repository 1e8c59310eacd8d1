/*
 * Reloads the active server's content strictly in turn; an exception from one step skips the later
 * ones and reaches the caller.
 */
#include "app/desktop_ui/actions/desktop_active_server_reload.h"

#include "state/app_state.h"

namespace tavimo {

QCoro::Task<> reloadActiveServerContent(AppState &state, QPointer<QObject> owner,
                                        std::function<QCoro::Task<>()> reloadMediaStats)
{
    QCoro::Task<> libraries = state.serverSessions().refreshLibraries();
    co_await std::move(libraries);
    QCoro::Task<> home = state.content().loadHome(true);
    co_await std::move(home);
    // Tested only now, because the owner can go during the waits above.
    if (owner && reloadMediaStats) {
        QCoro::Task<> stats = reloadMediaStats();
        co_await std::move(stats);
    }
}

} // namespace tavimo
