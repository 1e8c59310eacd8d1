#include "app_fixture.h"
#include "demo_media_server.h"

#include "app/app_bootstrap.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_shell.h"
#include "app/services/desktop_window.h"
#include "app/services/tv_remote/tv_remote_command_dispatcher.h"
#include "app/tavimo_app.h"
#include "core/app_diagnostics_logger.h"
#include "core/keyring_prefetch.h"
#include "core/secret_store.h"
#include "server_api/services/emby_api.h"
#include "ui/navigator.h"

#include <QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <stdexcept>

using namespace tavimo;
using tavimo::test::await;

namespace {

// The log entries written since a mark.
struct LogMark
{
    qsizetype start = AppDiagnosticsLogger::instance().snapshot().size();
    QList<AppDiagnosticsLogEntry> since() const { return AppDiagnosticsLogger::instance().snapshot().mid(start); }
    QStringList messages(QStringView category) const
    {
        QStringList out;
        for (const AppDiagnosticsLogEntry &e : since())
            if (e.category == category)
                out << e.message;
        return out;
    }
    AppDiagnosticsLogEntry find(QStringView message) const
    {
        for (const AppDiagnosticsLogEntry &e : since())
            if (e.message == message)
                return e;
        return {};
    }
};

// Whether a shared library whose file name contains the text is mapped into this process.
bool libraryMapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains(name);
}

// The real keyring, whose answers are held until let go (as a keyring does behind an unlock
// prompt); each read notes how long the log was when it was asked.
class HeldKeyring final : public QObject, public SecretStore
{
    Q_OBJECT
public:
    const QString service = u"tavimo-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainSecretStore keyring{service};
    bool holding = true;
    QStringList reads;
    QList<qsizetype> logSizeAtRead;

    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        reads << name;
        logSizeAtRead << AppDiagnosticsLogger::instance().snapshot().size();
        if (holding)
            co_await qCoro(this, &HeldKeyring::released);
        auto reading = keyring.read(name);
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString name, QString secret) override
    {
        auto writing = keyring.write(name, secret);
        co_await std::move(writing);
    }
    QCoro::Task<> remove(QString name) override
    {
        auto removing = keyring.remove(name);
        co_await std::move(removing);
    }
    void release()
    {
        holding = false;
        emit released();
    }

signals:
    void released();
};

// Calls back at the first paint of any widget of the root window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::function<void()> seen) : m_seen(std::move(seen)) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (m_seen && event->type() == QEvent::Paint && widget && qobject_cast<TavimoApp *>(widget->window()))
            std::exchange(m_seen, {})();
        return false;
    }

private:
    std::function<void()> m_seen;
};

struct Startup
{
    test::TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;

    // The first frame starts loading libmpv on a worker; its initialisers read the environment,
    // which `dirs` rewrites when it goes, and getenv races with setenv.
    ~Startup() { QThreadPool::globalInstance()->waitForDone(); }
};

// A start-up with the demo server saved as the active one, signed in to as a user would: its
// token is in the real keyring and none is in the settings file. id stays empty on failure.
struct SavedServerStartup
{
    Startup s;
    HeldKeyring keyring;
    test::DemoMediaServer demo{test::DemoMediaServerOptions{.makeClips = false}};
    QString id;
    QString token;

