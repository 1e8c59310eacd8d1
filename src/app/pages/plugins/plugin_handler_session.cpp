/*
 * Runs a plugin's render and event handlers in one runtime and keeps the resulting title, state,
 * schema and error for a view, which listens to changed(). init starts the runtime and renders
 * once; after that render and onEvent each take a turn guarded by m_busy, and a call made during a
 * turn is dropped, not queued. The session may be destroyed or ended by fail while a coroutine
 * waits, so the code checks self and m_ended after resuming before it stores a result.
 */
#include "app/pages/plugins/plugin_handler_session.h"

#include "app/pages/plugins/plugin_actions.h"
#include "core/errors.h"
#include "plugins/plugin_runtime_v1.h"

#include <QJsonArray>
#include <QWidget>

namespace tavimo {

namespace {

constexpr QStringView renderFormatError = u"render 返回格式错误（不是对象）";
constexpr QStringView eventFormatError = u"onEvent 返回格式错误（不是对象）";
constexpr QStringView managerMissing = u"插件管理器不可用";

QString titleTypeError(const QJsonValue &title)
{
    return QStringLiteral("type '%1' is not a subtype of type 'String?'")
        .arg(title.isDouble() ? QStringLiteral("int") : title.isBool() ? QStringLiteral("bool") : QStringLiteral("Object"));
}

// Frees a runtime once nothing of it runs any more.
void disposeLater(PluginRuntimeV1 *runtime)
{
    if (!runtime)
        return;
    // Detached first, so that a dying session does not delete the runtime as its child;
    // deleteLater then leaves the deletion to the event loop.
    runtime->setParent(nullptr);
    runtime->dispose();
    runtime->deleteLater();
}

// Awaited calls get their arguments in statements of their own: GCC 12 mishandles initializer
// lists and temporaries inside a co_await expression.
QJsonArray handlerArgs(const QJsonObject &first, const QJsonObject &state)
{
    QJsonArray args;
    args.append(first);
    args.append(state);
    return args;
}

struct HandlerResult
{
    QJsonObject state;
    QJsonValue schema;
    QJsonValue actions;
    std::optional<QString> title;
};

// A handler's result object; a "title" that is not text fails as a type error would.
HandlerResult readResult(const QJsonObject &object, const QJsonObject &currentState, bool readTitle)
{
    HandlerResult r;
    const QJsonValue state = object.value(u"state");
    // A handler that returns no state object keeps the current state, whereas a missing schema
    // becomes null and replaces the old one.
    r.state = state.isObject() ? state.toObject() : currentState;
    r.schema = object.contains(u"schema") ? object.value(u"schema") : QJsonValue(QJsonValue::Null);
    r.actions = object.value(u"actions");
    if (readTitle) {
        const QJsonValue t = object.value(u"title");
        // An absent or null title is allowed and means none, as does one of blanks only. The
        // exception ends up as the session's error text.
        if (!t.isUndefined() && !t.isNull() && !t.isString())
            throw AppError(titleTypeError(t));
        const QString trimmed = t.toString().trimmed();
        if (!trimmed.isEmpty())
            r.title = trimmed;
    }
    return r;
}

} // namespace

PluginHandlerSession::PluginHandlerSession(Kind kind, PluginHostServices services, InstalledPluginV1 installed,
                                           PluginManifestV1 manifest, QString renderHandler, QString eventHandler,
                                           QJsonObject params, QWidget *context)
    : QObject(context), m_kind(kind), m_services(std::move(services)), m_installed(std::move(installed)),
      m_manifest(std::move(manifest)), m_renderHandler(std::move(renderHandler)),
      m_eventHandler(std::move(eventHandler)), m_params(std::move(params)), m_context(context)
{
}

PluginHandlerSession::~PluginHandlerSession() { disposeRuntime(); }

void PluginHandlerSession::disposeRuntime()
{
    // The member is cleared before the runtime is disposed, so anything that runs during disposal
    // finds no runtime.
    PluginRuntimeV1 *runtime = m_runtime;
    m_runtime = nullptr;
    disposeLater(runtime);
}

void PluginHandlerSession::setError(const QString &error)
{
    m_error = error;
    emit changed();
}

QCoro::Task<> PluginHandlerSession::init()
{
    QPointer<PluginHandlerSession> self(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    PluginRuntimeV1 *runtime = nullptr;
    try {
        if (!m_services.manager || !m_services.store)
            throw AppError(managerMissing.toString());
        // Until its own init has finished the runtime has no parent, and this local pointer is
        // what the failure paths free.
        runtime = new PluginRuntimeV1(m_installed, m_manifest, *m_services.manager, *m_services.store,
                                      m_services.runtimeOptions);
        co_await runtime->init();
        // If fail ran during the wait, it has already set the error and cleared m_loading.
        if (!self || m_ended) {
            disposeLater(runtime);
            co_return;
        }
        runtime->setParent(this);
        m_runtime = runtime;
        // The session owns the runtime from here; clearing the local keeps the catch block from
        // disposing it.
        runtime = nullptr;
        co_await render();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        disposeLater(runtime);
        if (self && !m_ended)
            m_error = pluginFailureText(failure);
    }
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

QCoro::Task<> PluginHandlerSession::render()
{
    if (!m_runtime || m_busy)
        co_return;
    QPointer<PluginHandlerSession> self(this);
    m_busy = true;
    std::exception_ptr failure;
    try {
        co_await renderInternal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        endTurn(failure);
}

void PluginHandlerSession::endTurn(std::exception_ptr failure)
{
    // An error set by fail is kept over that of a turn which ends later.
    if (failure && !m_ended)
        m_error = pluginFailureText(failure);
    m_busy = false;
    emit changed();
}

QCoro::Task<> PluginHandlerSession::renderInternal()
{
    QPointer<PluginHandlerSession> self(this);
    QPointer<PluginRuntimeV1> runtime = m_runtime;
    if (!runtime)
        co_return;
    auto calling = runtime->call(m_renderHandler, handlerArgs(m_params, m_state));
    const QJsonValue result = co_await std::move(calling);
    if (!self || m_ended)
        co_return;
    if (!result.isObject()) {
        // Title, state and schema of the last good render stay in place.
        setError(renderFormatError.toString());
        co_return;
    }
    const HandlerResult parsed = readResult(result.toObject(), m_state, m_kind == Kind::Page);
    // Only a slot runs actions returned by its render handler. They are awaited, so a navigate
    // action holds the turn, and the new state, until its push completes.
    if (m_kind == Kind::Slot) {
        auto acting = executePluginActionsV1(m_context, parsed.actions, m_services, m_manifest, m_installed);
        co_await std::move(acting);
        if (!self || m_ended)
            co_return;
    }
    // Stored together after the last wait, so listeners to changed() do not see a mix of two
    // renders.
    m_title = parsed.title;
    m_state = parsed.state;
    m_schema = parsed.schema;
    m_error.clear();
    emit changed();
}

QCoro::Task<> PluginHandlerSession::onEvent(QJsonObject event)
{
    if (!m_runtime || m_busy)
        co_return;
    QPointer<PluginHandlerSession> self(this);
    QPointer<PluginRuntimeV1> runtime = m_runtime;
    m_busy = true;
    // Lets the view show the busy state before the handler runs.
    emit changed();
    std::exception_ptr failure;
    try {
        auto calling = runtime->call(m_eventHandler, handlerArgs(event, m_state));
        const QJsonValue result = co_await std::move(calling);
        if (!self)
            co_return;
        // An ended session drops the result and goes straight to endTurn, which clears m_busy.
        if (m_ended) {
        } else if (!result.isObject()) {
            m_error = eventFormatError.toString();
        } else {
            // The event's title and schema are not used; both come from the render that follows.
            const HandlerResult parsed = readResult(result.toObject(), m_state, false);
            const QJsonObject nextState = parsed.state;
            auto acting = executePluginActionsV1(m_context, parsed.actions, m_services, m_manifest, m_installed);
            co_await std::move(acting);
            if (!self)
                co_return;
            if (m_ended) {
                m_busy = false;
                co_return;
            }
            // The state must be stored before rendering, because renderInternal passes m_state to
            // the handler. render() would not do here: m_busy is set, so it would return at once.
            m_state = nextState;
            if (m_runtime)
                co_await renderInternal();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        endTurn(failure);
}

void PluginHandlerSession::fail(const QString &error)
{
    // Set first, so that a turn still waiting discards its result when it resumes.
    m_ended = true;
    disposeRuntime();
    m_schema = QJsonValue::Null;
    m_error = error;
    m_loading = false;
    emit changed();
}

} // namespace tavimo
