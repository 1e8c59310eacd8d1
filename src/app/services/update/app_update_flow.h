#pragma once

#include "app/services/update/app_update_environment.h"
#include "app/services/update/github_release_info.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>

namespace tavimo {

class AppState;
class AppUpdateFlowUi;

// The user-facing side of the update check: when a check runs, what the user is told, the
// question before installing and the download until the installer takes over. One check at a
// time, whatever its mode.
class AppUpdateFlow
{
public:
    static constexpr std::chrono::hours autoCheckInterval{24};

    // Silent unless an update is found; only when automatic checking is on.
    static QCoro::Task<> maybeAutoCheck(QPointer<AppUpdateFlowUi> ui, AppState &appState, bool force,
                                        AppUpdateEnvironment env);
    // Ignores the 24-hour rule and reports every outcome; reports its own failures.
    static QCoro::Task<> manualCheck(QPointer<AppUpdateFlowUi> ui, AppState &appState, AppUpdateEnvironment env);
    static bool isChecking() { return s_checking; }

private:
    static QCoro::Task<> check(QPointer<AppUpdateFlowUi> ui, AppState &appState, bool force, bool interactive,
                               AppUpdateEnvironment env);
    static QCoro::Task<> performUpdate(QPointer<AppUpdateFlowUi> ui, QList<GitHubReleaseAsset> candidates,
                                       QString releasePage, AppUpdateEnvironment env);
    static void openUrlOrSnack(QPointer<AppUpdateFlowUi> ui, const AppUpdateEnvironment &env, const QString &url);

    static inline bool s_checking = false;
};

} // namespace tavimo