    SavedServerStartup()
    {
        keyring.holding = false;
        AppState earlier(s.store, keyring);
        await(earlier.loadFromStorage());
        const std::optional<QString> added = await(earlier.serverSessions().addServer(
            {}, demo.baseUrl().toString(), {}, demo.password(), {}, {}, u"http"_qs, demo.username()));
        if (!added) {
            qWarning("could not add the demo server: %s", qPrintable(earlier.error()));
            return;
        }
        id = *added;
        token = earlier.serverById(id)->token;
        s.store.flush();
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void startsInOrderAndShowsTheRootView()
    {
        Startup s;
        LogMark mark;
        AppBootstrap bootstrap(s.store, s.secrets);
        await(bootstrap.bootstrapApp());

        QCOMPARE(mark.messages(u"app"),
                 (QStringList{u"Application bootstrap started"_qs, u"Package info loaded"_qs, u"App state loaded"_qs}));
        const AppDiagnosticsLogEntry started = mark.find(u"Application bootstrap started");
        QCOMPARE(started.level, AppDiagnosticsLogLevel::Info);
        QCOMPARE(started.data.value(u"platform"_qs), u"linux"_qs);
        QCOMPARE(started.data.value(u"isTv"_qs), u"false"_qs);
        const AppDiagnosticsLogEntry package = mark.find(u"Package info loaded");
        QCOMPARE(package.data.value(u"version"_qs), u"1.0.0+1"_qs);
        QCOMPARE(package.data.value(u"product"_qs), u"Tavimo"_qs);
        const AppDiagnosticsLogEntry loaded = mark.find(u"App state loaded");
        QCOMPARE(loaded.data.value(u"servers"_qs), u"0"_qs);
        QCOMPARE(loaded.data.value(u"playerCore"_qs), u"mpv"_qs);
        QCOMPARE(loaded.data.value(u"tvBuiltInProxyEnabled"_qs), u"false"_qs);
        QCOMPARE(EmbyApi::appVersion(), u"1.0.0+1"_qs);
        QCOMPARE(EmbyApi::userAgentProduct(), u"Tavimo"_qs);

        TavimoApp *window = bootstrap.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), u"Tavimo"_qs);
        QCOMPARE(window->navigationKey(), u"nav:none"_qs);
        auto *shell = qobject_cast<DesktopShell *>(window->navigator()->home());
        QVERIFY(shell && qobject_cast<DesktopServerPage *>(shell->home()));
        QCOMPARE(TvRemoteCommandDispatcher::instance().rootNavigatorKey(), &rootNavigatorKey());
        QCOMPARE(rootNavigatorKey().current.data(), window->navigator());
        QCOMPARE(DesktopWindow::mainWindow(), window);
        QSignalSpy firstFrame(window, &TavimoApp::firstFrameShown);
        QVERIFY(firstFrame.wait(5000));
        // The web engine is mapped only when a plugin page shows a web page.
        QVERIFY(!libraryMapped("libQt6WebEngineCore"));
    }

    void themeModeFromTheSystemWhenUnset_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no key
        QTest::addColumn<QString>("expected");
        // The offscreen platform's palette is light.
        QTest::newRow("missing") << QString() << u"light"_qs;
        QTest::newRow("system") << u"system"_qs << u"light"_qs;
        QTest::newRow("unknown") << u"sepia"_qs << u"light"_qs;
        QTest::newRow("dark kept") << u"dark"_qs << u"dark"_qs;
        QTest::newRow("light kept") << u"light"_qs << u"light"_qs;
    }
    void themeModeFromTheSystemWhenUnset()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Startup s;
        if (!stored.isEmpty())
            QVERIFY(s.store.setString(u"themeMode_v1"_qs, stored));
        AppBootstrap bootstrap(s.store, s.secrets);
        await(bootstrap.bootstrapApp());
        QCOMPARE(s.store.getString(u"themeMode_v1"_qs), std::optional<QString>(expected));
        QCOMPARE(bootstrap.window()->theme().isDark(), expected == u"dark");
    }

    void failedPackageReadKeepsTheFirstVersion()
    {
        Startup s;
        LogMark mark;
        AppBootstrap::Options options;
        options.readPackageInfo = []() -> QCoro::Task<PackageInfo> {
            throw std::runtime_error("no package information");
            co_return PackageInfo{};
        };
        AppBootstrap bootstrap(s.store, s.secrets, options);
        await(bootstrap.bootstrapApp());
        QCOMPARE(mark.messages(u"app"), (QStringList{u"Application bootstrap started"_qs, u"App state loaded"_qs}));
        QCOMPARE(EmbyApi::appVersion(), u"1.0.0"_qs);
        QVERIFY(bootstrap.window()->isVisible());
    }

    // The active server's token is asked of the keyring before anything else of start-up, and
    // the first frame is painted while the keyring has not answered; its answer is taken once
    // it comes, without asking again.
    void activeServerSecretReadFromTheStartWithoutHoldingTheFirstFrame()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
        SavedServerStartup f;
        auto &[s, keyring, demo, id, token] = f;
        QVERIFY(!id.isEmpty());
        QVERIFY(!s.store.getString(u"servers_v1"_qs).value_or(QString()).contains(token));
        keyring.holding = true;
        keyring.reads.clear();
        keyring.logSizeAtRead.clear();
        const QString secretName = AppState::serverSecretName(id);

        const LogMark mark;
        AppBootstrap bootstrap(s.store, keyring);
        await(bootstrap.bootstrapApp());
        QCOMPARE(keyring.reads.value(0), secretName);
        // Asked before "Application bootstrap started" was logged.
        for (const AppDiagnosticsLogEntry &e : mark.since().mid(0, keyring.logSizeAtRead.value(0) - mark.start))
            QVERIFY2(e.category != u"app", qPrintable(e.message));
        TavimoApp *window = bootstrap.window();
        QSignalSpy firstFrame(window, &TavimoApp::firstFrameShown);
        QVERIFY(firstFrame.wait(5000));
        AppState *state = bootstrap.appState();
        QVERIFY(!state->hasActiveServer());

        keyring.release();
        QTRY_COMPARE_WITH_TIMEOUT(state->token(), std::optional<QString>(token), 10000);
        QCOMPARE(keyring.reads.count(secretName), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!state->content().homeSectionKeys().isEmpty(), 10000);
        await(keyring.keyring.remove(secretName));
    }

    // The keyring searched from the process's first moments: once it has answered, the first
    // frame is already the signed-in home, and the token is not asked for again.
    void keyringSearchedBeforeTheToolkitGivesTheFirstFrameTheHome()
    {
        SavedServerStartup f;
        auto &[s, keyring, demo, id, token] = f;
        QVERIFY(!id.isEmpty());
        const QString settingsPath = s.store.path();
        KeyringPrefetch prefetch(keyring.service, [settingsPath] {
            return SettingsStore::peekString(settingsPath, AppState::activeServerIdKey).has_value();
        });
        QTRY_VERIFY_WITH_TIMEOUT(prefetch.finished().isFinished(), 30000);
        // Whatever still reached the keyring would wait: nothing of the first frame may.
        keyring.holding = true;
        keyring.reads.clear();

        std::optional<bool> serverPageAtFirstPaint;
        AppBootstrap::Options options;
        options.keyringPrefetch = &prefetch;
        AppBootstrap bootstrap(s.store, keyring, options);
        FirstPaint firstPaint([&] {
            serverPageAtFirstPaint = bootstrap.window()->findChild<DesktopServerPage *>() != nullptr;
        });
        await(bootstrap.bootstrapApp());
        QTRY_VERIFY(serverPageAtFirstPaint);
        QVERIFY(!*serverPageAtFirstPaint);
        AppState *state = bootstrap.appState();
        QVERIFY(state->hasActiveServer());
        QTRY_VERIFY_WITH_TIMEOUT(!state->content().homeSectionKeys().isEmpty(), 10000);
        QVERIFY(!keyring.reads.contains(AppState::serverSecretName(id)));
        keyring.release();
        await(keyring.keyring.remove(AppState::serverSecretName(id)));
    }

    // With no saved server nothing waits for the keyring: it is not asked (nor its library
    // loaded) before the first frame, and is read after it.
    void emptyStartAsksTheKeyringAfterTheFirstFrame()
    {
        Startup s;
        HeldKeyring keyring;
        keyring.holding = false;
        // The reads asked for when the window first painted, as the window itself sees it.
        std::optional<QStringList> readsAtFirstPaint;
        FirstPaint firstPaint([&] { readsAtFirstPaint = keyring.reads; });
        AppBootstrap bootstrap(s.store, keyring);
        await(bootstrap.bootstrapApp());
        QTRY_VERIFY(readsAtFirstPaint);
        QCOMPARE(*readsAtFirstPaint, QStringList());
        QTRY_VERIFY(keyring.reads.contains(u"tmdbApiKey_v1"_qs));
    }

    void toolkitMessagesReachTheLog()
    {
        LogMark mark;
        AppBootstrap::installDiagnosticsHooks();
        qCritical("render target lost");
        qDebug("plain line");
        qInfo("info line");
        AppBootstrap::uninstallDiagnosticsHooks();
        qDebug("after the hooks");

        const QList<AppDiagnosticsLogEntry> entries = mark.since();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].level, AppDiagnosticsLogLevel::Error);
        QCOMPARE(entries[0].category, u"qt"_qs);
        QCOMPARE(entries[0].message, u"render target lost"_qs);
        QCOMPARE(entries[0].data.value(u"error"_qs), u"render target lost"_qs);
        QCOMPARE(entries[0].data.value(u"library"_qs), u"default"_qs);
        for (int i : {1, 2}) {
            QCOMPARE(entries[i].level, AppDiagnosticsLogLevel::Debug);
            QCOMPARE(entries[i].category, u"stdout"_qs);
        }
        QCOMPARE(entries[1].message, u"plain line"_qs);
        QCOMPARE(entries[2].message, u"info line"_qs);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
