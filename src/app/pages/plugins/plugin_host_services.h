#pragma once

#include "plugins/plugin_runtime_v1.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tavimo {

class AppState;
class PluginManagerV1;
class SettingsStore;
class UrlLauncher;

// What the plugin views need of the application: the manager, the store that keeps the plugins'
// records, the system browser and a way to push a page over the calling view.
struct PluginHostServices
{
    AppState *appState = nullptr;
    PluginManagerV1 *manager = nullptr;
    SettingsStore *store = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    PluginRuntimeOptionsV1 runtimeOptions;
    // Pushes the built page over `context` and completes when it has been closed again.
    std::function<QCoro::Task<>(QWidget *context, std::function<QWidget *()> build)> pushPage;

    // The application's manager, store and browser; pages go on the navigator that holds the
    // context, else on the root navigator.
    static PluginHostServices forApp(AppState &appState);
    // Pushes onto the nearest navigator above the context; completes at once without one.
    static QCoro::Task<> pushOnEnclosingNavigator(QWidget *context, std::function<QWidget *()> build);
};

// The text form of a plugin failure as the plugin views show it.
QString pluginFailureText(const std::exception_ptr &failure);

} // namespace tavimo
