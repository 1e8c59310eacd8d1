/*
 * Runs one plugin's script in a QuickJS engine and stops it for good when it breaks a limit.
 * Evaluations, timer callbacks and postponed job drains each open an Entry, which starts the CPU
 * budget. While the script runs, the allocator and the interrupt hook only set flags; noteFaults
 * turns these into a fault once control is back in the host. stopForFault records the first fault,
 * after which no new entry is made, and the engine is freed at once or, with script frames on the
 * stack, when the outermost Entry ends.
 */
#include "plugins/quick_js_backend_v1.h"

#include "plugins/plugin_runtime_exception.h"
#include "core/clock.h"

#include <QDebug>
#include <QTimer>

extern "C" {
#include <quickjs.h>
}

#include <malloc.h>

#include <climits>
#include <cmath>
#include <ctime>

namespace tavimo {

namespace {

// Room granted above the memory limit while an error is turned into text, so that the error
// of a script that ran out of memory can still be read.
constexpr std::size_t formattingHeadroom = 8u * 1024 * 1024;

constexpr const char *windowScript = "if (typeof window === 'undefined') { globalThis.window = globalThis; }";

} // namespace

// fn is a counted reference that this struct does not release itself: JS_FreeValue has to be
// called on it while the context is alive.
struct QuickJsBackendV1::PendingTimer
{
    QTimer *timer = nullptr;
    JSValue fn = JS_UNDEFINED;
};

namespace {
// CPU time of this thread, so time in which the thread sleeps or is preempted is not charged to
// the script.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

// A negative start mark switches the check off. The mark is not reset when an entry ends, so
// callers test m_depth > 0 first.
bool QuickJsBackendV1::overBudget() const
{
    return m_entryCpuNs >= 0 && threadCpuNs() - m_entryCpuNs > m_entryLimitNs;
}

// Sets the limit of this entry to the smaller of the time budget and the CPU credit left. With the
// defaults, a first entry that uses 2000 ms of its 4000 ms credit leaves 2000; if the next begins
// 2400 ms after the first began, it regains 2400 * 0.25 = 600, so it may run 2600 ms and not the
// full 3000.
void QuickJsBackendV1::beginEntry()
{
    const qint64 burstNs = qint64(m_limits.cpuBurst.count()) * 1000000;
    const qint64 nowMs = (m_limits.clock ? *m_limits.clock : Clock::system()).monotonicMs();
    if (m_creditRefilledMs < 0) {
        m_creditNs = burstNs;
    } else {
        // A clock that went back adds nothing, and the credit never grows past the burst. The
        // factor 1e6 turns milliseconds into nanoseconds.
        const double refill = double(std::max<qint64>(0, nowMs - m_creditRefilledMs)) * 1e6 * m_limits.cpuShare;
        m_creditNs = qint64(std::min(double(burstNs), double(m_creditNs) + refill));
    }
    m_creditRefilledMs = nowMs;
    const qint64 budgetNs = qint64(m_limits.timeBudget.count()) * 1000000;
    // Remembered for noteFaults, which words the fault by the bound that applied.
    m_entryLimitedByCredit = m_creditNs < budgetNs;
    // The credit can be below zero, as an entry is only stopped some time after its limit; such an
    // entry gets no time at all.
    m_entryLimitNs = std::max<qint64>(0, std::min(budgetNs, m_creditNs));
    m_entryCpuNs = threadCpuNs();
}

// Charges what was really used, overshoot included, so a late stop is paid for by later entries.
void QuickJsBackendV1::endEntry()
{
    if (m_entryCpuNs >= 0)
        m_creditNs -= threadCpuNs() - m_entryCpuNs;
}

// Marks one entry of the host into the script: the stack limit is measured from here and the
// time budget starts. Nested entries share the outer one's budget.
class QuickJsBackendV1::Entry
{
public:
    explicit Entry(QuickJsBackendV1 *backend) : m_backend(backend)
    {
        // Only the outermost entry resets the flags and the budget; a nested one that did so would
        // hand the script fresh time.
        if (m_backend->m_depth++ == 0) {
            JS_UpdateStackTop(m_backend->m_rt);
            m_backend->m_interrupted = false;
            m_backend->m_allocationRefused = false;
            m_backend->beginEntry();
        }
    }
    ~Entry()
    {
        if (--m_backend->m_depth != 0)
            return;
        m_backend->endEntry();
        // Freeing waits until here because the interpreter may still have frames on the stack when
        // a fault or dispose() occurs.
        if (m_backend->m_teardownPending)
            m_backend->teardown();
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

private:
    QuickJsBackendV1 *m_backend;
};

// The C entry points that QuickJS calls; they reach the backend through the context's opaque
// pointer and never let a C++ exception cross the interpreter.
struct QuickJsBridge
{
    static QuickJsBackendV1 *backend(JSContext *ctx) { return static_cast<QuickJsBackendV1 *>(JS_GetContextOpaque(ctx)); }

