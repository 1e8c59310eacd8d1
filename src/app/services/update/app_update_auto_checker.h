#pragma once

#include "app/services/update/app_update_environment.h"

#include <QObject>
#include <QPointer>

namespace tavimo {

class AppState;
class AppUpdateFlowUi;

// Starts the automatic update check: once after the first frame of each start (the flow keeps
// the 24-hour rule), and at once when automatic checking is switched on.
class AppUpdateAutoChecker : public QObject
{
    Q_OBJECT
public:
    AppUpdateAutoChecker(AppState &appState, AppUpdateFlowUi *ui, AppUpdateEnvironment env, QObject *parent = nullptr);

private:
    void schedule(bool force);
    void onStateChanged();

    AppState &m_appState;
    QPointer<AppUpdateFlowUi> m_ui;
    AppUpdateEnvironment m_env;
    bool m_scheduled = false;
    bool m_lastEnabled = false;
};

} // namespace tavimo
