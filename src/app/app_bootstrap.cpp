#include "app/app_bootstrap.h"

#include "core/failure_message.h"
#include "plugins/plugin_manager_v1.h"

#include "app/services/desktop_window.h"
#include "app/services/font_database_warm_up.h"
#include "app/services/session_end.h"
#include "app/services/system_appearance.h"
#include "app/services/tv_remote/tv_remote_command_dispatcher.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/tavimo_app.h"
#include "build_config.h"
#include "core/allocator_pools.h"
#include "core/app_config.h"
#include "core/app_diagnostics_logger.h"
#include "core/guarded_task.h"
#include "core/keyring_prefetch.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "image_services/cover_cache_manager.h"
#include "player/mpv_library.h"
#include "server_adapters/server_api_bootstrap.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/device/app_icon_service.h"
#include "ui/device/device_type.h"
#include "ui/device/high_refresh_rate.h"
#include "ui/kit_style.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <exception>

namespace tavimo {

namespace {

constexpr QStringView initialAppVersion = u"1.0.0";
// A keyring that has not answered by then is locked behind a prompt or missing.
constexpr std::chrono::milliseconds keyringLimit{10000};
// The toolkit's name in lower case: the category of the errors it reports.
constexpr QStringView toolkitCategory = u"qt";

QtMessageHandler previousMessageHandler = nullptr;
std::terminate_handler previousTerminateHandler = nullptr;
thread_local bool inMessageHandler = false;

void logToolkitMessage(QtMsgType type, const QString &message, const QString &library, const QString &where)
{
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    if (type == QtCriticalMsg || type == QtFatalMsg)
        log.error(toolkitCategory, message, message, {{u"library"_qs, library}, {u"context"_qs, where}});
    else
        log.debug(message);
}

void diagnosticsMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message raised while logging one is only printed.
    if (!inMessageHandler) {
        inMessageHandler = true;
        const QString library = QString::fromLatin1(context.category ? context.category : "default");
        const QString where = context.file ? QString::fromUtf8(context.file) + u':' + QString::number(context.line) +
                                                 u' ' + QString::fromUtf8(context.function ? context.function : "")
                                           : QString();
        QCoreApplication *app = QCoreApplication::instance();
        // The log belongs to the UI loop; other threads hand their lines over to it.
        if (!app || QThread::currentThread() == app->thread())
            logToolkitMessage(type, message, library, where);
        else
            QMetaObject::invokeMethod(
                app, [=] { logToolkitMessage(type, message, library, where); }, Qt::QueuedConnection);
        inMessageHandler = false;
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

[[noreturn]] void onTerminate()
{
    const std::exception_ptr error = std::current_exception();
    const QString text = error ? failureText(error) : u"terminate called without an active exception"_qs;
    AppDiagnosticsLogger::instance().error(u"platform", u"Unhandled platform error", text);
    std::fprintf(stderr, "Unhandled platform error: %s\n", qPrintable(text));
    // Not handled here: the platform's own handling follows.
    if (previousTerminateHandler)
        previousTerminateHandler();
    std::abort();
}

// Calls done once, after the event that painted the first card of a home row in the window.
class HomeRowsPainted : public QObject
{
public:
    HomeRowsPainted(QWidget *window, std::function<void()> done) : QObject(window), m_window(window), m_done(std::move(done))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->inherits("tavimo::DesktopMediaCard")
            && static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_done();
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_done;
};

QCoro::Task<> applyAppIcon(QString iconId) { co_await AppIconService::setIconId(std::move(iconId)); }

// Start-up inside the guarded zone; a failed start-up leaves no window, so the process ends.
QCoro::Task<> startUp(AppBootstrap &bootstrap)
{
    try {
        co_await bootstrap.bootstrapApp();
    } catch (...) {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        throw;
    }
    TavimoApp *window = bootstrap.window();
    // Used by scripts/screenshot and bench/startup: act once the first frame was painted, or with
    // TAVIMO_EXIT_AFTER_FIRST_FRAME=home once the home's first rows of items were painted.
    // TAVIMO_REPORT_FIRST_FRAME says so the same way but keeps the app running.
    const QString screenshot = qEnvironmentVariable("TAVIMO_SCREENSHOT");
    const QString exitAt = qEnvironmentVariable("TAVIMO_EXIT_AFTER_FIRST_FRAME");
    const QString reportAt = qEnvironmentVariable("TAVIMO_REPORT_FIRST_FRAME");
    const bool exitAfter = exitAt == u"1" || exitAt == u"home";
    const bool report = exitAfter || reportAt == u"1" || reportAt == u"home";
    if (!screenshot.isEmpty() || report) {
        const auto act = [window, screenshot, exitAfter] {
            int code = 0;
            if (!screenshot.isEmpty() && !window->grab().save(screenshot, "PNG")) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(screenshot));
                code = 2;
            }
            std::printf("first frame\n");
            std::fflush(stdout);
            if (exitAfter || !screenshot.isEmpty())
                QCoreApplication::exit(code);
        };
        if (exitAt == u"home" || reportAt == u"home")
            new HomeRowsPainted(window, act);
        else
            QObject::connect(window, &TavimoApp::firstFrameShown, window, act);
    }
}

} // namespace

