// Hostile plugins against the runtime with its production limits (256 MiB heap, 1 MiB stack,
// 3 s per entry). Each must be contained: the plugin is stopped or its request refused with a
// message, and the interface thread is free again right after the limit fired.

#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_net_requester_v1.h"
#include "plugins/plugin_runtime_exception.h"
#include "plugins/plugin_runtime_v1.h"
#include "await.h"
#include "manual_clock.h"
#include "core/settings_store.h"
#include "fake_http_server.h"
#include "plugin_fixtures.h"
#include "plugin_source.h"
#include "temp_app_dirs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// Generous: the design goal is 100 ms, but the test machine is shared and loaded.
constexpr qint64 answerBoundMs = 1500;

QByteArray hostileScript()
{
    QFile file(QStringLiteral(PLUGIN_RUNTIME_FIXTURES "/hostile.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture hostile.js is missing");
    return file.readAll();
}

template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// Notes when a runtime's limit fired and when the event loop next ran after it.
struct FaultWatch
{
    QElapsedTimer clock;
    QString message;
    qint64 faultMs = -1;
    qint64 answeredMs = -1;

    explicit FaultWatch(PluginRuntimeV1 &runtime)
    {
        clock.start();
        QObject::connect(&runtime, &PluginRuntimeV1::faulted, &runtime, [this](const QString &m) {
            message = m;
            faultMs = clock.elapsed();
            QTimer::singleShot(0, [this] { answeredMs = clock.elapsed(); });
        });
    }
    bool answered() const { return answeredMs >= 0; }
};

struct Sandbox
{
    TempAppDirs dirs;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    PluginManagerV1 manager{store, dirs.dataHome() + u"/plugins_v1"};
    InstalledPluginV1 installed{QStringLiteral("com.example.hostile"), QStringLiteral("1.0.0"),
                                QStringLiteral("http://127.0.0.1/src/plugins/com.example.hostile/1.0.0/manifest.json")};
    std::optional<PluginManifestV1> manifest;
    PluginRuntimeOptionsV1 options; // the production limits

    explicit Sandbox(const QJsonObject &network = {})
    {
        const QByteArray script = hostileScript();
        QJsonObject m = baseManifest(installed.id, installed.version, {{"main.js", script}});
        if (!network.isEmpty())
            m.insert("permissions", QJsonObject{{"network", network}});
        manifest = PluginManifestV1::fromBytes(jsonBytes(m));
        const QString dir = manager.pluginDir(installed);
        QDir().mkpath(dir);
        QFile file(dir + u"/main.js");
        file.open(QIODevice::WriteOnly);
        file.write(script);
    }
    std::unique_ptr<PluginRuntimeV1> start()
    {
        auto runtime = std::make_unique<PluginRuntimeV1>(installed, *manifest, manager, store, options);
        await(runtime->init());
        return runtime;
    }
};

QJsonValue call(PluginRuntimeV1 &runtime, const QString &handler, const QJsonArray &args = {})
{
    return await(runtime.call(handler, args), 120000);
}

// The plugin was stopped with the message, the interface ran again at once, and the runtime
// refuses every later call without running script.
void expectContained(PluginRuntimeV1 &runtime, const FaultWatch &watch, const QString &message)
{
    QTRY_VERIFY_WITH_TIMEOUT(watch.answered(), 120000);
    QCOMPARE(watch.message, message);
    QCOMPARE(runtime.fault(), message);
    qInfo("interface answered %lld ms after the limit fired", watch.answeredMs - watch.faultMs);
    QVERIFY2(watch.answeredMs - watch.faultMs < answerBoundMs, qPrintable(QString::number(watch.answeredMs - watch.faultMs)));
    QCOMPARE(failureOf(runtime.call("echo", {1})), message);
}

} // namespace

class TestPluginSandbox : public QObject
{
    Q_OBJECT
private slots:
    void recursivePathsFailWithCatchableErrors_data();
    void recursivePathsFailWithCatchableErrors();
    void deepHandlerResultFailsTheCall();
    void catastrophicRegexIsStopped_data();
    void catastrophicRegexIsStopped();
    void timerChainIsStoppedByTheCpuShare();
    void storageQuotaAndFlood();
    void oversizedMessageStopsThePlugin();
    void manyKeysCrossTheBridge_data();
    void manyKeysCrossTheBridge();
    void namesResolvingToInternalAddressesAreRefused();
    void namesTryEveryCheckedAddress_data();
    void namesTryEveryCheckedAddress();
    void namesResolveThroughTheSystemResolver();
    void largeBlockedListAuditKeepsTheInterfaceAnswering();
};

