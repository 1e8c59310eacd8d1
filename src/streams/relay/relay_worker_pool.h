#pragma once

#include <QList>

#include <atomic>
#include <mutex>

class QObject;
class QThread;

namespace tavimo {

// The threads that move relayed bodies, one event loop per core, so concurrent streams spread
// over the cores instead of sharing the accepting thread's loop. Started on first use; stopped
// (each thread's pending deletions run first) when the application object goes away.
class RelayWorkerPool
{
public:
    static RelayWorkerPool &instance();

    // Moves a parentless object living in the calling thread onto the next worker, round robin.
    // Returns false (the object stays where it is) when no worker can run.
    bool adopt(QObject *object);

    int threadCount();

private:
    RelayWorkerPool() = default;
    void startLocked();
    static void stopAll();

    std::mutex m_mutex;
    QList<QThread *> m_threads;
    std::atomic<unsigned> m_next{0};
    bool m_cleanupRegistered = false;
};

} // namespace tavimo
