#include "core/coalescing_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace tavimo {

namespace {

// A failed write is tried again after the first delay, then after twice as long each time it
// fails again, up to the last: a full disk is not hammered, yet freed space is used soon.
constexpr std::chrono::milliseconds firstWriteRetryDelay(2000);
constexpr std::chrono::milliseconds lastWriteRetryDelay(60000);

// QSaveFile reports its own checks ("Existing file ... is not writable"); the system's reason
// ("Read-only file system", "Permission denied") tells the user what to mend.
QString saveFileOpenFailure(const QSaveFile &file, const QString &path)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.exists() ? info.absoluteFilePath() : info.absolutePath());
    if (::access(target.constData(), W_OK) != 0)
        return qt_error_string(errno);
    return file.errorString();
}

// A short write (the disk filled part-way) reports no error; the next write of the rest does.
bool writeEveryByte(QSaveFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

CoalescingFileWriter::CoalescingFileWriter(QString path, Snapshot snapshot, std::chrono::milliseconds delay,
                                           QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_snapshot(std::move(snapshot)), m_retryDelay(firstWriteRetryDelay)
{
    m_pool.setMaxThreadCount(1);
    m_delay.setSingleShot(true);
    m_delay.setInterval(delay);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        takeSnapshot();
        start();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CoalescingFileWriter::retry);
}

CoalescingFileWriter::~CoalescingFileWriter()
{
    // The owner, whose member this usually is, is partly gone by now: nobody hears these writes.
    disconnect(this, nullptr, nullptr, nullptr);
    flush();
    m_pool.waitForDone();
}

bool CoalescingFileWriter::writeAtomically(const QString &path, const QByteArray &bytes, QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so every write reaches the disk here: commit() flushes a buffered remainder
    // itself and renames the temporary into place even when that flush fails (a full disk then
    // leaves an empty or cut-off file where the good one was).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = saveFileOpenFailure(file, path);
        return false;
    }
    if (!writeEveryByte(file, bytes)) {
        *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    // commit() syncs too but ignores a failure, which some file systems report only here.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        *reason = qt_error_string(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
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
    if (m_snapshotted == m_scheduled && !m_unwritten)
        return;
    m_unwritten = false;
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

void CoalescingFileWriter::retry()
{
    takeSnapshot();
    start();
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
        if (outcome.ok) {
            m_retry.stop();
            m_retryDelay = firstWriteRetryDelay;
        } else if (outcome.generation == m_snapshotted) {
            // No later write carries this state: it stays pending and is tried again.
            m_unwritten = true;
            if (!m_retry.isActive()) {
                m_retry.start(m_retryDelay);
                m_retryDelay = std::min(m_retryDelay * 2, lastWriteRetryDelay);
            }
        }
        emit written(outcome.generation, outcome.ok, outcome.reason);
    }
}

} // namespace tavimo