    // Converting an object can run the script's own toString, which may throw. That exception is
    // taken and freed so that it does not stay pending in the context.
    static QString text(JSContext *ctx, JSValueConst value)
    {
        const char *s = JS_ToCString(ctx, value);
        if (!s) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return QStringLiteral("?");
        }
        QString out = QString::fromUtf8(s);
        JS_FreeCString(ctx, s);
        return out;
    }

    // QuickJS's own allocator with the limit check kept here, so that the backend learns of every
    // refused allocation, even one that the script catches and ignores.
    static constexpr std::size_t overhead = 8;
    // Interrupts are polled only every few thousand operations, which can be seconds when each one
    // copies megabytes: an entry past its time budget gets no more large blocks either. Small ones
    // stay allowed, so that the interrupt error itself can still be made.
    static constexpr std::size_t largeBlock = 64 * 1024;
    // Refuses for one of two reasons and leaves a different flag for each, so that noteFaults can
    // tell memory from time. A refusal while an error is being formatted sets no flag, as the text
    // conversion and not the script's own work asked for the block.
    static bool refuse(JSMallocState *s, std::size_t growth)
    {
        auto *b = static_cast<QuickJsBackendV1 *>(s->opaque);
        if (s->malloc_size + growth > s->malloc_limit) {
            b->m_allocationRefused = b->m_allocationRefused || !b->m_formatting;
            return true;
        }
        if (growth >= largeBlock && !b->m_formatting && b->m_depth > 0 && b->overBudget()) {
            b->m_interrupted = true;
            return true;
        }
        return false;
    }
    static void *allocate(JSMallocState *s, std::size_t size)
    {
        if (refuse(s, size))
            return nullptr;
        void *ptr = std::malloc(size);
        if (!ptr)
            return nullptr;
        s->malloc_count++;
        // Counts the block's real size, which can exceed the request; release subtracts the same
        // figure, so the sum stays balanced.
        s->malloc_size += malloc_usable_size(ptr) + overhead;
        return ptr;
    }
    static void release(JSMallocState *s, void *ptr)
    {
        if (!ptr)
            return;
        s->malloc_count--;
        s->malloc_size -= malloc_usable_size(ptr) + overhead;
        std::free(ptr);
    }
    static void *reallocate(JSMallocState *s, void *ptr, std::size_t size)
    {
        if (!ptr)
            return size == 0 ? nullptr : allocate(s, size);
        const std::size_t old = malloc_usable_size(ptr);
        if (size == 0) {
            release(s, ptr);
            return nullptr;
        }
        // A request that fits the present block skips the check, so shrinking works even at the
        // limit. After a refusal the old block stays valid and counted.
        if (size > old && refuse(s, size - old))
            return nullptr;
        void *grown = std::realloc(ptr, size);
        if (!grown)
            return nullptr;
        // The overhead was counted at allocation. When the block shrinks, the unsigned difference
        // wraps and the addition wraps back: from 100 to 40 usable bytes the sum drops by 60.
        s->malloc_size += malloc_usable_size(grown) - old;
        return grown;
    }
    static std::size_t usableSize(const void *ptr) { return malloc_usable_size(const_cast<void *>(ptr)); }

