#pragma once

#include "core/coalescing_file_writer.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>

#include <map>
#include <optional>
#include <memory>

namespace tavimo {

class SettingsStore;

// The storage records of the plugins ("storage.get/set/remove"), one JSON file per plugin id,
// kept apart from the settings file: a plugin that stores a lot slows neither every setting
// write nor the other plugins. Each record has a byte quota (its compact JSON text); a write
// that would grow a record past it fails. Records stay in memory once read, so that every
// runtime of a plugin sees the previous update at once; files are written as the settings file
// is (atomically, on a worker, shortly after a change and at the latest when the storage is
// destroyed). A write that fails keeps the previous file whole and the change pending: it is
// tried again and goes with the next change.
class PluginStorageV1 : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 defaultQuotaBytes = 5LL * 1024 * 1024;

    // Records that an older build kept in the settings store under legacyKeyPrefix + id move to
    // the directory the first time they are read; the settings key goes once the file holds it.
    PluginStorageV1(QString directory, SettingsStore &legacyStore, QString legacyKeyPrefix,
                    qint64 quotaBytes = defaultQuotaBytes, QObject *parent = nullptr);
    ~PluginStorageV1() override;

    const QString &directory() const { return m_directory; }
    qint64 quotaBytes() const { return m_quota; }
    void setQuotaBytes(qint64 bytes) { m_quota = bytes; }

    // The plugin's record; unreadable content reads as an empty object (its file is kept aside).
    QJsonObject read(const QString &pluginId);
    QJsonValue value(const QString &pluginId, const QString &key);
    // Sets or removes one key. Throws PluginRuntimeException when the record would grow past
    // the quota; the record is then unchanged.
    void set(const QString &pluginId, const QString &key, const QJsonValue &value);
    void remove(const QString &pluginId, const QString &key);
    // Forgets the whole record, its file and its old settings key.
    void purge(const QString &pluginId);
    // Bytes of the record's compact JSON text.
    qint64 recordBytes(const QString &pluginId);
    // Writes every changed record now; true when every record is on disk.
    bool flush();

private:
    struct Record
    {
        QJsonObject object;
        // Compact JSON bytes of each member ("key":value), so a change is sized without
        // encoding the whole record again.
        QHash<QString, qint64> memberBytes;
        qint64 bytes = 2; // {}
    };
    Record &load(const QString &pluginId);
    // The record in the plugin's file; a file it cannot read, or a link no write can reach, is
    // set aside (and logged) and reads as none.
    std::optional<QJsonObject> readRecordFile(const QString &pluginId);
    QString filePath(const QString &pluginId) const;
    void markDirty(const QString &pluginId);
    CoalescingFileWriter &writerFor(const QString &pluginId);
    void onWritten(const QString &pluginId, bool ok, const QString &reason);
    static qint64 memberBytes(const QString &key, const QJsonValue &value);

    QString m_directory;
    SettingsStore &m_legacy;
    QString m_legacyPrefix;
    qint64 m_quota;
    QHash<QString, Record> m_records;
    // Records whose old settings key is removed once their file is written.
    QSet<QString> m_legacyToDrop;
    // Records whose last write failed: logged once until a write succeeds again.
    QSet<QString> m_failing;
    // One per record written so far; after m_records, so that they go first and a last write
    // still finds its record.
    std::map<QString, std::unique_ptr<CoalescingFileWriter>> m_writers;
};

} // namespace tavimo
