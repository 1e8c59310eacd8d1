/*
 * Drives the plugin runtime end to end: real JavaScript runs in it, and its answers, stored data,
 * log lines and HTTP traffic are checked from the host side. Tests build a Plugin, which lays out
 * a manifest and an entry script in temporary folders, adjust its options, then create or start a
 * runtime and await calls by handler name. Network tests point the script at local fake servers
 * and read back what those recorded. Failures are compared by their exact message for the most
 * part, so the wording of the runtime's errors is part of what is checked here.
 */
#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_net_requester_v1.h"
#include "plugins/plugin_runtime_exception.h"
#include "plugins/plugin_runtime_v1.h"
#include "plugins/plugin_script_json.h"
#include "await.h"
#include "core/settings_store.h"
#include "fake_http_server.h"
#include "plugin_fixtures.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"
#include "two_origins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <optional>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// The macro is a string literal holding the fixture folder, joined to the file name by the
// preprocessor's literal concatenation. A missing fixture aborts the whole run, since without a
// script the tests built on it would only fail with misleading errors.
QByteArray fixtureScript()
{
    QFile file(QStringLiteral(PLUGIN_RUNTIME_FIXTURES "/counter.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture counter.js is missing");
    return file.readAll();
}

// QJsonDocument takes only an array or an object at the top level, so the text is wrapped in
// brackets and the first element taken: `42` is parsed as `[42]` and gives the number 42. This
// lets data rows hold bare strings, numbers and null.
QJsonValue parse(const QString &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[" + json.toUtf8() + "]"));
    return document.array().first();
}

// The reverse of parse(): the value is printed inside a one-element array and the brackets are cut
// off, so `[42]` becomes `42`. An undefined value goes into the array as null, so a missing member
// reads as `null` here.
QString text(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Awaits the task and gives back the message it failed with, dropping any result. A task that
// succeeds yields a marker text, so a comparison with an expected message fails visibly instead of
// passing by accident.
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

// Lines printed through Qt's message handler while one of these lives.
class PrintedLines
{
public:
    // The handler must be a plain function pointer, so the lambda can't capture this object and
    // reaches it through the static s_lines. That pointer is set before the handler goes in,
    // because a message may arrive at once. Only one PrintedLines may live at a time, as they
    // would share the pointer.
    PrintedLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &line) {
            s_lines->append(line);
        });
    }
    // The previous handler goes back first; clearing the pointer before that would leave a moment
    // in which a message is appended through null.
    ~PrintedLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList &lines() const { return m_lines; }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// One installed plugin on disk with its manager and store.
struct Plugin
{
    // Declaration order matters: the store and the manager take their paths from dirs, and the
    // manager takes the store, so each must be built after what it uses.
    TempAppDirs dirs;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    PluginManagerV1 manager{store, dirs.dataHome() + u"/plugins_v1"};
    InstalledPluginV1 installed{QStringLiteral("com.example.counter"), QStringLiteral("1.0.0"),
                                QStringLiteral("http://127.0.0.1/src/plugins/com.example.counter/1.0.0/manifest.json")};
    // Filled in the constructor body, once the JSON has been put together from the script and the
    // permissions; create() dereferences it without a check.
    std::optional<PluginManifestV1> manifest;
    // Handed over in create(), so a test that wants other limits must change them before it calls
    // create() or start().
    PluginRuntimeOptionsV1 options;

    // Builds a manifest that lists main.js with the given script and, unless writeEntry is false,
    // puts that script into the plugin's folder. With writeEntry false the manifest still names
    // main.js, which is how the missing entry file case comes about.
    explicit Plugin(const QByteArray &script = fixtureScript(), const QJsonObject &network = {}, bool writeEntry = true)
    {
        QJsonObject m = baseManifest(installed.id, installed.version, {{"main.js", script}});
        // Without a network argument the manifest gets no network permission from here; a
        // non-empty object goes in unchanged as permissions.network.
        if (!network.isEmpty())
            m.insert("permissions", QJsonObject{{"network", network}});
        manifest = PluginManifestV1::fromBytes(jsonBytes(m));
        if (writeEntry) {
            const QString dir = manager.pluginDir(installed);
            QDir().mkpath(dir);
            QFile file(dir + u"/main.js");
            file.open(QIODevice::WriteOnly);
            file.write(script);
        }
        // Short bounds so that runaway scripts end quickly. The expected messages quote both
        // figures, 300 ms and 32 MiB, so a change here has to be carried into those texts.
        options.script.timeBudget = 300ms;
        options.script.memoryBytes = 32u * 1024 * 1024;
    }

    // Gives a runtime that has not been initialised, for tests that expect init() to fail or want
    // to await it themselves.
    std::unique_ptr<PluginRuntimeV1> create()
    {
        return std::make_unique<PluginRuntimeV1>(installed, *manifest, manager, store, options);
    }
    // Returns only after init() has succeeded; if it fails, the exception leaves this function and
    // the test that called it.
    std::unique_ptr<PluginRuntimeV1> start()
    {
        auto runtime = create();
        await(runtime->init());
        return runtime;
    }
    // Reads the record through the manager, past the script, so a test sees what the host holds
    // and not what the plugin claims.
    QJsonObject storage() { return manager.storage().read(installed.id); }
};

