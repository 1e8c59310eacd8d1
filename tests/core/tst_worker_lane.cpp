#include "core/worker_lane.h"

#include <QList>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <memory>

using namespace tavimo;

namespace {

// Notes the thread it is destroyed on, to show where a job's captures are freed.
struct Witness
{
    explicit Witness(QList<QThread *> *list) : freedOn(list) {}
    QList<QThread *> *freedOn;
    ~Witness() { freedOn->append(QThread::currentThread()); }
};

} // namespace

// A worker lane: jobs in order on its thread, completions in order on the owner's, captures
// freed on the owner's thread, and an owner that goes mid-delivery.
class TestWorkerLane : public QObject
{
    Q_OBJECT

private slots:
    void jobsRunInOrderAndComeBackToTheOwner()
    {
        WorkerLane lane;
        QList<int> ran, done;
        QList<QThread *> jobThreads, doneThreads, freedOn;
        for (int i = 0; i < 50; ++i) {
            auto witness = std::make_shared<Witness>(&freedOn);
            lane.run(
                [&, i, witness] {
                    ran.append(i);
                    jobThreads.append(QThread::currentThread());
                },
                [&, i] {
                    done.append(i);
                    doneThreads.append(QThread::currentThread());
                });
        }
        QCOMPARE(lane.pending(), 50);
        QTRY_COMPARE(done.size(), 50);
        QCOMPARE(lane.pending(), 0);
        QList<int> order;
        for (int i = 0; i < 50; ++i)
            order.append(i);
        QCOMPARE(ran, order);
        QCOMPARE(done, order);
        for (QThread *t : std::as_const(jobThreads))
            QVERIFY(t != QThread::currentThread());
        QCOMPARE(doneThreads, QList<QThread *>(50, QThread::currentThread()));
        QCOMPARE(freedOn, QList<QThread *>(50, QThread::currentThread()));
    }

    // Waiting blocks until the jobs ran; their completions still come from the event loop,
    // and a completion may give the lane another job.
    void waitForDoneThenCompletionsFromTheLoop()
    {
        WorkerLane lane;
        QAtomicInt ran = 0;
        int done = 0;
        for (int i = 0; i < 5; ++i)
            lane.run(
                [&] {
                    QThread::msleep(2);
                    ran.fetchAndAddOrdered(1);
                },
                [&] { ++done; });
        lane.waitForDone();
        QCOMPARE(ran.loadAcquire(), 5);
        QCOMPARE(done, 0);
        bool followed = false;
        lane.run([] {}, [&] { lane.run([] {}, [&] { followed = true; }); });
        QTRY_VERIFY(followed);
        QCOMPARE(done, 5);
    }

    // A completion that ends the lane's owner drops the completions after it; a lane destroyed
    // with completions pending runs its jobs and drops those completions.
    void endedWithCompletionsPending()
    {
        auto *lane = new WorkerLane;
        QPointer<WorkerLane> watch(lane);
        int done = 0;
        lane->run([] {}, [&] {
            ++done;
            delete lane;
        });
        lane->run([] {}, [&] { ++done; });
        lane->waitForDone();
        QTRY_VERIFY(!watch);
        QCOMPARE(done, 1);

        QAtomicInt ran = 0;
        {
            WorkerLane second;
            for (int i = 0; i < 3; ++i)
                second.run(
                    [&] {
                        QThread::msleep(2);
                        ran.fetchAndAddOrdered(1);
                    },
                    [&] { ++done; });
        }
        QCOMPARE(ran.loadAcquire(), 3);
        QTest::qWait(10);
        QCOMPARE(done, 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkerLane)
#include "tst_worker_lane.moc"