    static int interrupt(JSRuntime *, void *opaque)
    {
        auto *b = static_cast<QuickJsBackendV1 *>(opaque);
        // A script that the host stopped (a flood of messages, say) is unwound at once.
        if (!b->m_fault.isEmpty())
            return 1;
        // Returning 1 makes QuickJS raise an error in the running code; the flag tells noteFaults
        // that time was the cause.
        if (b->m_depth > 0 && b->overBudget()) {
            b->m_interrupted = true;
            return 1;
        }
        return 0;
    }

    // Passes the text to the host synchronously, while the calling script waits on the stack. A
    // message on another channel is logged and dropped without an error.
    static JSValue sendMessage(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
    {
        QuickJsBackendV1 *b = backend(ctx);
        if (!b->m_fault.isEmpty())
            return JS_ThrowInternalError(ctx, "plugin stopped");
        const QString channel = argc > 0 ? text(ctx, argv[0]) : QString();
        QString message;
        if (argc > 1) {
            std::size_t length = 0;
            // The length is taken along because the text may hold NUL characters; it counts UTF-8
            // bytes, which is what the limit is compared with.
            const char *s = JS_ToCStringLen(ctx, &length, argv[1]);
            if (!s)
                return JS_EXCEPTION;
            if (length > b->m_limits.maxMessageBytes) {
                JS_FreeCString(ctx, s);
                // The script is on the stack here, so the engine is only marked for freeing and
                // ctx can still raise the error below.
                b->stopForFault(u"插件消息超过上限（" + QString::number(b->m_limits.maxMessageBytes / (1024 * 1024))
                                + u" MiB），已被停止");
                return JS_ThrowRangeError(ctx, "message too large");
            }
            message = QString::fromUtf8(s, qsizetype(length));
            JS_FreeCString(ctx, s);
        }
        if (channel != b->m_channel || !b->m_onMessage) {
            qDebug().noquote() << u"No channel " + channel + u" registered";
            return JS_UNDEFINED;
        }
        try {
            b->m_onMessage(message);
        } catch (const std::exception &e) {
            qWarning("Plugin bridge message failed: %s", e.what());
        } catch (...) {
            qWarning("Plugin bridge message failed");
        }
        return JS_UNDEFINED;
    }

    static JSValue console(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int)
    {
        QStringList parts;
        for (int i = 0; i < argc; ++i)
            parts.append(text(ctx, argv[i]));
        qDebug().noquote() << parts.join(u' ');
        return JS_UNDEFINED;
    }

    static JSValue setTimeout(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
    {
        QuickJsBackendV1 *b = backend(ctx);
        if (argc < 1 || !JS_IsFunction(ctx, argv[0]))
            return JS_ThrowTypeError(ctx, "setTimeout expects a function");
        if (b->m_timers.size() >= b->m_limits.maxPendingTimers)
            return JS_ThrowRangeError(ctx, "too many pending timers");
        double ms = 0;
        // The conversion can run the script's valueOf, whose exception is passed on to the caller.
        if (argc > 1 && JS_ToFloat64(ctx, &ms, argv[1]))
            return JS_EXCEPTION;
        // Infinity becomes the longest delay a QTimer takes; NaN, -Infinity and negative numbers
        // become 0.
        if (!std::isfinite(ms) || ms < 0)
            ms = ms > 0 ? double(INT_MAX) : 0;
        const int id = ++b->m_nextTimerId;
        auto *pending = new QuickJsBackendV1::PendingTimer;
        // argv is only borrowed for this call, so the waiting timer needs a reference of its own.
        pending->fn = JS_DupValue(ctx, argv[0]);
        pending->timer = new QTimer(b);
        pending->timer->setSingleShot(true);
        QObject::connect(pending->timer, &QTimer::timeout, b, [b, id] { b->fireTimer(id); });
        b->m_timers.insert(id, pending);
        pending->timer->start(int(std::min(ms, double(INT_MAX))));
        return JS_NewInt32(ctx, id);
    }
};

QuickJsBackendV1::QuickJsBackendV1(QString channelName, PluginScriptLimitsV1 limits, QObject *parent)
    : PluginScriptBackendV1(parent), m_channel(std::move(channelName)), m_limits(limits)
{
}

QuickJsBackendV1::~QuickJsBackendV1()
{
    m_depth = 0;
    teardown();
}

// Can be called again once the engine has been freed, since m_rt is then null and the old fault is
// cleared. Throws when an engine already exists or cannot be created.
void QuickJsBackendV1::init(MessageHandler onMessage, FaultHandler onFault)
{
    if (m_rt)
        throw PluginRuntimeException(QStringLiteral("运行时已初始化"));
    m_onMessage = std::move(onMessage);
    m_onFault = std::move(onFault);
    m_fault.clear();
    static const JSMallocFunctions allocator{&QuickJsBridge::allocate, &QuickJsBridge::release,
                                             &QuickJsBridge::reallocate, &QuickJsBridge::usableSize};
    m_rt = JS_NewRuntime2(&allocator, this);
    m_ctx = m_rt ? JS_NewContext(m_rt) : nullptr;
    if (!m_ctx) {
        // Also frees a runtime whose context could not be made.
        teardown();
        throw PluginRuntimeException(QStringLiteral("脚本引擎创建失败"));
    }
    JS_SetMemoryLimit(m_rt, m_limits.memoryBytes);
    JS_SetMaxStackSize(m_rt, m_limits.stackBytes);
    JS_SetInterruptHandler(m_rt, &QuickJsBridge::interrupt, this);
    // Has to be set before any script runs, as the bridge functions find the backend through it.
    JS_SetContextOpaque(m_ctx, this);
    installGlobals();

    Entry entry(this);
    const QByteArray code(windowScript);
    JSValue result = JS_Eval(m_ctx, code.constData(), size_t(code.size()), "<window>", JS_EVAL_TYPE_GLOBAL);
    // Taken only to clear it; a failure of this small script does not fail init.
    if (JS_IsException(result))
        JS_FreeValue(m_ctx, JS_GetException(m_ctx));
    JS_FreeValue(m_ctx, result);
    drainJobs();
}

void QuickJsBackendV1::installGlobals()
{
    JSValue global = JS_GetGlobalObject(m_ctx);
    // JS_SetPropertyStr takes over the value it is given, so neither the functions nor the console
    // object are freed here, only the reference to the global object.
    JS_SetPropertyStr(m_ctx, global, "sendMessage", JS_NewCFunction(m_ctx, &QuickJsBridge::sendMessage, "sendMessage", 2));
    JS_SetPropertyStr(m_ctx, global, "setTimeout", JS_NewCFunction(m_ctx, &QuickJsBridge::setTimeout, "setTimeout", 2));
    JSValue console = JS_NewObject(m_ctx);
    for (const char *name : {"log", "warn", "error"})
        JS_SetPropertyStr(m_ctx, console, name,
                          JS_NewCFunctionMagic(m_ctx, &QuickJsBridge::console, name, 1, JS_CFUNC_generic_magic, 0));
    JS_SetPropertyStr(m_ctx, global, "console", console);
    JS_FreeValue(m_ctx, global);
}

void QuickJsBackendV1::runJavaScript(const QString &code, const QString &fileName)
{
    // Tested first: after a fault the engine is gone as well, and the caller should hear the
    // reason rather than "not initialised".
    if (!m_fault.isEmpty())
        throw PluginRuntimeException(m_fault);
    if (!m_rt || m_teardownPending)
        throw PluginRuntimeException(QStringLiteral("运行时未初始化"));
    if (m_depth > 0)
        throw PluginRuntimeException(QStringLiteral("脚本正在执行，不能嵌套求值"));

    // Keeps m_ctx alive to the end of the function, even when a fault is noted half-way, so that
    // the result can still be freed.
    Entry entry(this);
    const QByteArray source = code.toUtf8();
    const QByteArray name = fileName.toUtf8();
    JSValue result = JS_Eval(m_ctx, source.constData(), size_t(source.size()), name.constData(), JS_EVAL_TYPE_GLOBAL);
    QString error;
    if (JS_IsException(result))
        error = takeException();
    JS_FreeValue(m_ctx, result);
    noteFaults();
    // Jobs queued before the evaluation raised still run; its error is thrown only afterwards, and
    // a fault takes precedence over it.
    if (m_fault.isEmpty())
        drainJobs();
    if (!m_fault.isEmpty())
        throw PluginRuntimeException(m_fault);
    // Null means that nothing was raised. A script that throws an empty string gives an empty but
    // non-null text and still fails.
    if (!error.isNull())
        throw PluginRuntimeException(error);
}

// Needs an open Entry, whose budget all these jobs share: promises that keep queueing new jobs are
// interrupted like an endless loop.
void QuickJsBackendV1::drainJobs()
{
    while (m_rt && m_fault.isEmpty()) {
        JSContext *jobContext = nullptr;
        const int ran = JS_ExecutePendingJob(m_rt, &jobContext);
        if (ran == 0)
            return;
        // An interrupted or starved job rejects its promise instead of raising.
        noteFaults();
        if (!m_fault.isEmpty())
            return;
        if (ran < 0) {
            const QString error = takeException();
            if (!m_fault.isEmpty())
                return;
            qWarning().noquote() << u"Plugin script job failed: " + error;
            // The rest runs on a later turn of the event loop, not at once after a failure.
            if (JS_IsJobPending(m_rt))
                scheduleDrain();
            return;
        }
    }
}

// The flag keeps at most one drain queued. The state is tested again when it runs, as the engine
// may have been stopped or freed by then, and a new Entry is opened because the one that scheduled
// it has ended.
void QuickJsBackendV1::scheduleDrain()
{
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_drainScheduled = false;
        if (!m_rt || !m_fault.isEmpty() || m_teardownPending || m_depth > 0)
            return;
        Entry entry(this);
        drainJobs();
    }, Qt::QueuedConnection);
}

void QuickJsBackendV1::fireTimer(int id)
{
    // Taken out of the map before the call: the callback can then set a new timer even when the
    // limit had been reached, and teardown will not free this one a second time.
    PendingTimer *pending = m_timers.take(id);
    if (!pending)
        return;
    // This runs inside the timer's own timeout signal, so the timer cannot be deleted directly.
    pending->timer->deleteLater();
    if (!m_rt || !m_fault.isEmpty() || m_teardownPending) {
        delete pending;
        return;
    }
    Entry entry(this);
    JSValue result = JS_Call(m_ctx, pending->fn, JS_UNDEFINED, 0, nullptr);
    JS_FreeValue(m_ctx, pending->fn);
    delete pending;
    if (JS_IsException(result)) {
        const QString error = takeException();
        if (m_fault.isEmpty())
            qWarning().noquote() << u"Plugin timer callback failed: " + error;
    }
    JS_FreeValue(m_ctx, result);
    noteFaults();
    if (m_fault.isEmpty())
        drainJobs();
}

// Clears the pending exception and returns its text, followed by the stack trace if there is one.
// Reading them can run script code and so break a limit itself, which is why the faults are noted
// at the end and callers look at m_fault afterwards.
QString QuickJsBackendV1::takeException()
{
    JSValue exception = JS_GetException(m_ctx);
    const bool interrupted = m_interrupted;
    // Lets the error be turned into text after the script ran out of time or memory.
    m_formatting = true;
    // With the default limit, 256 + 8 = 264 MiB while the text is made.
    JS_SetMemoryLimit(m_rt, m_limits.memoryBytes + formattingHeadroom);
    QString text = QuickJsBridge::text(m_ctx, exception);
    if (JS_IsError(m_ctx, exception)) {
        JSValue stack = JS_GetPropertyStr(m_ctx, exception, "stack");
        // The stack property may be a getter that throws; the message is then returned without a
        // trace.
        if (JS_IsException(stack))
            JS_FreeValue(m_ctx, JS_GetException(m_ctx));
        else if (JS_IsString(stack)) {
            const QString trace = QuickJsBridge::text(m_ctx, stack);
            if (!trace.trimmed().isEmpty())
                text += u'\n' + trace;
        }
        JS_FreeValue(m_ctx, stack);
    }
    JS_FreeValue(m_ctx, exception);
    JS_SetMemoryLimit(m_rt, m_limits.memoryBytes);
    m_formatting = false;
    m_interrupted = m_interrupted || interrupted;
    noteFaults();
    return text;
}

// Reports one cause only, memory before time. An entry cut off at 2600 ms by its remaining credit
// is reported with the CPU share, 25 %, one that had its full budget with 3000 ms.
void QuickJsBackendV1::noteFaults()
{
    // Both end up inside the script as errors that it may catch or that reject a promise; either
    // way the plugin is stopped, so that it cannot go on looping or allocating.
    if (m_allocationRefused)
        stopForFault(u"插件脚本内存超过上限（" + QString::number(m_limits.memoryBytes / (1024 * 1024))
                     + u" MiB），已被停止");
    else if (m_interrupted && m_entryLimitedByCredit)
        stopForFault(u"插件脚本持续占用 CPU 超过 " + QString::number(qRound(m_limits.cpuShare * 100))
                     + u"%，已被停止");
    else if (m_interrupted)
        stopForFault(u"插件脚本运行超过 " + QString::number(m_limits.timeBudget.count()) + u" ms，已被停止");
}

// Does nothing before init or once the engine is freed.
void QuickJsBackendV1::abort(const QString &message)
{
    if (m_rt)
        stopForFault(message);
}

// The first fault wins; later ones are ignored. A non-empty m_fault is also the mark that the
// script is stopped, so the message must not be empty, and it is set before the handler runs so
// that calls the handler makes already see it.
void QuickJsBackendV1::stopForFault(const QString &message)
{
    if (!m_fault.isEmpty())
        return;
    m_fault = message;
    qWarning().noquote() << u"Plugin script stopped: " + message;
    if (m_depth > 0)
        m_teardownPending = true;
    else
        teardown();
    if (m_onFault) {
        try {
            m_onFault(message);
        } catch (...) {
        }
    }
}

// The handlers go first, so nothing is reported to the host while the script is unwound.
void QuickJsBackendV1::dispose()
{
    m_onMessage = {};
    m_onFault = {};
    if (m_depth > 0)
        m_teardownPending = true;
    else
        teardown();
}

// The order matters: the timers' functions need the context to be released, and the context must
// go before its runtime. The null checks and the cleared members let it run again, or after an
// init that failed half-way.
void QuickJsBackendV1::teardown()
{
    m_teardownPending = false;
    for (PendingTimer *pending : std::as_const(m_timers)) {
        delete pending->timer;
        if (m_ctx)
            JS_FreeValue(m_ctx, pending->fn);
        delete pending;
    }
    m_timers.clear();
    if (m_ctx)
        JS_FreeContext(m_ctx);
    if (m_rt)
        JS_FreeRuntime(m_rt);
    m_ctx = nullptr;
    m_rt = nullptr;
}

} // namespace tavimo
