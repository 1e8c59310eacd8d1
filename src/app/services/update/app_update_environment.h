#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tavimo {

class AppUpdateService;
class Clock;
class UrlLauncher;

// What the update flow reaches beyond its window: a new service for every check and download,
// the system browser, the clock of the 24-hour rule and the way to leave for the installer.
struct AppUpdateEnvironment
{
    std::function<std::unique_ptr<AppUpdateService>()> makeService;
    UrlLauncher *urlLauncher = nullptr;
    Clock *clock = nullptr;
    std::function<void()> exitApplication;
    QString repoUrl;

    // The application's own: the shared HTTP configuration, the build's repository, the
    // platform's installer layer, the desktop browser, and exit code 0.
    static AppUpdateEnvironment standard();
};

} // namespace tavimo
