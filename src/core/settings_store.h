#pragma once

#include "core/coalescing_file_writer.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <optional>
#include <vector>

namespace tavimo {

// The persisted key-value settings: one JSON object file. The values in memory are the truth and
// readers see a change at once; the file follows on a worker thread, rewritten atomically, a
// burst of changes coalesced into one write of the latest state. Whatever is pending is written
// before the store goes (the application's store lives until after its event loop has ended).
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    // Default location: AppConfigLocation + "/settings.json".
    static QString defaultPath();

    explicit SettingsStore(QString path = defaultPath(), QObject *parent = nullptr);
    // One non-blank text value of the file at `path`, read without a store: safe on any thread
    // and before the toolkit stands. None when the file, the key or the text is missing.
    static std::optional<QString> peekString(const QString &path, const QString &key);
    ~SettingsStore() override;

    const QString &path() const { return m_path; }
    // Where an unreadable file was moved on load, if one was.
    const QString &quarantinedPath() const { return m_quarantinedPath; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }

    // A value of another type reads as absent.
    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    QJsonValue raw(const QString &key) const { return m_values.value(key); }

    // Each change is kept at once and written soon after; false only for a value the file cannot
    // hold. A write that fails is reported by writeFailed() and the log, and leaves the file as
    // it was; the value stays in memory and pending, and is written with the next change, by a
    // retry a little later, or by flush().
    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setBool(const QString &key, bool value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

    // Changes under keys with this prefix are written like any other, but a failed write that
    // carries nothing else is not reported by writeFailed(): the app's own frequent bookkeeping
    // (a playback position stored every second) must not alarm the user on a failing disk. The
    // log notes the first failure of a run and the write that ends it.
    void addQuietKeyPrefix(const QString &prefix);

    // Blocks until every change made so far is on disk or has failed; true when it is on disk.
    bool flush();
    // Completes once every change made so far is on disk; throws AppError with the reason when
    // the write that carried them failed.
    QCoro::Task<> whenWritten();

    // Writes what is pending, then re-reads the file.
    void reload();

signals:
    // The key is the newest change the failed write carried; retries of the same changes that
    // fail again are not reported again.
    void writeFailed(const QString &key, const QString &reason);
    // A write succeeded after a failed one: everything is on disk again.
    void writeRecovered();

private:
    bool put(const QString &key, const QJsonValue &value);
    bool isQuiet(const QString &key) const;
    CoalescingFileWriter::Producer snapshot() const;
    void onWritten(quint64 generation, bool ok, const QString &reason);
    void load();
    void keepAside(const QString &problem);
    void removeStaleTemporaries() const;

    QString m_path;
    QString m_quarantinedPath;
    QJsonObject m_values;
    CoalescingFileWriter m_writer;
    // The newest key of each write not yet finished.
    QHash<quint64, QString> m_keyOfWrite;
    QString m_lastFailure;
    QStringList m_quietPrefixes;
    // The change number of the last failed write reported, 0 while the last write succeeded.
    quint64 m_failedGeneration = 0;
    struct WriteWaiter
    {
        quint64 generation;
        std::coroutine_handle<> waiter;
    };
    // Suspends a whenWritten() caller until the write that carries its change has finished.
    struct WriteAwaiter
    {
        SettingsStore *store;
        quint64 generation;
        bool await_ready() const noexcept { return store->m_writer.settledGeneration() >= generation; }
        void await_suspend(std::coroutine_handle<> waiter) { store->m_writeWaiters.push_back({generation, waiter}); }
        void await_resume() const noexcept {}
    };
    // Callers of whenWritten() waiting for their write.
    std::vector<WriteWaiter> m_writeWaiters;
};

} // namespace tavimo
