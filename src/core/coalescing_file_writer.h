#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <chrono>
#include <functional>
#include <utility>

namespace tavimo {

// Writes one file atomically (QSaveFile) on a worker thread, so the interface thread never
// waits for the disk. Changes coalesce: the owner marks its state changed, and once the delay
// after the first mark has passed the snapshot function takes one copy of the latest state (on
// the owner's thread), whose producer makes the bytes on the worker; a burst of changes ends in
// one write of the latest state, and a large file is serialised off the owner's thread too.
//
// A failed write leaves the previous file whole and the state pending: it goes with the next
// change, on its own a little later (then less and less often while it keeps failing), and at
// flush().
class CoalescingFileWriter : public QObject
{
    Q_OBJECT
public:
    // Makes the bytes from what it captured; runs on the worker.
    using Producer = std::function<QByteArray()>;
    // Captures the owner's state; runs on the owner's thread.
    using Snapshot = std::function<Producer()>;

    CoalescingFileWriter(QString path, Snapshot snapshot, std::chrono::milliseconds delay,
                         QObject *parent = nullptr);
    // Writes what is still pending before it goes, without reporting it.
    ~CoalescingFileWriter() override;

    const QString &path() const { return m_path; }

    // Marks the state changed; returns the change's number (1, 2, ...), which the written()
    // signal of the write that carries it, or of a later one, names. A retry after a failure
    // names the same number again.
    quint64 markChanged();
    // Blocks until every change marked is on disk or has failed, trying a failed write once
    // more. True when the last write succeeded (or nothing was ever written); written() of each
    // finished write is emitted first.
    bool flush();
    quint64 scheduledGeneration() const { return m_scheduled; }
    // The number of the newest request whose write has finished, and whether it succeeded.
    quint64 settledGeneration() const { return m_settled; }
    bool lastWriteSucceeded() const { return m_lastOk; }

    // Creates the folder when missing and writes through a temporary file renamed into place,
    // so a crash mid-write leaves the old file whole; the temporary replaces the file only once
    // every byte is on the disk. False with the system's reason on failure, the old file kept.
    static bool writeAtomically(const QString &path, const QByteArray &bytes, QString *reason);

signals:
    // On the writer's own thread, once per finished write, in order.
    void written(quint64 generation, bool ok, const QString &reason);

private:
    struct Outcome
    {
        quint64 generation = 0;
        bool ok = true;
        QString reason;
    };

    void takeSnapshot();
    void start();
    void retry();
    void drain();
    void deliver();

    const QString m_path;
    const Snapshot m_snapshot;
    QTimer m_delay;
    QTimer m_retry;
    // One thread at most, so the writes of this file never overlap.
    QThreadPool m_pool;

    // Shared with the worker.
    QMutex m_mutex;
    QWaitCondition m_idle;
    Producer m_pending;
    quint64 m_pendingGeneration = 0;
    bool m_running = false;
    QList<Outcome> m_finished;

    // Owner's thread only.
    quint64 m_scheduled = 0;
    quint64 m_snapshotted = 0;
    quint64 m_settled = 0;
    bool m_lastOk = true;
    // The newest state failed to reach the disk and no later write carries it yet.
    bool m_unwritten = false;
    std::chrono::milliseconds m_retryDelay;
};

} // namespace tavimo
