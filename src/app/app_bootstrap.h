#pragma once

#include "app/package_info.h"
#include "core/secret_read_ahead.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tavimo {

class KeyringPrefetch;
class PluginManagerV1;

class AppState;
class SettingsStore;
class TavimoApp;

// The start-up sequence: error hooks, the toolkit and libmpv, the HTTP identity, AppState with
// the theme mode from the OS, the active server's validation, and the root view.
class AppBootstrap
{
public:
    struct Options
    {
        std::function<QCoro::Task<PackageInfo>()> readPackageInfo = &PackageInfo::fromPlatform;
        // Called before the first font is used: the entry point fills the font database beside
        // the start-up's other work.
        std::function<void()> waitForFontDatabase;
        // The keyring's search begun before the toolkit, when the entry point started one; it
        // outlives the bootstrap.
        KeyringPrefetch *keyringPrefetch = nullptr;
    };

    // Both stores outlive the bootstrap and everything it starts.
    AppBootstrap(SettingsStore &store, SecretStore &secrets);
    AppBootstrap(SettingsStore &store, SecretStore &secrets, Options options);
    ~AppBootstrap();

    // Toolkit messages go to the diagnostics log as well as to the console: critical and fatal
    // ones as errors of category "qt", the rest as printed lines (debug, "stdout"). Unhandled
    // exceptions that reach std::terminate are logged as "Unhandled platform error" first.
    static void installDiagnosticsHooks();
    static void uninstallDiagnosticsHooks();
    // The OS name for logs: "windows", "linux", "macos", ...
    static QString operatingSystemName();

    // Steps after the hooks; completes once the root view was started. A failure ends start-up.
    QCoro::Task<> bootstrapApp();

    AppState *appState() const { return m_appState.get(); }
    // Writes what is pending in every store it and the shared services keep (the settings, the
    // plugins' storage, the cover cache), as the end of the event loop does.
    void writePending();
    TavimoApp *window() const { return m_window.get(); }

    // The entry point: hooks, the guarded start-up, the event loop.
    static int main(int argc, char *argv[]);

private:
    QCoro::Task<> loadPackageInfo(QString productName);
    QCoro::Task<> loadSecretsAndValidate();
    void showKeyringFailure();

    SettingsStore &m_store;
    std::unique_ptr<PluginManagerV1> m_plugins;
    SecretStore &m_secrets;
    Options m_options;
    // What the state reads its secrets through: the active server's is asked for first thing.
    SecretReadAhead m_readAhead{m_secrets, m_options.keyringPrefetch};
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<TavimoApp> m_window;
    bool m_keyringFailureUnshown = false;
};

} // namespace tavimo
