#pragma once

#include "core/handoff_list.h"
#include "core/wake_fd.h"

#include <QObject>

#include <atomic>
#include <functional>

class QSocketNotifier;
class QThread;

namespace tavimo {

// One worker thread that runs jobs in the order they were given, and hands each one back to the
// owner's thread when it is done. The owner and the worker share no lock: jobs go over and come
// back through lists changed by single atomic operations, and the owner is woken through a file
// descriptor its event loop watches. So the owner never waits on a lock that a worker holds
// while the machine has put that worker off, and never posts or receives a queued call per job.
//
// A job and its completion are made and destroyed on the owner's thread; the job runs on the
// worker, the completion on the owner's thread after it. Whatever a job captures is thus
// allocated and freed by the owner, never freed by the worker (a free into another thread's heap
// takes that heap's lock). Only the owner's thread calls run() and waitForDone().
class WorkerLane : public QObject
{
    Q_OBJECT
public:
    explicit WorkerLane(QObject *parent = nullptr);
    // Waits for the jobs given; the completions still pending are dropped unrun.
    ~WorkerLane() override;

    void run(std::function<void()> job, std::function<void()> done = {});
    // Blocks until every job given has run; their completions run from the event loop as usual.
    void waitForDone();
    // Jobs given whose completion has not run yet.
    int pending() const { return m_pending; }

private:
    struct Node
    {
        std::function<void()> job;
        std::function<void()> done;
        Node *next = nullptr;
    };
    void work();
    void deliver();

    HandoffList<Node> m_inbound;
    HandoffList<Node> m_outbound;
    // Jobs given and not yet run, which waitForDone() sleeps on.
    std::atomic<int> m_queued{0};
    // Moved on by every job given and by the stop: the worker sleeps on it.
    std::atomic<unsigned> m_signal{0};
    std::atomic<bool> m_stopping{false};
    WakeFd m_wake; // the worker tells the owner that results wait
    int m_pending = 0;
    QSocketNotifier *m_notifier = nullptr;
    QThread *m_thread = nullptr;
};

} // namespace tavimo