// For calls that should succeed: a failure comes out as an exception. Expected failures go through
// failureOf() with the task itself.
QJsonValue call(PluginRuntimeV1 &runtime, const QString &handler, const QJsonArray &args = {})
{
    return await(runtime.call(handler, args));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with `_data` supplies the rows for
// the slot of the same name, which then runs once per row. Every run builds its own Plugin where
// it needs one, so no stored state passes between rows.
class TestPluginRuntime : public QObject
{
    Q_OBJECT
private slots:
    void runsFixturePlugin();
    void hostCalls_data();
    void hostCalls();
    void callIdsAndStaleAnswers();
    void initFailures_data();
    void initFailures();
    void disposeAndTimeouts();
    void timerNeverFiresAfterDispose_data();
    void timerNeverFiresAfterDispose();
    void storageMethods_data();
    void storageMethods();
    void storageIsSharedAndTolerant();
    void storedRecordThatIsADanglingLinkKeepsWhatIsStored_data();
    void storedRecordThatIsADanglingLinkKeepsWhatIsStored();
    void logLines();
    void netRequest_data();
    void netRequest();
    void netRequestWire();
    void netRequestRedirectToForbiddenHost();
    void netRequestCredentialsStayWithTheirOrigin_data();
    void netRequestCredentialsStayWithTheirOrigin();
    void internalHosts_data();
    void internalHosts();
    void hostileScripts_data();
    void hostileScripts();
    void hostileEntryScripts_data();
    void hostileEntryScripts();
    void deepRecursionIsAnOrdinaryError();
    void scriptLiteralEscapesLineSeparators();
};

// Follows the fixture through one life: render, an event that changes the state, a look at its
// context, dispose, then a second runtime over the same stored data.
void TestPluginRuntime::runsFixturePlugin()
{
    Plugin plugin;
    // Settings are stored as JSON text under the plugin's id and must be in place before the
    // start; the script later sees them as the object ctx.settings.
    plugin.store.setString(PluginManagerV1::settingsKeyPrefix + plugin.installed.id, QStringLiteral("{\"theme\":\"dark\"}"));
    auto runtime = plugin.start();

    const QJsonObject first = call(*runtime, "render", {QJsonObject{{"title", "Demo"}}}).toObject();
    QCOMPARE(first.value("state"), parse("{\"count\":0,\"title\":\"Demo\"}"));
    QCOMPARE(first.value("schema")["children"][0]["text"], QJsonValue("Count: 0"));
    QCOMPARE(first.value("actions"), parse("[{\"type\":\"toast\",\"message\":\"rendered 0\"}]"));

    // ignoreMessage() also sets an expectation: the test fails if this exact debug line isn't
    // printed, so it checks the script's log call too.
    QTest::ignoreMessage(QtDebugMsg, "[plugin:com.example.counter] info: count is 1");
    // The host passes the state from the last render back in with the event, and the handler
    // answers with the next state: count goes from 0 to 1.
    const QJsonObject next = call(*runtime, "onEvent", {QJsonObject{{"id", "inc"}}, first.value("state")}).toObject();
    QCOMPARE(next.value("state"), parse("{\"count\":1,\"title\":\"Demo\"}"));
    QCOMPARE(next.value("schema")["children"][0]["text"], QJsonValue("Count: 1"));
    // The new count must also have reached the plugin's storage; the second runtime at the end
    // depends on that.
    QCOMPARE(plugin.storage().value("count"), QJsonValue(1));

    const QJsonObject ctx = call(*runtime, "context").toObject();
    QCOMPARE(ctx.value("target"), QJsonValue("pc"));
    QCOMPARE(ctx.value("plugin"), parse("{\"id\":\"com.example.counter\",\"version\":\"1.0.0\"}"));
    QCOMPARE(ctx.value("settings"), parse("{\"theme\":\"dark\"}"));
    QCOMPARE(ctx.value("hostVersion"), QJsonValue(PluginManagerV1::hostVersion()));
    QVERIFY(!ctx.value("locale").toString().isEmpty());
    // Compared as an array, so the order of the context's members is fixed as well as their names.
    QCOMPARE(ctx.value("keys"),
             parse("[\"target\",\"locale\",\"timeZone\",\"hostVersion\",\"plugin\",\"settings\",\"net\",\"storage\",\"log\"]"));
    QCOMPARE(ctx.value("bridge"), parse("[\"function\",\"function\",\"function\"]"));
    // The usual browser ways to the network must be absent from the script's globals, while
    // `window` exists.
    QCOMPARE(call(*runtime, "globals"), parse("{\"fetch\":\"undefined\",\"xhr\":\"undefined\",\"ws\":\"undefined\",\"window\":true}"));
    await(runtime->dispose());

    // A new runtime of the same plugin reads what the first one stored.
    auto again = plugin.start();
    QCOMPARE(call(*again, "render").toObject().value("state")["count"], QJsonValue(1));
}

// A row with an empty error text expects success and compares the result; otherwise only the
// failure message counts and `expected` stays unused.
void TestPluginRuntime::hostCalls_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    // The handler gets the context as its first argument and the row's array spread after it; echo
    // hands back just those later arguments, nested values and null included.
    QTest::newRow("arguments after ctx") << "echo" << "[1,\"a\",null,{\"b\":[true]}]" << "[1,\"a\",null,{\"b\":[true]}]" << "";
    // The name is resolved step by step, `api` and then `twice` within it, so 21 comes back as 42.
    QTest::newRow("dotted path") << "api.twice" << "[21]" << "42" << "";
    // A handler that returns nothing must still settle the call, with null as its value.
    QTest::newRow("no result is null") << "noResult" << "[]" << "null" << "";
    QTest::newRow("awaits a timer") << "wait" << "[20,\"later\"]" << "\"later\"" << "";
    // Quotes, a backslash, both Unicode line separators and a closing script tag would end or
    // break a string literal if arguments were put into source text unescaped. They must come back
    // unchanged.
    QTest::newRow("text that could break out of a literal")
        << "echo" << "[\"a\\u2028b\\u2029c\\\"d\\\\e</script>');x('\"]" << "[\"a\\u2028b\\u2029c\\\"d\\\\e</script>');x('\"]" << "";
    QTest::newRow("unknown handler") << "nope" << "[]" << "" << "Handler not found: nope";
    QTest::newRow("unknown dotted path") << "api.missing" << "[]" << "" << "Handler not found: api.missing";
    QTest::newRow("handler throws") << "fail" << "[\"boom\"]" << "" << "boom";
    // An error without a message gets a general text in its place, so the caller never receives an
    // empty failure.
    QTest::newRow("empty error message") << "failEmpty" << "[]" << "" << "脚本执行失败";
}

void TestPluginRuntime::hostCalls()
{
    QFETCH(QString, handler);
    QFETCH(QString, args);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    Plugin plugin;
    auto runtime = plugin.start();
    // Both sides are parsed and printed the same way, so spacing and escapes in the row don't
    // matter, and a mismatch shows up as readable JSON.
    if (error.isEmpty())
        QCOMPARE(text(call(*runtime, handler, parse(args).toArray())), text(parse(expected)));
    else
        QCOMPARE(failureOf(runtime->call(handler, parse(args).toArray())), error);
}

