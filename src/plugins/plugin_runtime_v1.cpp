/*
 * Runs one plugin's script in a QuickJS backend and connects it to the host through JSON messages.
 * After init() loads the script, call() sends it a request with an id and waits for the message
 * that carries the same id back. In the other direction, native calls from the script are queued,
 * answered from the event loop and returned by running a resolve script. Completions join the two
 * sides: messages, faults, disposal and time limits settle them, and waiting coroutines resume
 * later. A fault or disposal fails everything outstanding.
 */
#include "plugins/plugin_runtime_v1.h"

#include "core/failure_message.h"
#include "plugins/plugin_bootstrap_script_v1.h"
#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_runtime_backend_kind_v1.h"
#include "plugins/plugin_runtime_exception.h"
#include "plugins/plugin_script_json.h"
#include "plugins/quick_js_backend_v1.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <optional>

namespace tavimo {

namespace {

const QString disposedMessage = QStringLiteral("运行时已销毁");
const QString notInitializedMessage = QStringLiteral("运行时未初始化");

// Wraps the failure so a Completion can store it and each waiter can rethrow it from its own
// coroutine.
std::exception_ptr runtimeError(const QString &message)
{
    return std::make_exception_ptr(PluginRuntimeException(message));
}

// Waiters resume on a later turn of the event loop, never inside the script's own stack.
void resumeLater(std::coroutine_handle<> handle)
{
    // Without an application object there is no event loop to queue on, so the waiter resumes
    // directly.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    else
        handle.resume();
}

// A stored record of one JSON object; anything unreadable reads as an empty object.
QJsonObject readObjectRecord(const SettingsStore &store, const QString &key)
{
    const QJsonValue raw = store.raw(key);
    if (raw.isObject())
        return raw.toObject();
    // The record may also be stored as JSON text, which is parsed here.
    if (!raw.isString() || raw.toString().trimmed().isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(raw.toString().toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// The first UI language of the system; an empty tag or the neutral "C" locale becomes "en-US".
QString localeTag()
{
    const QStringList languages = QLocale::system().uiLanguages();
    const QString tag = languages.isEmpty() ? QString() : languages.first();
    return tag.isEmpty() || tag == u"C" ? QStringLiteral("en-US") : tag;
}

// Texts of a bridge message: absent or null reads as empty, a text is trimmed, any other kind
// of value makes the message unusable.
std::optional<QString> textField(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString().trimmed();
}

// A key that is missing or not text reads as empty and is refused; " a " is used as "a". The
// method name goes into the message, so the script's author sees which call was wrong.
QString storageArgKey(const QJsonValue &args, QStringView method)
{
    if (!args.isObject())
        throw PluginRuntimeException(method + u" 参数格式错误");
    const QString key = args.toObject().value(u"key").toString().trimmed();
    if (key.isEmpty())
        throw PluginRuntimeException(method + u".key 不能为空");
    return key;
}

} // namespace

// One suspended coroutine, shared by its Completion and its timer. Whichever comes first sets
// resumed, and the other then leaves the handle alone; resuming it twice would be undefined
// behavior.
struct PluginRuntimeV1::Waiter
{
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool timedOut = false;
};

// A one-shot result that any number of coroutines may wait for.
struct PluginRuntimeV1::Completion
{
    bool done = false;
    QJsonValue value;
    // Null unless the completion failed; whoever waited has to check it.
    std::exception_ptr error;
    QList<std::shared_ptr<Waiter>> waiters;

    // The first outcome stands: a later complete() or fail() changes nothing. An undefined result
    // is stored as null.
    void complete(const QJsonValue &result)
    {
        if (done)
            return;
        value = result.isUndefined() ? QJsonValue() : result;
        finish();
    }
    void fail(std::exception_ptr failure)
    {
        if (done)
            return;
        error = std::move(failure);
        finish();
    }
    // Sets done and empties the list before resuming, so a coroutine that runs at once finds a
    // settled completion and cannot disturb the loop.
    void finish()
    {
        done = true;
        const auto all = std::exchange(waiters, {});
        for (const auto &w : all) {
            if (w->resumed)
                continue;
            w->resumed = true;
            resumeLater(w->handle);
        }
    }
};

// Gives true once the completion is done and false when the limit passes first; a limit of zero or
// less sets no timer. True covers failure too, so callers look at the completion's error
// afterwards.
QCoro::Task<bool> PluginRuntimeV1::waitFor(std::shared_ptr<Completion> completion, std::chrono::milliseconds limit)
{
    if (completion->done)
        co_return true;
    auto waiter = std::make_shared<Waiter>();
    QTimer timer;
    if (limit.count() > 0) {
        timer.setSingleShot(true);
        // The timeout arrives through the event loop, so by then the coroutine has suspended and
        // stored its handle.
        QObject::connect(&timer, &QTimer::timeout, &timer, [completion, waiter] {
            if (waiter->resumed)
                return;
            waiter->resumed = true;
            waiter->timedOut = true;
            // Taken off the list, so a completion that is never settled does not collect waiters
            // that have given up.
            completion->waiters.removeOne(waiter);
            resumeLater(waiter->handle);
        });
        timer.start(limit);
    }
    struct Awaiter
    {
        Completion *completion;
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            waiter->handle = handle;
            completion->waiters.append(waiter);
        }
        void await_resume() const noexcept {}
    };
    // The raw pointer is enough because this coroutine's own parameter keeps the completion alive
    // during the wait.
    Awaiter awaiter{completion.get(), waiter};
    co_await awaiter;
    co_return !waiter->timedOut;
}

PluginRuntimeV1::PluginRuntimeV1(InstalledPluginV1 installed, PluginManifestV1 manifest, PluginManagerV1 &manager,
                                 SettingsStore &store, PluginRuntimeOptionsV1 options, QObject *parent)
    : QObject(parent)
    , m_installed(std::move(installed))
    , m_manifest(std::move(manifest))
    , m_target(currentPluginTarget())
    , m_manager(manager)
    , m_store(store)
    , m_options(options)
    , m_ready(std::make_shared<Completion>())
    , m_net(new PluginNetRequesterV1(options.net, this))
{
}

// Disposes here too, so an owner that skips dispose() still leaves no waiter hanging.
PluginRuntimeV1::~PluginRuntimeV1()
{
    disposeNow();
}

// Builds the object text that init() puts into the bootstrap script. Each value is written as a
// JSON literal, so quotes in a setting cannot break the script text. The settings are read at this
// moment; an empty host version becomes "0.0.0".
QString PluginRuntimeV1::contextJson() const
{
    const QString hostVersion = PluginManagerV1::hostVersion().trimmed();
    const QString timeZone = QDateTime::currentDateTime().timeZoneAbbreviation();
    const QJsonObject plugin{{QStringLiteral("id"), m_installed.id}, {QStringLiteral("version"), m_installed.version}};
    const QJsonObject settings = readObjectRecord(m_store, PluginManagerV1::settingsKeyPrefix + m_installed.id);
    return u"{\"target\":" + pluginScriptJsonLiteral(pluginTargetName(m_target))
        + u",\"locale\":" + pluginScriptJsonLiteral(localeTag())
        + u",\"timeZone\":" + pluginScriptJsonLiteral(timeZone)
        + u",\"hostVersion\":" + pluginScriptJsonLiteral(hostVersion.isEmpty() ? QStringLiteral("0.0.0") : hostVersion)
        + u",\"plugin\":" + pluginScriptJsonLiteral(plugin)
        + u",\"settings\":" + pluginScriptJsonLiteral(settings) + u'}';
}

QCoro::Task<> PluginRuntimeV1::init()
{
    if (m_disposed)
        throw PluginRuntimeException(disposedMessage);
    if (m_initStarted)
        throw PluginRuntimeException(QStringLiteral("运行时已初始化"));
    // Set before anything can fail, so a failed init() cannot be repeated on the same object.
    m_initStarted = true;

    // 1-2
    if (selectPluginRuntimeBackendKindV1() == PluginRuntimeBackendKindV1::Unsupported)
        throw PluginRuntimeException(QStringLiteral("当前平台暂不支持脚本插件运行"));
    m_backend = new QuickJsBackendV1(bridgeChannel.toString(), m_options.script, this);

    // 3-5
    const QString path = m_manifest.entry.entryForTarget(m_target).script;
    QFile file(m_manager.pluginFile(m_installed, path));
    if (!file.exists())
        throw PluginRuntimeException(u"入口脚本不存在：" + path);
    if (!file.open(QIODevice::ReadOnly))
        throw PluginRuntimeException(u"入口脚本无法读取：" + path + u"（" + file.errorString() + u"）");
    const QByteArray bytes = file.readAll();
    const QString bootstrap = buildPluginBootstrapScriptV1(pluginScriptJsonLiteral(bridgeChannel.toString()), contextJson());
    // The file is decoded in one call, so no state is carried over. decode() converts only when
    // its result is assigned to the QString, which is why hasError() is asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString source = decoder.decode(bytes);
    if (decoder.hasError())
        throw PluginRuntimeException(u"入口脚本不是合法的 UTF-8：" + path);

    // 6-7
    m_backend->init([this](const QString &text) { onMessage(text); },
                    [this](const QString &message) { onFault(message); });
    // The order matters: the bootstrap comes before the plugin's own code, and the ready message
    // is posted after both. call() waits for that message, so no handler is invoked before the
    // entry script has been run.
    m_backend->runJavaScript(bootstrap, QStringLiteral("<bootstrap>"));
    m_backend->runJavaScript(source, path);
    m_backend->runJavaScript(QStringLiteral("window.__tm_post({ type: 'ready' });"), QStringLiteral("<ready>"));

    // 8
    const std::shared_ptr<Completion> ready = m_ready;
    QCoro::Task<bool> waiting = waitFor(ready, m_options.readyTimeout);
    const bool inTime = co_await std::move(waiting);
    if (!inTime)
        throw PluginRuntimeException(u"插件启动超时：" + QString::number(m_options.readyTimeout.count())
                                     + u" ms 内未就绪");
    if (ready->error)
        std::rethrow_exception(ready->error);
}

// Sends the handler name and arguments into the script under a fresh id, then waits until
// onMessage() settles the completion stored under that id. The script's error, a fault, disposal
// or the time limit ends the call with an exception.
QCoro::Task<QJsonValue> PluginRuntimeV1::call(QString handlerName, QJsonArray args)
{
    // 1-2
    if (m_disposed)
        throw PluginRuntimeException(disposedMessage);
    // The runtime may be destroyed while this coroutine is suspended, so members are read again
    // only after self has been checked.
    QPointer<PluginRuntimeV1> self(this);
    const std::shared_ptr<Completion> ready = m_ready;
    QCoro::Task<bool> readying = waitFor(ready, std::chrono::milliseconds(0));
    // A limit of zero waits without a timer; a ready message, a fault or disposal ends the wait.
    co_await std::move(readying);
    if (!self || m_disposed)
        throw PluginRuntimeException(disposedMessage);
    if (ready->error)
        std::rethrow_exception(ready->error);

    // 3-5
    const QString id = QString::number(++m_callCounter);
    if (!m_backend)
        throw PluginRuntimeException(notInitializedMessage);
    auto pending = std::make_shared<Completion>();
    // Registered before the script runs, because the answer may arrive while runJavaScript() is
    // still on the stack.
    m_pending.insert(id, pending);
    const QString code = u"window.__tm_hostInvoke(" + pluginScriptJsonLiteral(id) + u','
        + pluginScriptJsonLiteral(handlerName) + u',' + pluginScriptJsonLiteral(args) + u");";
    try {
        m_backend->runJavaScript(code, QStringLiteral("<host call>"));
    } catch (...) {
        // No answer is expected after a failed start, so the entry would otherwise stay in the map
        // until disposal.
        m_pending.remove(id);
        throw;
    }

    // 6
    QCoro::Task<bool> answering = waitFor(pending, m_options.callTimeout);
    const bool inTime = co_await std::move(answering);
    // After a timeout this also makes a late answer harmless: its id is no longer known and
    // onMessage() ignores it.
    if (self)
        m_pending.remove(id);
    if (!inTime)
        throw PluginRuntimeException(u"插件调用超时：" + handlerName + u" 在 "
                                     + QString::number(m_options.callTimeout.count()) + u" ms 内没有返回");
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return QJsonValue(pending->value);
}

QCoro::Task<> PluginRuntimeV1::dispose()
{
    disposeNow();
    co_return;
}

// Shared by dispose() and the destructor; a second call does nothing.
void PluginRuntimeV1::disposeNow()
{
    if (m_disposed)
        return;
    // Set first, so messages and faults that the steps below may set off are ignored.
    m_disposed = true;
    failOutstanding(disposedMessage);
    m_net->close();
    if (m_backend) {
        m_backend->dispose();
        // It may still be on the stack (a message handler); its engine is already gone.
        m_backend->deleteLater();
        m_backend = nullptr;
    }
}

void PluginRuntimeV1::failOutstanding(const QString &message)
{
    // The map is emptied before the completions fail, so nothing that runs as a result finds a
    // settled call in it.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &completion : pending)
        completion->fail(runtimeError(message));
    // Calls still waiting for a ready script would otherwise wait for ever.
    m_ready->fail(runtimeError(message));
}

// Only the first fault counts. The signal goes out last, when the outstanding calls already have
// their failure.
void PluginRuntimeV1::onFault(const QString &message)
{
    if (m_disposed || !m_fault.isEmpty())
        return;
    m_fault = message;
    failOutstanding(message);
    emit faulted(message);
}

// Receives each message the script posts and routes it by type. Text that is not a JSON object, an
// unknown type or a field of the wrong kind is ignored without an answer.
void PluginRuntimeV1::onMessage(const QString &text)
{
    if (m_disposed)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const std::optional<QString> type = textField(message, u"type");
    if (!type)
        return;

    if (*type == u"ready") {
        m_ready->complete(QJsonValue());
    } else if (*type == u"hostResponse") {
        const std::optional<QString> id = textField(message, u"id");
        // An unknown id belongs to a call that has already ended, for example by timeout.
        if (id && m_pending.contains(*id))
            m_pending.value(*id)->complete(message.value(u"result"));
    } else if (*type == u"hostError") {
        const std::optional<QString> id = textField(message, u"id");
        if (!id || !m_pending.contains(*id))
            return;
        const QString text = message.value(u"error").toObject().value(u"message").toString();
        m_pending.value(*id)->fail(runtimeError(text.isEmpty() ? QStringLiteral("脚本执行失败") : text));
    } else if (*type == u"nativeCall") {
        const std::optional<QString> id = textField(message, u"id");
        const std::optional<QString> method = textField(message, u"method");
        if (!id || !method || id->isEmpty() || method->isEmpty())
            return;
        // Every queued call holds its arguments until answered: a script that posts them in a
        // loop would otherwise grow the host's memory without bound.
        const qint64 bytes = qint64(text.size()) * qint64(sizeof(QChar));
        // Either limit is enough. Size counts the whole message in UTF-16 units of two bytes, so
        // 1000 characters add 2000 bytes. Going over the limit aborts the script instead of
        // refusing the single call.
        if (m_queuedNativeCalls >= m_options.maxPendingNativeCalls
            || m_queuedNativeBytes + bytes > m_options.maxPendingMessageBytes) {
            if (m_backend)
                m_backend->abort(u"插件未完成的 native 调用过多（上限 " + QString::number(m_options.maxPendingNativeCalls)
                                 + u" 个或 " + QString::number(m_options.maxPendingMessageBytes / (1024 * 1024))
                                 + u" MiB），已被停止");
            return;
        }
        // Counted here and given back by the scope guard in answerNativeCall(), so the count
        // covers both the time in the queue and the time spent working.
        ++m_queuedNativeCalls;
        m_queuedNativeBytes += bytes;
        // Answered from the event loop: the script is still on the stack here.
        QMetaObject::invokeMethod(this, [this, id = *id, method = *method, args = message.value(u"args"), bytes] {
            startGuarded(answerNativeCall(id, method, args, bytes));
        }, Qt::QueuedConnection);
    } else if (*type == u"log") {
        const std::optional<QString> level = textField(message, u"level");
        const std::optional<QString> line = textField(message, u"message");
        if (!level || !line || line->isEmpty())
            return;
        qDebug().noquote() << u"[plugin:" + m_installed.id + u"] " + (level->isEmpty() ? QStringLiteral("info") : *level) + u": "
                + *line;
    }
}

// Runs one queued native call and hands the script a payload with either "result" or "error" under
// the id it chose. Failures of the call become error payloads, so the script gets an answer to
// those as well.
QCoro::Task<> PluginRuntimeV1::answerNativeCall(QString id, QString method, QJsonValue args, qint64 bytes)
{
    QPointer<PluginRuntimeV1> self(this);
    // Gives the count and bytes back on every way out, early returns and exceptions included. If
    // the runtime is gone, so are its counters.
    const auto release = qScopeGuard([this, self, bytes] {
        if (!self)
            return;
        --m_queuedNativeCalls;
        m_queuedNativeBytes -= bytes;
    });
    if (m_disposed || !m_fault.isEmpty())
        co_return;
    QJsonObject payload;
    try {
        QCoro::Task<QJsonValue> running = runNative(method, args);
        const QJsonValue result = co_await std::move(running);
        payload.insert(u"result", result.isUndefined() ? QJsonValue() : result);
    } catch (const PluginRuntimeException &e) {
        payload.insert(u"error", e.toString());
    } catch (const AppError &e) {
        payload.insert(u"error", e.message());
    } catch (const std::exception &e) {
        payload.insert(u"error", failureText(e));
    }
    // The call may have waited on the network, and in that time the runtime can have been
    // destroyed or disposed.
    if (!self || m_disposed || !m_backend)
        co_return;
    const QString code = u"window.__tm_nativeResolve(" + pluginScriptJsonLiteral(id) + u','
        + pluginScriptJsonLiteral(payload) + u");";
    // No caller waits for this result, so a script error while taking the answer is only logged.
    try {
        m_backend->runJavaScript(code, QStringLiteral("<native answer>"));
    } catch (const PluginRuntimeException &e) {
        qWarning().noquote() << u"[plugin:" + m_installed.id + u"] native answer failed: " + e.message();
    }
}

// Maps method names to their handlers. The storage methods finish without suspending; a network
// request waits and is given the manifest's network permissions. An unknown name throws, which the
// script receives as an error.
QCoro::Task<QJsonValue> PluginRuntimeV1::runNative(QString method, QJsonValue args)
{
    if (method == u"storage.get")
        co_return storageGet(args);
    if (method == u"storage.set")
        co_return storageSet(args);
    if (method == u"storage.remove")
        co_return storageRemove(args);
    if (method == u"net.request") {
        QCoro::Task<QJsonValue> request = m_net->request(m_manifest.permissions.network, args);
        co_return co_await std::move(request);
    }
    throw PluginRuntimeException(u"不支持的 native 方法：" + method);
}

// A key without a value gives null, since JSON has no undefined.
QJsonValue PluginRuntimeV1::storageGet(const QJsonValue &args) const
{
    const QString key = storageArgKey(args, u"storage.get");
    const QJsonValue value = m_manager.storage().value(m_installed.id, key);
    return value.isUndefined() ? QJsonValue() : value;
}

// One synchronous step on the UI thread: updates from all runtimes of a plugin apply one at a
// time, each on the record as the previous one left it.
QJsonValue PluginRuntimeV1::storageSet(const QJsonValue &args)
{
    const QString key = storageArgKey(args, u"storage.set");
    m_manager.storage().set(m_installed.id, key, args.toObject().value(u"value"));
    return true;
}

// Gives true whether or not the key had a value.
QJsonValue PluginRuntimeV1::storageRemove(const QJsonValue &args)
{
    const QString key = storageArgKey(args, u"storage.remove");
    m_manager.storage().remove(m_installed.id, key);
    return true;
}

} // namespace tavimo
