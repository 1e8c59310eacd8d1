/*
 * Queues an update check when it is created and again when the automatic update setting goes from
 * off to on, by comparing each state change with the last value seen.
 */
#include "app/services/update/app_update_auto_checker.h"

#include "app/services/update/app_update_flow.h"
#include "app/services/update/app_update_flow_ui.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QTimer>

namespace tavimo {

AppUpdateAutoChecker::AppUpdateAutoChecker(AppState &appState, AppUpdateFlowUi *ui, AppUpdateEnvironment env,
                                           QObject *parent)
    : QObject(parent), m_appState(appState), m_ui(ui), m_env(std::move(env))
{
    m_lastEnabled = m_appState.settings().autoUpdateEnabled;
    connect(&m_appState, &AppState::changed, this, &AppUpdateAutoChecker::onStateChanged);
    schedule(false);
}

void AppUpdateAutoChecker::schedule(bool force)
{
    // The flag stays set after the check, so only onStateChanged() opens the way for another.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Made with the root view, so the next turn of the loop comes after its first frame.
    QTimer::singleShot(0, this, [this, force] { startGuarded(AppUpdateFlow::maybeAutoCheck(m_ui, m_appState, force, m_env)); });
}

void AppUpdateAutoChecker::onStateChanged()
{
    const bool enabled = m_appState.settings().autoUpdateEnabled;
    // Other state changes arrive here too; only the step from off to on forces a check.
    if (enabled && !m_lastEnabled) {
        m_scheduled = false;
        schedule(true);
    }
    m_lastEnabled = enabled;
}

} // namespace tavimo