// Answers are matched to calls by id and not by order of arrival: the first call waits 30 ms in
// the script while the second returns at once, and each must get its own value.
void TestPluginRuntime::callIdsAndStaleAnswers()
{
    Plugin plugin;
    auto runtime = plugin.start();
    auto a = runtime->call("wait", {30, "a"});
    auto b = runtime->call("echo", {"b"});
    QCOMPARE(await(std::move(b)), parse("[\"b\"]"));
    QCOMPARE(await(std::move(a)), QJsonValue("a"));
    // An answer for an id that is no longer pending changes nothing.
    QCOMPARE(call(*runtime, "answerStale"), QJsonValue("fine"));
    // Ids count up from 1 within a runtime: the two calls at the start, answerStale and this call
    // to `seen` make four.
    QCOMPARE(call(*runtime, "seen"), parse("[\"1\",\"2\",\"3\",\"4\"]"));
}

// Each row gives an entry script that keeps init() from finishing, with the full message. Script
// errors carry a stack trace that names main.js, so the file name and the position have to reach
// the engine.
void TestPluginRuntime::initFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("writeEntry");
    QTest::addColumn<QString>("expected");

    QTest::newRow("throws at top level") << QByteArray("function f() { throw new Error('top level failure'); }\nf();") << true
                                         << "Error: top level failure\n    at f (main.js)\n    at <eval> (main.js:2)\n";
    QTest::newRow("syntax error") << QByteArray("function (") << true << "SyntaxError: function name expected\n    at main.js:1\n";
    // The script text is harmless here; the failure comes from writeEntry being false, which
    // leaves main.js listed but not on disk.
    QTest::newRow("entry file missing") << QByteArray("ok;") << false << "入口脚本不存在：main.js";
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the script must be refused before it
    // runs and not decoded with replacement characters.
    QTest::newRow("not UTF-8") << QByteArray("var s = '\xff\xfe';") << true << "入口脚本不是合法的 UTF-8：main.js";
    // With window.__tm_post replaced by an empty function, init() gets no sign that the script is
    // ready. The script itself ends normally, so only the ready timeout can end the wait.
    QTest::newRow("never ready") << QByteArray("window.__tm_post = function () {};") << true << "插件启动超时：300 ms 内未就绪";
}

void TestPluginRuntime::initFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, writeEntry);
    QFETCH(QString, expected);
    Plugin plugin(script, {}, writeEntry);
    // Has to be set before create(); it is the 300 ms that the "never ready" message quotes.
    plugin.options.readyTimeout = 300ms;
    auto runtime = plugin.create();
    QCOMPARE(failureOf(runtime->init()), expected);
    // dispose() must also work after a failed init(). From then on a call reports that the runtime
    // is disposed, not the earlier init error.
    await(runtime->dispose());
    QCOMPARE(failureOf(runtime->call("render")), QStringLiteral("运行时已销毁"));
}

// Two ways for a call to end without an answer: its own time limit, after which the runtime goes
// on working, and dispose(), which fails the calls still waiting and every later one.
void TestPluginRuntime::disposeAndTimeouts()
{
    Plugin plugin;
    plugin.options.callTimeout = 300ms;
    auto runtime = plugin.start();

    QCOMPARE(failureOf(runtime->call("never")), QStringLiteral("插件调用超时：never 在 300 ms 内没有返回"));
    // The runtime stays usable after a timed-out call.
    QCOMPARE(call(*runtime, "api.twice", {2}), QJsonValue(4));

    auto pending = runtime->call("never");
    // Runs the event loop for a moment so that the call is under way when dispose() comes.
    QTest::qWait(20);
    await(runtime->dispose());
    // The waiting call has to fail with the disposed message at once; left alone it would end with
    // the timeout message after 300 ms.
    QCOMPARE(failureOf(std::move(pending)), QStringLiteral("运行时已销毁"));
    QCOMPARE(failureOf(runtime->call("echo")), QStringLiteral("运行时已销毁"));
}

// The "kept" row is the control: it shows that the timer does write `late`, without which the
// absence checked in the "disposed" row would prove nothing.
void TestPluginRuntime::timerNeverFiresAfterDispose_data()
{
    QTest::addColumn<bool>("dispose");
    QTest::newRow("kept") << false;
    QTest::newRow("disposed") << true;
}

void TestPluginRuntime::timerNeverFiresAfterDispose()
{
    QFETCH(bool, dispose);
    Plugin plugin;
    auto runtime = plugin.start();
    QCOMPARE(call(*runtime, "armTimer", {50}), QJsonValue(true));
    if (dispose) {
        await(runtime->dispose());
        // Five times the timer's 50 ms, so a timer that survived dispose() would have had time to
        // write.
        QTest::qWait(250);
        QVERIFY(!plugin.storage().contains("late"));
    } else {
        // Polls while the event loop runs, as the timer fires some time after the call has
        // returned.
        QTRY_COMPARE(plugin.storage().value("late"), QJsonValue(true));
    }
}

// The expected text is the whole object the script gets from its native bridge: `value` on
// success, or `error` with the exception as text. Errors come back to the script this way and
// don't fail the call.
void TestPluginRuntime::storageMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("get missing") << "storage.get" << "{\"key\":\"absent\"}" << "{\"value\":null}";
    QTest::newRow("get trims the key") << "storage.get" << "{\"key\":\" kept \"}" << "{\"value\":{\"n\":[1,2]}}";
    // Null is a value to store and doesn't delete: `gone` starts as 5 and must afterwards exist
    // and be null.
    QTest::newRow("set null keeps the key") << "storage.set" << "{\"key\":\"gone\",\"value\":null}" << "{\"value\":true}";
    QTest::newRow("remove") << "storage.remove" << "{\"key\":\"kept\"}" << "{\"value\":true}";
    QTest::newRow("get blank key") << "storage.get" << "{\"key\":\"  \"}"
                                   << "{\"error\":\"PluginRuntimeException: storage.get.key 不能为空\"}";
    // A key left out altogether is reported just like a blank one.
    QTest::newRow("set blank key") << "storage.set" << "{\"value\":1}"
                                   << "{\"error\":\"PluginRuntimeException: storage.set.key 不能为空\"}";
    QTest::newRow("remove without object") << "storage.remove" << "\"kept\""
                                           << "{\"error\":\"PluginRuntimeException: storage.remove 参数格式错误\"}";
    QTest::newRow("unknown method") << "storage.clear" << "{}"
                                    << "{\"error\":\"PluginRuntimeException: 不支持的 native 方法：storage.clear\"}";
}

