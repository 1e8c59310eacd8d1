#include "streams/relay/relay_worker_pool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tavimo {

namespace {
// More threads than this buy nothing: the kernel does the copying, a worker only schedules it.
constexpr int maxThreads = 16;
} // namespace

RelayWorkerPool &RelayWorkerPool::instance()
{
    static auto *pool = new RelayWorkerPool; // lives until the process ends; its threads do not
    return *pool;
}

void RelayWorkerPool::startLocked()
{
    if (!m_threads.isEmpty() || !QCoreApplication::instance())
        return;
    const int count = std::clamp(QThread::idealThreadCount(), 1, maxThreads);
    for (int i = 0; i < count; ++i) {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("relay-%1").arg(i));
        thread->start();
        m_threads.append(thread);
    }
    if (!std::exchange(m_cleanupRegistered, true))
        qAddPostRoutine(&RelayWorkerPool::stopAll);
}

void RelayWorkerPool::stopAll()
{
    RelayWorkerPool &pool = instance();
    QList<QThread *> threads;
    {
        std::lock_guard lock(pool.m_mutex);
        threads = std::exchange(pool.m_threads, {});
        pool.m_cleanupRegistered = false;
    }
    // A running QThread must not outlive the application: its loop would touch torn-down Qt state.
    for (QThread *thread : threads) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

bool RelayWorkerPool::adopt(QObject *object)
{
    QThread *thread = nullptr;
    {
        std::lock_guard lock(m_mutex);
        startLocked();
        if (m_threads.isEmpty())
            return false;
        thread = m_threads.at(static_cast<int>(m_next.fetch_add(1, std::memory_order_relaxed) % m_threads.size()));
    }
    object->moveToThread(thread);
    return object->thread() == thread;
}

int RelayWorkerPool::threadCount()
{
    std::lock_guard lock(m_mutex);
    startLocked();
    return static_cast<int>(m_threads.size());
}

} // namespace tavimo