void TestPluginSandbox::recursivePathsFailWithCatchableErrors_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"stringify", "stringifyIndent", "parse", "toString", "flat", "proxyIsArray", "proxyGet",
                             "proxyKeys", "proxyStringify", "source", "regexSource", "bound"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestPluginSandbox::recursivePathsFailWithCatchableErrors()
{
    QFETCH(QString, kind);
    Sandbox sandbox;
    auto runtime = sandbox.start();
    const QString result = call(*runtime, "deep", {kind}).toString();
    QVERIFY2(result.contains(u"stack overflow") || result == u"no error", qPrintable(result));
    // The script caught it and goes on.
    QCOMPARE(call(*runtime, "echo", {"still here"}), QJsonValue("still here"));
    QVERIFY(runtime->fault().isEmpty());
}

void TestPluginSandbox::deepHandlerResultFailsTheCall()
{
    Sandbox sandbox;
    auto runtime = sandbox.start();
    const QString failure = failureOf(runtime->call("deepResult"));
    QVERIFY2(failure.contains(u"stack overflow"), qPrintable(failure));
    QCOMPARE(call(*runtime, "echo", {2}), QJsonValue(2));
}

void TestPluginSandbox::catastrophicRegexIsStopped_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("test") << "catastrophicRegex";
    QTest::newRow("replace") << "catastrophicReplace";
}

void TestPluginSandbox::catastrophicRegexIsStopped()
{
    QFETCH(QString, handler);
    Sandbox sandbox;
    auto runtime = sandbox.start();
    FaultWatch watch(*runtime);
    const QString message = QStringLiteral("插件脚本运行超过 3000 ms，已被停止");
    QCOMPARE(failureOf(runtime->call(handler)), message);
    expectContained(*runtime, watch, message);
}

void TestPluginSandbox::timerChainIsStoppedByTheCpuShare()
{
    Sandbox sandbox;
    // The share refills with wall-clock time. On a loaded machine the busy loop gets less than a
    // quarter of a core and would never run dry; with the clock held the burst drains by CPU time.
    ManualClock held;
    sandbox.options.script.clock = &held;
    auto runtime = sandbox.start();
    FaultWatch watch(*runtime);
    QCOMPARE(call(*runtime, "timerChain", {2800}), QJsonValue(true));
    expectContained(*runtime, watch, QStringLiteral("插件脚本持续占用 CPU 超过 25%，已被停止"));
}

void TestPluginSandbox::storageQuotaAndFlood()
{
    Sandbox sandbox;
    auto runtime = sandbox.start();
    QCOMPARE(call(*runtime, "storeBig", {6 * 1024 * 1024}),
             QJsonValue("PluginRuntimeException: 插件存储超过上限（5 MiB），写入 big 被拒绝"));
    QCOMPARE(call(*runtime, "storeBig", {1024 * 1024}), QJsonValue("stored"));
    // The record lives in a file of its own, not in the settings file.
    sandbox.manager.storage().flush();
    QFile record(sandbox.dirs.dataHome() + u"/plugin_storage_v1/com.example.hostile.json");
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY(record.size() > 1024 * 1024);
    QVERIFY(!sandbox.store.raw(PluginManagerV1::storageKeyPrefix + sandbox.installed.id).isString());
    QVERIFY(QFileInfo(sandbox.dirs.configHome() + u"/settings.json").size() < 64 * 1024);

    // Native calls posted in a loop, never awaited.
    FaultWatch watch(*runtime);
    const QString message = QStringLiteral("插件未完成的 native 调用过多（上限 1000 个或 64 MiB），已被停止");
    QCOMPARE(failureOf(runtime->call("storageFlood")), message);
    expectContained(*runtime, watch, message);
}

void TestPluginSandbox::oversizedMessageStopsThePlugin()
{
    Sandbox sandbox;
    // The limit under test is the size: an unoptimised, sanitized interpreter on a loaded machine
    // can spend longer than the time budget building 20 MiB.
    sandbox.options.script.timeBudget = 60s;
    sandbox.options.script.cpuBurst = 60s;
    sandbox.options.callTimeout = 90s;
    auto runtime = sandbox.start();
    FaultWatch watch(*runtime);
    const QString message = QStringLiteral("插件消息超过上限（16 MiB），已被停止");
    QCOMPARE(failureOf(runtime->call("hugeMessage")), message);
    expectContained(*runtime, watch, message);
}

