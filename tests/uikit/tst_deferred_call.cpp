/*
 * Checks that several requests made in one burst end in a single call from the event loop, and
 * that a request still waiting when the DeferredCall and its context are destroyed is never
 * delivered.
 */
#include "ui/deferred_call.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

using namespace tavimo;

namespace {

void runPostedCalls()
{
    // The queued call is posted to the event loop; one pass delivers it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestDeferredCall : public QObject
{
    Q_OBJECT

private slots:
    void aBurstOfRequestsCallsOnceAfterIt()
    {
        QObject context;
        int calls = 0;
        DeferredCall later(&context, [&calls] { ++calls; });
        later.request();
        later.request();
        later.request();
        QCOMPARE(calls, 0);
        QVERIFY(later.pending());
        QTRY_COMPARE(calls, 1);
        QVERIFY(!later.pending());
        // QTRY_COMPARE stops at the first match, so a second queued call would go unseen there;
        // this extra pass would raise the count to 2.
        runPostedCalls();
        QCOMPARE(calls, 1);
        later.request();
        QTRY_COMPARE(calls, 2);
    }

    void nothingIsCalledOnceTheContextHasGone()
    {
        int calls = 0;
        {
            QObject context;
            DeferredCall later(&context, [&calls] { ++calls; });
            later.request();
        }
        runPostedCalls();
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestDeferredCall)
#include "tst_deferred_call.moc"