void TestPluginRuntime::storageMethods()
{
    QFETCH(QString, method);
    QFETCH(QString, args);
    QFETCH(QString, expected);
    Plugin plugin;
    // The record is seeded through the settings store, not the storage folder, and `storage.get`
    // must still find it there.
    plugin.store.setString(PluginManagerV1::storageKeyPrefix + plugin.installed.id,
                           QStringLiteral("{\"kept\":{\"n\":[1,2]},\"gone\":5}"));
    auto runtime = plugin.start();
    QCOMPARE(text(call(*runtime, "native", {method, parse(args)})), text(parse(expected)));
    const QJsonObject stored = plugin.storage();
    // The error rows skip these checks, as they have nothing to show in the stored record.
    if (method == u"storage.set" && !expected.contains(u"error")) {
        QVERIFY(stored.contains("gone"));
        QVERIFY(stored.value("gone").isNull());
    }
    if (method == u"storage.remove" && !expected.contains(u"error"))
        QVERIFY(!stored.contains("kept"));
}

// A record that isn't valid JSON counts as empty and can be written again. Two runtimes of one
// plugin then work on the same record: if each kept a private copy, the second one's write of `b`
// would lose the `a` written by the first.
void TestPluginRuntime::storageIsSharedAndTolerant()
{
    Plugin plugin;
    plugin.store.setString(PluginManagerV1::storageKeyPrefix + plugin.installed.id, QStringLiteral("[not json"));
    auto first = plugin.start();
    auto second = plugin.start();
    QCOMPARE(call(*first, "native", {"storage.get", QJsonObject{{"key", "a"}}}), parse("{\"value\":null}"));
    call(*first, "native", {"storage.set", QJsonObject{{"key", "a"}, {"value", 1}}});
    call(*second, "native", {"storage.set", QJsonObject{{"key", "b"}, {"value", 2}}});
    QCOMPARE(plugin.storage(), parse("{\"a\":1,\"b\":2}").toObject());
    QCOMPARE(call(*second, "native", {"storage.get", QJsonObject{{"key", "a"}}}), parse("{\"value\":1}"));
}

// A plugin's record that is a link to a file not made yet: what the plugin stores is there after
// a restart, in the link's target while its folder takes writes, else in a file of its own, the
// link set aside beside it.
void TestPluginRuntime::storedRecordThatIsADanglingLinkKeepsWhatIsStored_data()
{
    // Where the link points: below the temporary root, or on the read-only file system when the
    // path begins with READONLY. `writtenThrough` tells whether the data should end up in that
    // target.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("writtenThrough");
    QTest::newRow("target's folder there") << "dotfiles/counter.json" << true;
    QTest::newRow("target's folder gone") << "gone/counter.json" << false;
    QTest::newRow("target's folder read-only") << "READONLY/counter.json" << false;
}

void TestPluginRuntime::storedRecordThatIsADanglingLinkKeepsWhatIsStored()
{
    QFETCH(QString, target);
    QFETCH(bool, writtenThrough);
    test::SmallFileSystem fs;
    REQUIRE_SMALL_FILE_SYSTEM(fs);
    QVERIFY(fs.setReadOnly(true));
    Plugin plugin;
    const QString folder = plugin.manager.storage().directory();
    const QString record = folder + u'/' + plugin.installed.id + u".json";
    QVERIFY(QDir().mkpath(plugin.dirs.root() + u"/dotfiles"));
    QVERIFY(QDir().mkpath(folder));
    // The READONLY prefix is replaced by the file system's path, so `READONLY/counter.json`
    // becomes counter.json directly in it; other targets hang below the temporary root, where only
    // `dotfiles` has been made.
    const QString targetPath = target.startsWith(u"READONLY") ? QString(fs.path() + target.mid(qstrlen("READONLY")))
                                                              : QString(plugin.dirs.root() + u'/' + target);
    QVERIFY(QFile::link(targetPath, record));
    {
        // The inner scope destroys this runtime before the flush and the restart, so that two
        // runtimes don't overlap on the record.
        auto runtime = plugin.start();
        const QJsonObject first = call(*runtime, "render").toObject();
        QTest::ignoreMessage(QtDebugMsg, "[plugin:com.example.counter] info: count is 1");
        call(*runtime, "onEvent", {QJsonObject{{"id", "inc"}}, first.value("state")});
    }
    // Asks the storage to write out what it still holds and to report success, so that the new
    // manager below finds everything on disk.
    QVERIFY(plugin.manager.storage().flush());

    // The next start reads what the last one stored.
    PluginManagerV1 restarted(plugin.store, plugin.dirs.dataHome() + u"/plugins_v1");
    // Built on a second manager over the same folders instead of through plugin.create(), so the
    // count can't come from what the first manager keeps in memory.
    PluginRuntimeV1 runtime(plugin.installed, *plugin.manifest, restarted, plugin.store, plugin.options);
    await(runtime.init());
    QCOMPARE(call(runtime, "render").toObject().value("state")["count"], QJsonValue(1));
    // Written through, the record is still the link; otherwise an ordinary file has taken its
    // place.
    QCOMPARE(QFileInfo(record).isSymLink(), writtenThrough);
    // The System filter is needed because the link set aside is still dangling, and QDir leaves
    // broken links out of a listing without it.
    const QStringList aside = QDir(folder).entryList({plugin.installed.id + u".json.unreadable-*"}, QDir::System);
    QCOMPARE(aside.size(), writtenThrough ? 0 : 1);
    // The link must be moved aside as it was, still pointing at the old target, and not replaced
    // by a copy.
    if (!writtenThrough)
        QCOMPARE(QFileInfo(folder + u'/' + aside.value(0)).symLinkTarget(), targetPath);
    QVERIFY(fs.setReadOnly(false));
}