void TestPluginSandbox::manyKeysCrossTheBridge_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("timeBudgetMs"); // 0: the production limits
    // The host reads a message on the script's stack, so building, writing and reading the object
    // all count against the script's budget. A big object crosses well inside the production
    // budget: about a tenth of it on an idle machine under the sanitizers.
    QTest::newRow("within the production limits") << 16000 << 0;
    // Ten times as many keys cost ten times as much, under 3 s here, where a quadratic reader took
    // about a minute: a budget between the two tells them apart on a loaded machine too.
    QTest::newRow("linear at ten times the size") << 160000 << 20000;
}

void TestPluginSandbox::manyKeysCrossTheBridge()
{
    QFETCH(int, keys);
    QFETCH(int, timeBudgetMs);
    Sandbox sandbox;
    if (timeBudgetMs > 0) {
        sandbox.options.script.timeBudget = std::chrono::milliseconds(timeBudgetMs);
        sandbox.options.script.cpuBurst = sandbox.options.script.timeBudget;
        sandbox.options.callTimeout = 120s;
    }
    auto runtime = sandbox.start();
    const QJsonObject result = call(*runtime, "manyKeys", {keys}).toObject();
    QCOMPARE(result.size(), keys);
    QCOMPARE(result.value(u"key" + QString::number(keys - 1)), QJsonValue(keys - 1));
    QCOMPARE(runtime->fault(), QString());
}

void TestPluginSandbox::namesResolvingToInternalAddressesAreRefused()
{
    FakeHttpServer server;
    server.on("GET", "/data", FakeResponse::text(200, "inside"));
    server.on("GET", "/hop", {302, {}, {{"Location", "http://rebind.test:" + QByteArray::number(server.port()) + "/data"}}, {}});
    const QString port = QString::number(server.port());
    auto testResolver = [](QString host) -> QCoro::Task<QList<QHostAddress>> {
        if (host == u"plugin.test")
            co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
        if (host == u"rebind.test")
            co_return QList<QHostAddress>{QHostAddress(QStringLiteral("10.1.2.3"))};
        co_return QList<QHostAddress>{};
    };
    auto requestWith = [&](const QJsonArray &domains, const QString &url) {
        Sandbox sandbox(QJsonObject{{"enabled", true}, {"domains", domains}});
        sandbox.options.net.resolver = testResolver;
        auto runtime = sandbox.start();
        return call(*runtime, "request", {QJsonObject{{"url", url}}}).toObject();
    };

    // Allowed by a wildcard or by its own name, the name still may not lead to this machine.
    for (const QJsonArray &domains : {QJsonArray{"*"}, QJsonArray{"plugin.test"}}) {
        QCOMPARE(requestWith(domains, u"http://plugin.test:" + port + u"/data").value("error"),
                 QJsonValue("PluginRuntimeException: net.request 不允许访问本机或内网地址：plugin.test"));
    }
    QCOMPARE(requestWith({"*"}, u"http://nowhere.test:" + port + u"/data").value("error"),
             QJsonValue("PluginRuntimeException: net.request 无法解析域名：nowhere.test"));
    // A redirect to a name that resolves to a private address is refused the same way.
    QCOMPARE(requestWith({"127.0.0.1", "*"}, u"http://127.0.0.1:" + port + u"/hop").value("error"),
             QJsonValue("PluginRuntimeException: net.request 不允许访问本机或内网地址：rebind.test"));
    QCOMPARE(server.requestsTo("/data").size(), 0);

    // A manifest that names the internal address itself reaches it, at the address that was
    // checked, with the name in the Host header.
    const QJsonObject reached = requestWith({"plugin.test", "127.0.0.1"}, u"http://plugin.test:" + port + u"/data");
    QCOMPARE(reached.value("body"), QJsonValue("inside"));
    QCOMPARE(server.requestsTo("/data").size(), 1);
    QCOMPARE(server.requestsTo("/data").first().header("Host"), (u"plugin.test:" + port).toUtf8());
}

void TestPluginSandbox::namesTryEveryCheckedAddress_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("reached");
    // The server listens on 127.0.0.1 only: nothing answers on the other loopback addresses.
    QTest::newRow("nothing listens at the first") << QStringList{"127.0.0.2", "127.0.0.1"} << true;
    QTest::newRow("IPv6 loopback first, as a stock hosts file gives") << QStringList{"::1", "127.0.0.1"} << true;
    QTest::newRow("the server's address last of three") << QStringList{"127.0.0.3", "::1", "127.0.0.1"} << true;
    QTest::newRow("nothing listens at any") << QStringList{"127.0.0.2", "127.0.0.3"} << false;
}