AppBootstrap::AppBootstrap(SettingsStore &store, SecretStore &secrets) : AppBootstrap(store, secrets, Options())
{
}

AppBootstrap::AppBootstrap(SettingsStore &store, SecretStore &secrets, Options options)
    : m_store(store), m_secrets(secrets), m_options(std::move(options))
{
}

AppBootstrap::~AppBootstrap()
{
    // The window goes before the state it shows.
    m_window.reset();
    m_appState.reset();
}

void AppBootstrap::installDiagnosticsHooks()
{
    previousMessageHandler = qInstallMessageHandler(diagnosticsMessageHandler);
    previousTerminateHandler = std::set_terminate(onTerminate);
}

void AppBootstrap::uninstallDiagnosticsHooks()
{
    qInstallMessageHandler(previousMessageHandler);
    std::set_terminate(previousTerminateHandler);
    previousMessageHandler = nullptr;
    previousTerminateHandler = nullptr;
}

QString AppBootstrap::operatingSystemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QSysInfo::kernelType(); // "linux", "freebsd", ...
#endif
}

QCoro::Task<> AppBootstrap::bootstrapApp()
{
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    // The keyring answers over several round trips (and loads its library first): asked before
    // anything else, its answer is on its way while the state is read and the window built, and
    // the home's requests leave once the token is in. Nothing below waits for it.
    // When the entry point began the keyring's search before the toolkit, it is that answer.
    const std::optional<QString> active = m_store.getString(AppState::activeServerIdKey);
    const bool activeSaved = active && !active->trimmed().isEmpty();
    if (activeSaved && !m_readAhead.hasPrefetch())
        m_readAhead.start(AppState::serverSecretName(*active));

    // 3. The toolkit (the QApplication) stands; libmpv parses numbers with the C locale. The
    // library itself is loaded once the first frame is on screen (see below).
    std::setlocale(LC_NUMERIC, "C");
    MaterialIcons::load();
    // Every push button in the kit's look, whichever page made it.
    KitStyle::install();
    co_await DeviceType::init();

    // 4.
    log.info(u"app", u"Application bootstrap started",
             {{u"platform"_qs, operatingSystemName()}, {u"isTv"_qs, DeviceType::isTv()}});

    // 5. The HTTP identity with the version known before the package is read.
    const AppConfig &config = AppConfig::current();
    const QString productName = config.displayName();
    ServerApiBootstrap::configure(initialAppVersion, productName, productName);

    // 6.
    co_await loadPackageInfo(productName);

    // 7.
    m_appState = std::make_unique<AppState>(m_store, m_readAhead);
    // Protected storage can hang on a locked keyring: its secrets are read beside the rest of
    // start-up (step 9), never awaited by it.
    co_await m_appState->loadFromStorageWithoutSecrets();
    const AppSettings &settings = m_appState->settings();
    log.info(u"app", u"App state loaded",
             {{u"servers"_qs, m_appState->savedServerCount()},
              {u"playerCore"_qs, toId(settings.playerCore)},
              {u"tvBuiltInProxyEnabled"_qs, settings.tvBuiltInProxyEnabled}});

    // 8.
    co_await m_appState->applyDesktopThemeFromSystemIfNeeded(SystemAppearance::brightness());

    // 9. Secrets, then the check of the active server, which needs its token; the shell shows
    // what the validation leaves in the state. With an active server's token on its way they go
    // at once, since the home's requests wait for it; otherwise after the first frame, which
    // then does not wait for the keyring's library to load either.
    const bool secretsNow = activeSaved;
    if (secretsNow)
        startGuarded(loadSecretsAndValidate());

    // 10.
    TvRemoteCommandDispatcher::instance().setRootNavigatorKey(&rootNavigatorKey());
    TvRemoteService::instance().setSecretStore(&m_secrets);

    // 11-12.
    co_await HighRefreshRate::apply();
    startGuarded(applyAppIcon(settings.appIconId));

    // The plugin manager is process-wide; the root view's audit uses it.
    m_plugins = std::make_unique<PluginManagerV1>(m_store);
    PluginManagerV1::setInstance(m_plugins.get());

    // 13. The root view with the configuration scope around it. It creates its window and starts
    // its backdrop while the font database is still being filled.
    m_window = std::make_unique<TavimoApp>(*m_appState, config, nullptr, [this] {
        if (m_options.waitForFontDatabase)
            m_options.waitForFontDatabase();
        // Texts measured outside the window (popups, widgets not yet placed) use the application
        // font. With the design's families as the default they measure with the faces the window
        // draws with, instead of loading the platform's default family (and its fallbacks for the
        // Chinese texts) first.
        QFont defaultFont = QApplication::font();
        defaultFont.setFamilies(AppTheme::defaultFontFamilies());
        QApplication::setFont(defaultFont);
    });
    DesktopWindow::setMainWindow(m_window.get());
    m_window->show();
    // Mapping libmpv and its dependencies takes longer than everything above; it happens off the
    // UI thread after the first frame, so a missing library is still reported at start-up (as a
    // zone error) and the first playback does not wait for it.
    QObject::connect(m_window.get(), &TavimoApp::firstFrameShown, m_window.get(),
                     [] { startGuarded(MpvLibrary::loadInBackground()); }, Qt::SingleShotConnection);
    if (!secretsNow)
        QObject::connect(m_window.get(), &TavimoApp::firstFrameShown, m_window.get(),
                         [this] { startGuarded(loadSecretsAndValidate()); }, Qt::SingleShotConnection);
    if (m_keyringFailureUnshown)
        QObject::connect(m_window.get(), &TavimoApp::firstFrameShown, m_window.get(),
                         [this] { SnackBar::show(m_window.get(), m_appState->error()); }, Qt::SingleShotConnection);
}