void TestPluginRuntime::logLines()
{
    Plugin plugin;
    auto runtime = plugin.start();
    // Installed after the start, so that only lines caused by the posts below are collected.
    PrintedLines printed;
    // Five posts, two printed lines. Level and message are trimmed, a missing level means info and
    // extra members are ignored. A blank message, a level that isn't a string and an unknown
    // message type print nothing.
    call(*runtime, "post", {parse("{\"type\":\"log\",\"level\":\" warn \",\"message\":\" careful \"}")});
    call(*runtime, "post", {parse("{\"type\":\"log\",\"message\":\"plain\",\"extra\":{\"x\":1}}")});
    call(*runtime, "post", {parse("{\"type\":\"log\",\"level\":\"info\",\"message\":\"   \"}")});
    call(*runtime, "post", {parse("{\"type\":\"log\",\"level\":3,\"message\":\"wrong kind\"}")});
    call(*runtime, "post", {parse("{\"type\":\"unknown\",\"message\":\"ignored\"}")});
    QCOMPARE(printed.lines(), QStringList({"[plugin:com.example.counter] warn: careful",
                                           "[plugin:com.example.counter] info: plain"}));
}

// Each row pairs a request with the manifest's network permission and lists just the result
// members to check. An error is a member of the result too, since the fixture's handler returns it
// instead of failing the call.
void TestPluginRuntime::netRequest_data()
{
    QTest::addColumn<QString>("request"); // %1 is the fake server's base URL
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("expected"); // members the result must have

    const QString allowed = "{\"enabled\":true,\"domains\":[\"127.0.0.1\"]}";
    QTest::newRow("text with merged headers") << "{\"url\":\"%1/text\"}" << allowed
        << "{\"status\":200,\"body\":\"h\\u00e9llo\",\"url\":\"%1/text\"}";
    // The response type is trimmed and matched without regard to case; the body then arrives as
    // parsed JSON.
    QTest::newRow("json") << "{\"url\":\"%1/json\",\"responseType\":\" JSON \"}" << allowed
                          << "{\"status\":200,\"body\":{\"a\":[1,2]}}";
    QTest::newRow("bytes") << "{\"url\":\"%1/bytes\",\"responseType\":\"bytes\"}" << allowed
                           << "{\"status\":200,\"body\":[0,1,255]}";
    // An HTTP error status is an ordinary answer for the script to handle; only a request that
    // can't be carried out gives an error.
    QTest::newRow("error status is a result") << "{\"url\":\"%1/missing\"}" << allowed << "{\"status\":404,\"body\":\"nope\"}";
    QTest::newRow("bad json") << "{\"url\":\"%1/text\",\"responseType\":\"json\"}" << allowed
                              << "{\"error\":\"PluginRuntimeException: net.request 响应不是合法的 JSON：illegal number\"}";
    // The limit is inclusive: 4 * 1024 * 1024 = 4194304 bytes pass, and one byte more is refused
    // in the next two rows.
    QTest::newRow("exactly 4 MiB") << "{\"url\":\"%1/exact\"}" << allowed << "{\"status\":200,\"size\":4194304}";
    QTest::newRow("declared over 4 MiB") << "{\"url\":\"%1/over\"}" << allowed
                                         << "{\"error\":\"PluginRuntimeException: net.request 响应体过大\"}";
    // A chunked reply doesn't declare its length, so the limit has to be enforced on the bytes as
    // they come in.
    QTest::newRow("grows over 4 MiB") << "{\"url\":\"%1/over-chunked\"}" << allowed
                                      << "{\"error\":\"PluginRuntimeException: net.request 响应体过大\"}";
    // The server holds this reply back for 400 ms, well past the 150 ms allowed.
    QTest::newRow("slow head") << "{\"url\":\"%1/slow\",\"timeoutMs\":150}" << allowed
                               << "{\"error\":\"PluginRuntimeException: net.request 超时：150 ms 内未收到响应\"}";
    // The same reply, 400 ms late, succeeds here, so none of these values may be taken as a real
    // limit, not even the positive fraction.
    for (const char *timeout : {"0", "-5", "0.5"})
        QTest::addRow("timeoutMs %s means 15 s", timeout)
            << QString("{\"url\":\"%1/slow\",\"timeoutMs\":" + QString::fromLatin1(timeout) + "}") << allowed
            << "{\"status\":200,\"body\":\"slow\"}";
    // The result's url is the one the script asked for, not the address at the end of the
    // redirects.
    QTest::newRow("redirects are followed") << "{\"url\":\"%1/hop1\"}" << allowed
                                            << "{\"status\":200,\"body\":\"h\\u00e9llo\",\"url\":\"%1/hop1\"}";
    QTest::newRow("redirect loop") << "{\"url\":\"%1/loop\"}" << allowed
                                   << "{\"error\":\"PluginRuntimeException: net.request 重定向次数过多\"}";
    // Every redirect target goes through the same host and scheme checks as the first URL.
    QTest::newRow("redirect to another host") << "{\"url\":\"%1/to-other\"}" << allowed
        << "{\"error\":\"PluginRuntimeException: net.request 域名不在白名单：127.0.0.2\"}";
    QTest::newRow("redirect to another scheme") << "{\"url\":\"%1/to-file\"}" << allowed
        << "{\"error\":\"PluginRuntimeException: net.request 仅支持 http/https\"}";
    // `*` doesn't cover local addresses, which have to be listed by name, as the other rows do
    // with 127.0.0.1.
    QTest::newRow("wildcard never reaches loopback") << "{\"url\":\"%1/text\"}" << "{\"enabled\":true,\"domains\":[\"*\"]}"
        << "{\"error\":\"PluginRuntimeException: net.request 不允许访问本机或内网地址：127.0.0.1\"}";
    QTest::newRow("host outside the domains") << "{\"url\":\"http://example.org/\"}" << allowed
        << "{\"error\":\"PluginRuntimeException: net.request 域名不在白名单：example.org\"}";
    // The arguments are malformed too, so the message shows the order of the checks: permission
    // first, and only then the shape of the request, as the next row has it.
    QTest::newRow("permission off comes first") << "42" << "{\"enabled\":false,\"domains\":[\"127.0.0.1\"]}"
                                                << "{\"error\":\"PluginRuntimeException: PermissionDenied\"}";
    QTest::newRow("args not an object") << "42" << allowed
                                        << "{\"error\":\"PluginRuntimeException: net.request 参数格式错误\"}";
    QTest::newRow("blank url") << "{\"url\":\"  \"}" << allowed
                               << "{\"error\":\"PluginRuntimeException: net.request.url 不能为空\"}";
    QTest::newRow("relative url") << "{\"url\":\"/text\"}" << allowed
                                  << "{\"error\":\"PluginRuntimeException: net.request.url 必须是绝对 URL\"}";
    QTest::newRow("other scheme") << "{\"url\":\"file:///etc/passwd\"}" << allowed
                                  << "{\"error\":\"PluginRuntimeException: net.request 仅支持 http/https\"}";
}