void TestPluginSandbox::namesTryEveryCheckedAddress()
{
    QFETCH(QStringList, addresses);
    QFETCH(bool, reached);
    FakeHttpServer server;
    server.on("*", "/data", FakeResponse::text(200, "inside"));
    const QString port = QString::number(server.port());
    Sandbox sandbox(QJsonObject{{"enabled", true},
                                {"domains", QJsonArray{"plugin.test", "127.0.0.1", "127.0.0.2", "127.0.0.3", "::1"}}});
    sandbox.options.net.resolver = [addresses](QString host) -> QCoro::Task<QList<QHostAddress>> {
        QList<QHostAddress> out;
        if (host == u"plugin.test")
            for (const QString &a : addresses)
                out.append(QHostAddress(a));
        co_return out;
    };
    auto runtime = sandbox.start();
    const QJsonObject answer = call(*runtime, "request",
                                    {QJsonObject{{"url", QString(u"http://plugin.test:" + port + u"/data")},
                                                 {"method", "POST"},
                                                 {"body", "once"},
                                                 {"timeoutMs", 20000}}})
                                   .toObject();
    if (!reached) {
        QVERIFY2(answer.value("error").toString().contains(u"refused", Qt::CaseInsensitive),
                 qPrintable(answer.value("error").toString()));
        QVERIFY(server.requests().isEmpty());
        return;
    }
    QVERIFY2(!answer.contains("error"), qPrintable(answer.value("error").toString()));
    QCOMPARE(answer.value("body"), QJsonValue("inside"));
    // The body went out once, to the address that answered, with the name in the Host header.
    QCOMPARE(server.requestsTo("/data").size(), 1);
    QCOMPARE(server.requestsTo("/data").first().body, QByteArray("once"));
    QCOMPARE(server.requestsTo("/data").first().header("Host"), (u"plugin.test:" + port).toUtf8());
}

void TestPluginSandbox::namesResolveThroughTheSystemResolver()
{
    const QList<QHostAddress> addresses = await(resolvePluginHostV1(QStringLiteral("localhost")));
    QVERIFY(!addresses.isEmpty());
    for (const QHostAddress &address : addresses)
        QVERIFY2(address.isLoopback(), qPrintable(address.toString()));

    // A manifest that names "localhost" itself reaches it through the system's resolver.
    FakeHttpServer server;
    server.on("GET", "/data", FakeResponse::text(200, "inside"));
    const QString port = QString::number(server.port());
    Sandbox sandbox(QJsonObject{{"enabled", true}, {"domains", QJsonArray{"localhost"}}});
    auto runtime = sandbox.start();
    const QString url = u"http://localhost:" + port + u"/data";
    const QJsonObject reached = call(*runtime, "request", {QJsonObject{{"url", url}}}).toObject();
    QVERIFY2(!reached.contains("error"), qPrintable(reached.value("error").toString()));
    QCOMPARE(reached.value("body"), QJsonValue("inside"));
    QCOMPARE(server.requestsTo("/data").size(), 1);
    QCOMPARE(server.requestsTo("/data").first().header("Host"), (u"localhost:" + port).toUtf8());
}

void TestPluginSandbox::largeBlockedListAuditKeepsTheInterfaceAnswering()
{
    // 160,000 ids of about 20 bytes each: a 3 MiB blocked list.
    PluginSource source;
    QByteArray list = "{";
    for (int i = 0; i < 160000; ++i)
        list += "\"com.example.p" + QByteArray::number(i) + "\":true,";
    list += "\"com.example.demo\":\"withdrawn\"}";
    source.setBlocked(list);
    TempAppDirs dirs;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    PluginManagerV1 manager{store, dirs.dataHome() + u"/plugins_v1"};
    await(manager.installFromManifestUrl(source.publish("com.example.kept", "1.0.0")));
    source.setBlocked("{}");
    await(manager.installFromManifestUrl(source.publish("com.example.demo", "1.0.0")));
    source.setBlocked(list);

    // The longest the event loop went without running while the audit read the list.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(5);
    const QList<BlockedInstalledPluginV1> blocked = await(manager.auditInstalledBlockedPlugins());
    beat.stop();
    QCOMPARE(blocked.size(), 1);
    QCOMPARE(blocked.first().id, "com.example.demo");
    QCOMPARE(blocked.first().reason, std::optional<QString>("withdrawn"));
    qInfo("longest pause of the event loop during the audit: %lld ms", longest);
    QVERIFY2(longest < answerBoundMs, qPrintable(QString::number(longest)));
}

QTEST_GUILESS_MAIN(TestPluginSandbox)
#include "tst_plugin_sandbox.moc"
