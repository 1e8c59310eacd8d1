/*
 * Moves each job in a node from run() through the inbound list to work() on the thread, then
 * through the outbound list to deliver() on the owner's event loop. m_signal wakes the worker,
 * m_wake the owner.
 */
#include "core/worker_lane.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

namespace tavimo {

WorkerLane::WorkerLane(QObject *parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(qintptr(m_wake.fd()), QSocketNotifier::Read, this);
    // Draining comes first, so a batch finished during deliver() signals anew; in the other order
    // its signal could be swallowed while its results wait.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_wake.drain();
        deliver();
    });
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("WorkerLane"));
    m_thread->start();
}

WorkerLane::~WorkerLane()
{
    for (int queued = m_queued.load(std::memory_order_acquire); queued > 0;
         queued = m_queued.load(std::memory_order_acquire))
        m_queued.wait(queued, std::memory_order_acquire);
    m_stopping.store(true, std::memory_order_release);
    m_signal.fetch_add(1, std::memory_order_release);
    m_signal.notify_one();
    m_thread->wait();
    delete m_thread;
    for (Node *node = m_outbound.takeAll(); node;) {
        Node *next = node->next;
        delete node;
        node = next;
    }
    // Deleted here because QObject deletes children only after m_wake has closed the descriptor.
    delete m_notifier;
}

void WorkerLane::run(std::function<void()> job, std::function<void()> done)
{
    ++m_pending;
    // Counted before the push, so the worker cannot count a job down first.
    m_queued.fetch_add(1, std::memory_order_relaxed);
    m_inbound.push(new Node{std::move(job), std::move(done)});
    m_signal.fetch_add(1, std::memory_order_release);
    m_signal.notify_one();
}

void WorkerLane::waitForDone()
{
    for (int queued = m_queued.load(std::memory_order_acquire); queued > 0;
         queued = m_queued.load(std::memory_order_acquire))
        m_queued.wait(queued, std::memory_order_acquire);
}

void WorkerLane::work()
{
    for (;;) {
        // Read before the list is taken: a job pushed after an empty take has changed m_signal, so
        // the wait returns at once.
        const unsigned seen = m_signal.load(std::memory_order_acquire);
        Node *batch = m_inbound.takeAll();
        if (!batch) {
            if (m_stopping.load(std::memory_order_acquire))
                return;
            m_signal.wait(seen, std::memory_order_acquire);
            continue;
        }
        while (batch) {
            // Read before the push, after which the owner may delete the node.
            Node *next = batch->next;
            batch->job();
            m_outbound.push(batch);
            m_queued.fetch_sub(1, std::memory_order_release);
            m_queued.notify_all();
            batch = next;
        }
        m_wake.signal();
    }
}

void WorkerLane::deliver()
{
    const QPointer<WorkerLane> self(this);
    Node *batch = m_outbound.takeAll();
    while (batch) {
        Node *next = batch->next;
        // Lowered first, so a completion that reads pending() is not counted itself.
        --m_pending;
        if (batch->done)
            batch->done();
        delete batch;
        batch = next;
        // A completion that ended the lane's owner leaves the rest unrun.
        if (!self) {
            while (batch) {
                next = batch->next;
                delete batch;
                batch = next;
            }
            return;
        }
    }
}

} // namespace tavimo