void TestPluginRuntime::netRequest()
{
    QFETCH(QString, request);
    QFETCH(QString, network);
    QFETCH(QString, expected);

    FakeHttpServer server;
    const QString base = server.baseUrl().toString();
    server.on("GET", "/text", {200, {}, {{"Content-Type", "text/plain"}, {"X-Multi", "a"}, {"X-Multi", "b"}}, "h\xc3\xa9llo"});
    server.on("GET", "/json", FakeResponse::json(200, "{\"a\":[1,2]}"));
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    server.on("GET", "/bytes", FakeResponse::text(200, QByteArray("\x00\x01\xff", 3), "application/octet-stream"));
    server.on("GET", "/missing", FakeResponse::text(404, "nope"));
    const qint64 cap = 4LL * 1024 * 1024;
    server.on("GET", "/exact", FakeResponse::text(200, QByteArray(cap, 'x')));
    server.on("GET", "/over", FakeResponse::text(200, QByteArray(cap + 1, 'x')));
    FakeResponse chunked = FakeResponse::text(200, QByteArray(cap + 1, 'x'));
    chunked.chunkedEncoding = true;
    // 256 KiB pieces: the body of 4 MiB and one byte takes sixteen full chunks and a last one
    // holding a single byte, so the limit is passed only at the very end.
    chunked.chunkSize = 256 * 1024;
    server.on("GET", "/over-chunked", chunked);
    FakeResponse slow = FakeResponse::text(200, "slow");
    slow.delayMs = 400;
    server.on("GET", "/slow", slow);
    // The two hops cover a relative and an absolute Location, and the statuses 302 and 307.
    server.on("GET", "/hop1", {302, {}, {{"Location", "/hop2"}}, {}});
    server.on("GET", "/hop2", {307, {}, {{"Location", (base + "/text").toUtf8()}}, {}});
    server.on("GET", "/loop", {302, {}, {{"Location", "/loop"}}, {}});
    server.on("GET", "/to-other", {302, {}, {{"Location", "http://127.0.0.2:" + QByteArray::number(server.port()) + "/text"}}, {}});
    server.on("GET", "/to-file", {302, {}, {{"Location", "file:///etc/passwd"}}, {}});

    Plugin plugin(fixtureScript(), parse(network).toObject());
    // Handing a 4 MiB body to the script takes longer than the short budget of the other tests.
    plugin.options.script.timeBudget = PluginScriptLimitsV1{}.timeBudget;
    auto runtime = plugin.start();
    // replace() changes its string in place, so it works on a copy; `request` is still needed with
    // its placeholder below.
    const QJsonObject result = call(*runtime, "request", {parse(QString(request).replace(QStringLiteral("%1"), base))}).toObject();
    const QJsonObject want = parse(QString(expected).replace(QStringLiteral("%1"), base)).toObject();
    // Only the members named in the row are compared, so a row can leave out headers and the like.
    for (auto it = want.begin(); it != want.end(); ++it)
        QCOMPARE(text(result.value(it.key())), text(it.value()));
    // Holds for the one row that fetches /text directly with success: the two X-Multi headers
    // arrive as one, joined by a comma under a lower-case name.
    if (request.contains(u"/text\"") && want.contains("status"))
        QCOMPARE(result.value("headers")["x-multi"], QJsonValue("a, b"));
    if (request.contains(u"/to-other"))
        QCOMPARE(server.requestsTo("/text").size(), 0);
}