void AppBootstrap::writePending()
{
    if (m_plugins)
        m_plugins->storage().flush();
    CoverCacheManager::flushShared();
    m_store.flush();
}

QCoro::Task<> AppBootstrap::loadSecretsAndValidate()
{
    // The bootstrap drops the state first when it goes: a gone state means a gone bootstrap.
    const QPointer<AppState> state(m_appState.get());
    const bool read = co_await m_appState->loadSecrets(keyringLimit);
    if (!state)
        co_return;
    m_readAhead.clear();
    if (!read)
        showKeyringFailure();
    co_await m_appState->serverSessions().validateActiveServerForDesktop();
    if (!state)
        co_return;
    // The shell may have asked for the home rows before the token was there.
    if (read && m_appState->hasActiveServer())
        startGuarded(m_appState->content().loadHome(true));
}

void AppBootstrap::showKeyringFailure()
{
    if (m_window)
        SnackBar::show(m_window.get(), m_appState->error());
    else
        m_keyringFailureUnshown = true; // failed before the window was there: shown with it
}

QCoro::Task<> AppBootstrap::loadPackageInfo(QString productName)
{
    // Any failure leaves the first identity in place, silently.
    try {
        const PackageInfo info = co_await m_options.readPackageInfo();
        const QString version = info.version + u'+' + info.buildNumber;
        ServerApiBootstrap::configure(version, productName, productName);
        AppDiagnosticsLogger::instance().info(u"app", u"Package info loaded",
                                              {{u"version"_qs, version}, {u"product"_qs, productName}});
    } catch (...) {
    }
}

int AppBootstrap::main(int argc, char *argv[])
{
    // Before any thread starts: the players' threads would each get allocator pools of their own.
    AllocatorPools::limitForProcess();
    // 1. Error hooks first, so the toolkit's own start-up messages are caught too.
    installDiagnosticsHooks();
    const AppConfig &config = AppConfig::current();
    // Set before the toolkit so that the settings' place is known to the keyring's search.
    QApplication::setApplicationName(toId(config.product()));
    // The keyring answers the saved servers' tokens while the toolkit starts, so that the first
    // frame can already show the signed-in home; the search runs only with an active server saved.
    KeyringPrefetch keyring(toId(config.product()), [settings = SettingsStore::defaultPath()] {
        return SettingsStore::peekString(settings, AppState::activeServerIdKey).has_value();
    });
    FontDatabaseWarmUp fonts;
    // No GL context here: the video and web views make the shared one when they first need it.
    QApplication app(argc, argv);
    fonts.applicationReady();
    QApplication::setApplicationDisplayName(config.displayName());
    QApplication::setApplicationVersion(QString::fromLatin1(build::version));

    SettingsStore store;
    KeychainSecretStore secrets(toId(config.product()));
    Options options;
    options.waitForFontDatabase = [&fonts] { fonts.wait(); };
    options.keyringPrefetch = &keyring;
    AppBootstrap bootstrap(store, secrets, std::move(options));
    // Logout, shutdown and kill end the loop as a close does; a display gone ends the process
    // from inside the loop, with nobody left to tell about a write that fails then.
    SessionEnd sessionEnd([&bootstrap, &store] {
        const QSignalBlocker quiet(store);
        bootstrap.writePending();
    });
    // 2. Everything else inside the guarded zone.
    startGuarded(startUp(bootstrap));
    const int code = app.exec();
    // A start-up that failed early may not have waited for it; the database goes with the app.
    fonts.wait();
    return code;
}

} // namespace tavimo
