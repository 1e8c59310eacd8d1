/*
 * Runs small scripts through an embedded QuickJS engine and checks results, host calls, promise
 * jobs and the limits a host can set. The tests build their own Runtime, so globals, handlers and
 * limits from one do not reach the next. Script goes in through eval, which turns either the value
 * or the thrown error into text to compare. Promise reactions wait in the runtime's queue until
 * runJobs drains it.
 */
#include <QElapsedTimer>
#include <QTest>

extern "C" {
#include <quickjs.h>
}

#include <memory>

namespace {

struct Runtime
{
    JSRuntime *rt = JS_NewRuntime();
    JSContext *ctx = JS_NewContext(rt);
    // The context belongs to the runtime, so it has to be released first.
    ~Runtime()
    {
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
    }
    QString eval(const QByteArray &code)
    {
        // JS_Eval needs a zero byte after the given length, which QByteArray's constData()
        // supplies.
        JSValue v = JS_Eval(ctx, code.constData(), code.size(), "<test>", JS_EVAL_TYPE_GLOBAL);
        QString out = toString(v);
        JS_FreeValue(ctx, v);
        return out;
    }
    QString toString(JSValueConst v)
    {
        // The exception value is just a marker; the thrown value sits in the context.
        // JS_GetException takes it out and hands over ownership, so it must be freed here.
        // Throwing Error('bad') gives "exception: Error: bad".
        if (JS_IsException(v)) {
            JSValue ex = JS_GetException(ctx);
            QString s = u"exception: " + toString(ex);
            JS_FreeValue(ctx, ex);
            return s;
        }
        // Null means the conversion itself threw, for instance in a script's own toString; the
        // result is then empty text.
        const char *s = JS_ToCString(ctx, v);
        QString out = QString::fromUtf8(s ? s : "");
        JS_FreeCString(ctx, s);
        return out;
    }
    void runJobs()
    {
        JSContext *c = nullptr;
        // A positive result means a job ran. The loop ends on an empty queue and also on the first
        // job that throws.
        while (JS_ExecutePendingJob(rt, &c) > 0) {}
    }
};

JSValue hostAdd(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv)
{
    int a = 0, b = 0;
    // JS_ToInt32 returns nonzero on failure. The count is tested first, so argv[0] and argv[1] are
    // read only when they were passed.
    if (argc < 2 || JS_ToInt32(ctx, &a, argv[0]) || JS_ToInt32(ctx, &b, argv[1]))
        return JS_ThrowTypeError(ctx, "two numbers expected");
    return JS_NewInt32(ctx, a + b);
}

struct Deadline
{
    QElapsedTimer timer;
    qint64 budgetMs;
};

// The engine calls this now and then while script runs; nonzero aborts the script. The Deadline
// behind opaque must outlive such runs.
int interruptAfterBudget(JSRuntime *, void *opaque)
{
    auto *d = static_cast<Deadline *>(opaque);
    return d->timer.elapsed() > d->budgetMs ? 1 : 0;
}

} // namespace

class TestQuickJs : public QObject
{
    Q_OBJECT
private slots:
    void evaluates()
    {
        Runtime r;
        QCOMPARE(r.eval("[1,2,3].map(x => x * 2).join(',')"), QStringLiteral("2,4,6"));
        QCOMPARE(r.eval("JSON.stringify({a: '文字'})"), QStringLiteral("{\"a\":\"文字\"}"));
        QCOMPARE(r.eval("typeof BigInt(1)"), QStringLiteral("bigint"));
        QVERIFY(r.eval("throw new Error('bad')").startsWith(u"exception: Error: bad"));
    }

    void callsHostFunction()
    {
        Runtime r;
        JSValue global = JS_GetGlobalObject(r.ctx);
        // JS_SetPropertyStr takes over the function value, so only the global object is left to
        // free.
        JS_SetPropertyStr(r.ctx, global, "hostAdd", JS_NewCFunction(r.ctx, hostAdd, "hostAdd", 2));
        JS_FreeValue(r.ctx, global);
        QCOMPARE(r.eval("hostAdd(40, 2)"), QStringLiteral("42"));
        QVERIFY(r.eval("hostAdd()").contains(u"two numbers expected"));
    }

    void runsPendingPromiseJobs()
    {
        Runtime r;
        // Resolving queues the reaction without running it, so out stays 'pending' until runJobs.
        r.eval("globalThis.out = 'pending'; Promise.resolve(5).then(v => { globalThis.out = 'done ' + v; });");
        QCOMPARE(r.eval("out"), QStringLiteral("pending"));
        r.runJobs();
        QCOMPARE(r.eval("out"), QStringLiteral("done 5"));
    }

    void interruptStopsEndlessLoop()
    {
        Runtime r;
        Deadline deadline{{}, 200};
        deadline.timer.start();
        JS_SetInterruptHandler(r.rt, interruptAfterBudget, &deadline);
        const QString result = r.eval("for (;;) {}");
        QVERIFY2(result.contains(u"interrupted"), qPrintable(result));
        // Far above the 200 ms budget, so a slow machine passes while a loop that ignores the
        // handler does not.
        QVERIFY(deadline.timer.elapsed() < 5000);
        // The runtime stays usable once the budget is renewed.
        deadline.timer.restart();
        QCOMPARE(r.eval("1 + 1"), QStringLiteral("2"));
    }

    void memoryLimitFailsCleanly()
    {
        Runtime r;
        JS_SetMemoryLimit(r.rt, 8 * 1024 * 1024);
        const QString result = r.eval("let a = []; for (;;) a.push(new Array(10000).fill(1));");
        QVERIFY2(result.startsWith(u"exception:"), qPrintable(result));
        // The global still holds the arrays after the failure; dropping them gives the engine
        // memory to work with again.
        r.eval("a = null");
        JS_RunGC(r.rt);
        QCOMPARE(r.eval("'still ' + 'alive'"), QStringLiteral("still alive"));
    }

    void stackLimitStopsRecursion()
    {
        Runtime r;
        JS_SetMaxStackSize(r.rt, 256 * 1024);
        // The addition after the call keeps it out of tail position, so each level needs its own
        // frame.
        const QString result = r.eval("function f(n) { return f(n + 1) + 1; } f(0)");
        // Message or error class is enough, so the exact wording does not matter.
        QVERIFY2(result.contains(u"stack overflow") || result.contains(u"InternalError"), qPrintable(result));
    }
};

QTEST_GUILESS_MAIN(TestQuickJs)
#include "tst_quickjs.moc"