// Looks at requests as the server receives them: how method, headers and the kinds of body are
// turned into bytes. Each check reads the last recorded request, so it must follow its send()
// directly.
void TestPluginRuntime::netRequestWire()
{
    FakeHttpServer server;
    server.onHandler("*", "/echo", [](const RecordedRequest &r) {
        return FakeResponse::json(200, QJsonDocument(QJsonObject{{"method", QString::fromLatin1(r.method)}}).toJson(QJsonDocument::Compact));
    });
    server.on("POST", "/see-other", {303, {}, {{"Location", "/echo"}}, {}});
    Plugin plugin(fixtureScript(), parse("{\"enabled\":true,\"domains\":[\"127.0.0.1\"]}").toObject());
    auto runtime = plugin.start();
    const QString echo = server.url("/echo").toString();

    auto send = [&](const QJsonObject &req) { return call(*runtime, "request", {req}).toObject(); };
    // The method is trimmed and put in upper case, and an object body is sent as compact JSON with
    // a matching Content-Type. Header names that differ only in case count as one, and the later
    // value `t2` wins. The reply is compared as a string because no responseType was given.
    QCOMPARE(send({{"url", echo}, {"method", " post "}, {"body", QJsonObject{{"a", 1}}},
                   {"headers", QJsonObject{{"X-Token", " t1 "}, {"x-token", "t2"}, {"X-Blank", "  "}}}})
                 .value("body"),
             QJsonValue("{\"method\":\"POST\"}"));
    QCOMPARE(server.requests().last().body, QByteArray("{\"a\":1}"));
    QCOMPARE(server.requests().last().header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(server.requests().last().headerValues("X-Token"), QList<QByteArray>{"t2"});
    QVERIFY(server.requests().last().header("X-Blank").isEmpty());

    // An array body is sent as bytes, with only the low eight bits of each number kept: 104 and
    // 105 are `hi`, 256 + 33 gives 33, which is `!`, and -1 gives 0xFF. A Content-Type named by
    // the script takes precedence.
    send({{"url", echo}, {"method", "PUT"}, {"body", QJsonArray{104, 105, 256 + 33, -1}},
          {"headers", QJsonObject{{"Content-Type", "application/octet-stream"}}}});
    QCOMPARE(server.requests().last().body, QByteArray("hi!\xff"));
    QCOMPARE(server.requests().last().header("Content-Type"), QByteArray("application/octet-stream"));

    send({{"url", echo}, {"method", "PATCH"}, {"body", "plain text"}});
    QCOMPARE(server.requests().last().body, QByteArray("plain text"));

    // A body given with GET or HEAD is dropped without an error and never reaches the server.
    for (const char *method : {"GET", "HEAD"}) {
        send({{"url", echo}, {"method", method}, {"body", "ignored"}});
        QCOMPARE(server.requests().last().method, QByteArray(method));
        QVERIFY(server.requests().last().body.isEmpty());
    }

    // 303 goes on as GET without the body.
    QCOMPARE(send({{"url", server.url("/see-other").toString()}, {"method", "POST"}, {"body", "x"}}).value("status"),
             QJsonValue(200));
    QCOMPARE(server.requests().last().method, QByteArray("GET"));
    QVERIFY(server.requests().last().body.isEmpty());
}

void TestPluginRuntime::netRequestRedirectToForbiddenHost()
{
    // "localhost" reaches the same loopback server: only the host check keeps the request away.
    FakeHttpServer secret;
    secret.on("GET", "/secret", FakeResponse::text(200, "secret"));
    FakeHttpServer server;
    const QByteArray target = "http://localhost:" + QByteArray::number(secret.port()) + "/secret";
    server.on("GET", "/go", {302, {}, {{"Location", target}}, {}});

    // The second list adds the wildcard, which must not let localhost in either.
    for (const QString &domains : {QStringLiteral("[\"127.0.0.1\"]"), QStringLiteral("[\"127.0.0.1\",\"*\"]")}) {
        Plugin plugin(fixtureScript(), parse("{\"enabled\":true,\"domains\":" + domains + "}").toObject());
        auto runtime = plugin.start();
        const QJsonObject result = call(*runtime, "request", {QJsonObject{{"url", server.url("/go").toString()}}}).toObject();
        // Only the host name is looked for, since the two lists may lead to refusals with
        // different wording.
        QVERIFY2(result.value("error").toString().contains(u"localhost"), qPrintable(text(result)));
    }
    // One request to /go per list shows that the redirect was really received, and the empty
    // record of the other server shows that it wasn't followed.
    QCOMPARE(server.requestsTo("/go").size(), 2);
    QCOMPARE(secret.requests().size(), 0);
}

void TestPluginRuntime::netRequestCredentialsStayWithTheirOrigin_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("redirect");
    QTest::addColumn<bool>("crossOrigin");
    QTest::addColumn<int>("status");          // what the script gets
    QTest::addColumn<QByteArray>("landedAs"); // the method that reached the target, or nothing
    QTest::newRow("302 to another origin") << "GET" << "" << 302 << true << 200 << QByteArray("GET");
    QTest::newRow("302 within the origin") << "GET" << "" << 302 << false << 200 << QByteArray("GET");
    // Nothing has to be sent again but the method, so the redirect may be followed across origins
    // and DELETE is kept.
    QTest::newRow("307 without a body to another origin") << "DELETE" << "" << 307 << true << 200 << QByteArray("DELETE");
    // A 302 turns POST into GET and drops the body, so the script's data doesn't travel to the
    // other origin.
    QTest::newRow("POST 302 to another origin goes on as GET") << "POST" << "x=1" << 302 << true << 200 << QByteArray("GET");
    // A 307 or 308 would need the body to be sent again. Across origins that isn't done: the
    // script gets the redirect itself as its answer and nothing lands.
    QTest::newRow("307 with a body to another origin is answered") << "POST" << "x=1" << 307 << true << 307 << QByteArray();
    QTest::newRow("308 with a body to another origin is answered") << "PUT" << "x=1" << 308 << true << 308 << QByteArray();
    QTest::newRow("308 with a body within the origin") << "PUT" << "x=1" << 308 << false << 200 << QByteArray("PUT");
}

// Both origins sit inside the plugin's domains (one address, two ports): only the origin the
// script named sees its Authorization and Cookie headers.
void TestPluginRuntime::netRequestCredentialsStayWithTheirOrigin()
{
    QFETCH(QString, method);
    QFETCH(QString, body);
    QFETCH(int, redirect);
    QFETCH(bool, crossOrigin);
    QFETCH(int, status);
    QFETCH(QByteArray, landedAs);
    TwoOrigins origins;
    // The redirect always starts at `home`; where the landing page sits decides whether it crosses
    // origins.
    FakeHttpServer &target = crossOrigin ? origins.other : origins.home;
    target.on("*", "/landing", FakeResponse::text(200, "landed"));
    origins.home.on("*", "/go", {redirect, {}, {{"Location", target.url("/landing").toEncoded()}}, {}});

    Plugin plugin(fixtureScript(), parse("{\"enabled\":true,\"domains\":[\"127.0.0.1\"]}").toObject());
    auto runtime = plugin.start();
    QJsonObject request{{"url", origins.home.url("/go").toString()},
                        {"method", method},
                        {"headers", QJsonObject{{"Authorization", "Bearer plugin-secret"},
                                                {"Cookie", "sid=plugin-session"},
                                                {"X-Plain", "kept"}}}};
    if (!body.isEmpty())
        request.insert("body", body);
    const QJsonObject result = call(*runtime, "request", {request}).toObject();
    QCOMPARE(result.value("status").toInt(), status);

    const QList<RecordedRequest> landed = target.requestsTo("/landing");
    QCOMPARE(landed.size(), landedAs.isEmpty() ? 0 : 1);
    // Shows that the header did go out on the first request; without it the empty list for the
    // other origin would mean little.
    QCOMPARE(origins.home.requestsTo("/go").first().header("Authorization"), QByteArray("Bearer plugin-secret"));
    QCOMPARE(TwoOrigins::credentialsSeenBy(origins.other), QStringList());
    // Rows in which the redirect is handed to the script have no landed request to look at.
    if (landed.isEmpty())
        return;
    QCOMPARE(landed.first().method, landedAs);
    // Headers that carry no credentials follow the redirect in every case, even to another origin.
    QCOMPARE(landed.first().header("X-Plain"), QByteArray("kept"));
    if (!crossOrigin) {
        QCOMPARE(landed.first().header("Authorization"), QByteArray("Bearer plugin-secret"));
        QCOMPARE(landed.first().header("Cookie"), QByteArray("sid=plugin-session"));
        // Empty for the row that follows a 302 with GET, and `x=1` for the 308, which repeats
        // method and body.
        QCOMPARE(landed.first().body, body.toUtf8());
    }
}

