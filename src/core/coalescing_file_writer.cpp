#include "core/coalescing_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

namespace tavimo {

CoalescingFileWriter::CoalescingFileWriter(QString path, Snapshot snapshot, std::chrono::milliseconds delay,
                                           QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_snapshot(std::move(snapshot))
{
    m_pool.setMaxThreadCount(1);
    m_delay.setSingleShot(true);
    m_delay.setInterval(delay);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        takeSnapshot();
        start();
    });
}

CoalescingFileWriter::~CoalescingFileWriter()
{
    flush();
    m_pool.waitForDone();
}

bool CoalescingFileWriter::writeAtomically(const QString &path, const QByteArray &bytes, QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

quint64 CoalescingFileWriter::markChanged()
{
    ++m_scheduled;
    // Not restarted by later changes: a steady stream of them is still written every delay.
    if (!m_delay.isActive())
        m_delay.start();
    return m_scheduled;
}

void CoalescingFileWriter::takeSnapshot()
{
    if (m_snapshotted == m_scheduled)
        return;
    // Taken once per write, so the owner copies its state at most once per delay.
    Producer produce = m_snapshot();
    m_snapshotted = m_scheduled;
    QMutexLocker lock(&m_mutex);
    m_pending = std::move(produce);
    m_pendingGeneration = m_snapshotted;
}

void CoalescingFileWriter::start()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_running || !m_pending)
            return;
        m_running = true;
    }
    m_pool.start([this] { drain(); });
}

void CoalescingFileWriter::drain()
{
    for (;;) {
        Producer produce;
        quint64 generation = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_pending) {
                m_running = false;
                m_idle.wakeAll();
                return;
            }
            produce = std::exchange(m_pending, Producer());
            generation = m_pendingGeneration;
        }
        Outcome outcome{generation, true, {}};
        outcome.ok = writeAtomically(m_path, produce(), &outcome.reason);
        {
            QMutexLocker lock(&m_mutex);
            m_finished.append(outcome);
        }
        QMetaObject::invokeMethod(this, &CoalescingFileWriter::deliver, Qt::QueuedConnection);
    }
}

bool CoalescingFileWriter::flush()
{
    m_delay.stop();
    takeSnapshot();
    start();
    {
        QMutexLocker lock(&m_mutex);
        while (m_running)
            m_idle.wait(&m_mutex);
    }
    deliver();
    return m_lastOk;
}

void CoalescingFileWriter::deliver()
{
    QList<Outcome> finished;
    {
        QMutexLocker lock(&m_mutex);
        finished.swap(m_finished);
    }
    for (const Outcome &outcome : std::as_const(finished)) {
        m_settled = outcome.generation;
        m_lastOk = outcome.ok;
        emit written(outcome.generation, outcome.ok, outcome.reason);
    }
}

} // namespace tavimo