void TestPluginRuntime::internalHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("internal");
    // Covers loopback, private, link-local and shared ranges in IPv4 and IPv6, with variants in
    // spelling: upper case, a trailing dot, a subdomain of localhost, brackets, and IPv4 addresses
    // mapped into IPv6.
    for (const char *host : {"127.0.0.1", "127.8.9.1", "localhost", "LOCALHOST.", "api.localhost", "10.1.2.3", "172.16.0.1",
                             "172.31.255.255", "192.168.1.1", "169.254.169.254", "100.64.0.1", "0.0.0.0", "255.255.255.255",
                             "::1", "[::1]", "::", "fe80::1", "fd00::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1"})
        QTest::newRow(host) << QString::fromLatin1(host) << true;
    // Near misses that must stay public: 172.32 comes just after the private block that ends with
    // 172.31, 100.128 just after the shared block that ends with 100.127, and `my-localhost.org`
    // merely contains the word.
    for (const char *host : {"example.org", "8.8.8.8", "172.32.0.1", "100.128.0.1", "2606:4700::1111", "my-localhost.org"})
        QTest::newRow(host) << QString::fromLatin1(host) << false;
}

void TestPluginRuntime::internalHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, internal);
    QCOMPARE(pluginHostIsInternalV1(host), internal);
}

void TestPluginRuntime::hostileScripts_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("expected");
    // As for entry scripts: the memory bombs get a time budget that a loaded machine cannot
    // exhaust before the memory bound stops them.
    QTest::addColumn<int>("timeBudgetMs");
    // The text quotes the budget, so it fits only rows that use 300 ms.
    const QString budget = QStringLiteral("插件脚本运行超过 300 ms，已被停止");
    QTest::newRow("endless loop") << "spin" << budget << 300;
    QTest::newRow("endless loop in a timer") << "spinInTimer" << budget << 300;
    // No single job runs long here: the budget has to cover the chain of promise jobs as a whole.
    QTest::newRow("endless promise jobs") << "jobStorm" << budget << 300;
    QTest::newRow("loop of large copies that catches") << "slowCopies" << budget << 300;
    const QString memory = QStringLiteral("插件脚本内存超过上限（32 MiB），已被停止");
    QTest::newRow("memory bomb") << "bomb" << memory << 20000;
    // The script catches the out-of-memory error and goes on, so the bound must stop the runtime
    // itself and not just throw.
    QTest::newRow("memory bomb that catches") << "caughtBomb" << memory << 20000;
}

void TestPluginRuntime::hostileScripts()
{
    QFETCH(QString, handler);
    QFETCH(QString, expected);
    QFETCH(int, timeBudgetMs);
    Plugin plugin;
    // Longer than the largest script budget of 20 s, so the call's own timeout can't get in first.
    plugin.options.callTimeout = 30s;
    plugin.options.script.timeBudget = std::chrono::milliseconds(timeBudgetMs);
    auto runtime = plugin.start();
    // The call limit is far away: the message shows that the script's own bounds stopped it.
    QCOMPARE(failureOf(runtime->call(handler)), expected);
    // The plugin stays stopped; the rest of the application carries on.
    QCOMPARE(failureOf(runtime->call("echo")), expected);
    // Disposing of a runtime that was stopped by its limits must still complete.
    await(runtime->dispose());
}

void TestPluginRuntime::hostileEntryScripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");
    // Only the endless loop is meant to meet the time budget; the others get one that a loaded
    // machine cannot exhaust before their own bound stops them.
    QTest::addColumn<int>("timeBudgetMs");
    QTest::newRow("endless loop") << QByteArray("for (;;) {}") << "插件脚本运行超过 300 ms，已被停止" << 300;
    QTest::newRow("memory bomb") << QByteArray("var s = 'x'; for (;;) s = s + s;")
                                 << "插件脚本内存超过上限（32 MiB），已被停止" << 20000;
    // Each timer is set 100 s ahead, so none fires and they pile up until setTimeout refuses. That
    // is an ordinary RangeError, and uncaught it fails init() with its stack trace.
    QTest::newRow("timer flood") << QByteArray("for (;;) setTimeout(function () {}, 100000);")
                                 << "RangeError: too many pending timers\n    at setTimeout (native)\n    at <eval> (main.js)\n"
                                 << 20000;
}

// The bounds also hold while the entry script loads, before any handler exists, and then show up
// as the failure of init(). That is why create() is used and init() is awaited inside failureOf().
void TestPluginRuntime::hostileEntryScripts()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QFETCH(int, timeBudgetMs);
    Plugin plugin(script);
    plugin.options.script.timeBudget = std::chrono::milliseconds(timeBudgetMs);
    auto runtime = plugin.create();
    QCOMPARE(failureOf(runtime->init()), expected);
    await(runtime->dispose());
}

// Unlike the time and memory bounds, a stack overflow doesn't stop the plugin: the script can
// catch it, here returning its text as the result, and the next call still works.
void TestPluginRuntime::deepRecursionIsAnOrdinaryError()
{
    Plugin plugin;
    auto runtime = plugin.start();
    QCOMPARE(call(*runtime, "recurse"), QJsonValue("InternalError: stack overflow"));
    QCOMPARE(call(*runtime, "api.twice", {3}), QJsonValue(6));
}

// U+2028 and U+2029 may stand raw in JSON but ended a line in older JavaScript, so they must come
// out as escapes, at the top level and inside objects alike. The slash in the closing tag stays as
// it is, and a null value gives `null`.
void TestPluginRuntime::scriptLiteralEscapesLineSeparators()
{
    QCOMPARE(pluginScriptJsonLiteral(QStringLiteral("a\u2028b\u2029\"</script>")),
             QStringLiteral("\"a\\u2028b\\u2029\\\"</script>\""));
    QCOMPARE(pluginScriptJsonLiteral(QJsonValue()), QStringLiteral("null"));
    QCOMPARE(pluginScriptJsonLiteral(QJsonObject{{"k", "\u2028"}}), QStringLiteral("{\"k\":\"\\u2028\"}"));
}

// Runs on a QCoreApplication, which gives timers and sockets their event loop without a display.
// The moc include after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPluginRuntime)
#include "tst_plugin_runtime.moc"
