/*
 * Keeps plugin records in memory and mirrors each one to a JSON file of its own. Reads and
 * single-key changes go through load, which fills the cache from the file or else from the old
 * settings key. A change updates the cached object together with its byte counts and then marks
 * the plugin's writer, which takes its copy from that cache. onWritten hears how each write ended,
 * and only a success lets the old settings key go.
 */
#include "plugins/plugin_storage_v1.h"

#include "plugins/plugin_paths.h"
#include "plugins/plugin_runtime_exception.h"
#include "core/app_diagnostics_logger.h"
#include "core/settings_store.h"
#include "core/stored_file_set_aside.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace tavimo {

namespace {

constexpr std::chrono::milliseconds flushDelay(300);

// Broken text and arrays give nullopt, while "{}" gives an empty record: load falls back to the
// old settings key only for the former.
std::optional<QJsonObject> parseRecord(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Wrapped in an array because the document writer takes no bare values; the 2 bytes taken off are
// its brackets. The text ab is encoded as ["ab"], 6 bytes, and counts 4 with its quotes.
qint64 encodedBytes(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2;
}

} // namespace

PluginStorageV1::PluginStorageV1(QString directory, SettingsStore &legacyStore, QString legacyKeyPrefix,
                                 qint64 quotaBytes, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_legacy(legacyStore)
    , m_legacyPrefix(std::move(legacyKeyPrefix))
    , m_quota(quotaBytes)
{
}

PluginStorageV1::~PluginStorageV1()
{
    // Runs while the members still exist, since the writers copy their data out of m_records.
    flush();
}

QString PluginStorageV1::filePath(const QString &pluginId) const
{
    // Plugin ids are letters, digits, ".", "_" and "-"; anything that could leave the directory
    // never reaches the file system.
    if (!validPluginId(pluginId))
        throw PluginRuntimeException(u"插件 id 无效：" + pluginId);
    return m_directory + u'/' + pluginId + u".json";
}

// The 1 is the colon: key a with value true is "a":true, 3 + 1 + 4 = 8 bytes.
qint64 PluginStorageV1::memberBytes(const QString &key, const QJsonValue &value)
{
    return encodedBytes(key) + 1 + encodedBytes(value);
}

// The reference points into m_records, so it must not be kept across a load of another plugin,
// whose insertion can move the entries. An invalid id throws from filePath before anything is
// cached.
PluginStorageV1::Record &PluginStorageV1::load(const QString &pluginId)
{
    auto found = m_records.find(pluginId);
    if (found != m_records.end())
        return *found;

    Record record;
    const QString legacyKey = m_legacyPrefix + pluginId;
    const QJsonValue legacy = m_legacy.raw(legacyKey);
    std::optional<QJsonObject> stored = readRecordFile(pluginId);
    // A file that holds no record (cut short by an older build on a full disk, say) does not
    // hide one still kept under the old settings key.
    if (!stored && legacy.isObject())
        stored = legacy.toObject();
    else if (!stored && legacy.isString())
        stored = parseRecord(legacy.toString().toUtf8());
    // Finding nothing is cached too, as an empty record, so the file is not looked up again.
    record.object = stored.value_or(QJsonObject());
    // Sizes the record once; set and remove then adjust the sum. For {"a":1,"b":2} it is 2 for the
    // braces, 5 for each member and 1 for the comma: 13 bytes.
    for (auto it = record.object.constBegin(); it != record.object.constEnd(); ++it) {
        const qint64 bytes = memberBytes(it.key(), it.value());
        record.memberBytes.insert(it.key(), bytes);
        record.bytes += bytes;
    }
    if (record.object.size() > 1)
        record.bytes += record.object.size() - 1; // commas
    // Must precede markDirty, because the writer looks the record up in m_records.
    found = m_records.insert(pluginId, std::move(record));
    if (!legacy.isUndefined()) {
        // The record moves to its own file; the settings file sheds it only once the file holds it.
        m_legacyToDrop.insert(pluginId);
        markDirty(pluginId);
    }
    return *found;
}

std::optional<QJsonObject> PluginStorageV1::readRecordFile(const QString &pluginId)
{
    const QString path = filePath(pluginId);
    const QFileInfo info(path);
    QString problem;
    std::optional<QJsonObject> stored;
    // Tested before exists(), which follows links and would report a dangling one as a plain
    // missing file.
    if (isUnwritableDanglingLink(path)) {
        problem = QStringLiteral("a link to a place that cannot be written: ") + info.symLinkTarget();
    } else if (!info.exists()) {
        return std::nullopt;
    } else if (!info.isFile()) {
        problem = QStringLiteral("not a regular file");
    } else if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        stored = parseRecord(bytes);
        // An empty file (cut short by an older build on a full disk) holds nothing to keep.
        if (stored || bytes.isEmpty())
            return stored;
        problem = QStringLiteral("not a JSON object");
    }
    // Never rewritten over: the record is written beside what could not be read or reached,
    // which stays for the user instead of losing every later write.
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    QString moveFailed;
    if (const std::optional<QString> aside = setStoredFileAside(path, &moveFailed))
        log.warn(u"plugins", u"Plugin storage record unreadable; starting empty",
                 {{u"plugin"_qs, pluginId}, {u"reason"_qs, problem}, {u"keptAs"_qs, *aside}});
    else
        log.warn(u"plugins", u"Plugin storage record unreadable and could not be kept aside; starting empty",
                 {{u"plugin"_qs, pluginId}, {u"reason"_qs, problem}, {u"moveFailed"_qs, moveFailed}});
    return std::nullopt;
}

QJsonObject PluginStorageV1::read(const QString &pluginId)
{
    return load(pluginId).object;
}

QJsonValue PluginStorageV1::value(const QString &pluginId, const QString &key)
{
    return load(pluginId).object.value(key);
}

qint64 PluginStorageV1::recordBytes(const QString &pluginId)
{
    return load(pluginId).bytes;
}

void PluginStorageV1::set(const QString &pluginId, const QString &key, const QJsonValue &value)
{
    Record &record = load(pluginId);
    // Inserting an undefined value into a QJsonObject removes the key, which would leave the byte
    // counts wrong; null is stored instead.
    const QJsonValue stored = value.isUndefined() ? QJsonValue() : value;
    const qint64 added = memberBytes(key, stored);
    const auto old = record.memberBytes.constFind(key);
    // A replaced member swaps its old size for the new one; a new member also brings a comma
    // unless it is the first. Adding "b":2 to {"a":1} gives 7 + 5 + 1 = 13.
    const qint64 newBytes = old != record.memberBytes.cend()
        ? record.bytes - *old + added
        : record.bytes + added + (record.object.isEmpty() ? 0 : 1);
    // Checked before anything is changed. A record already above a lowered quota may still be
    // rewritten at the same or a smaller size.
    if (newBytes > m_quota && newBytes > record.bytes) {
        const QString quota = m_quota % (1024 * 1024) == 0 ? QString(QString::number(m_quota / (1024 * 1024)) + u" MiB")
                                                            : QString(QString::number(m_quota) + u" 字节");
        throw PluginRuntimeException(u"插件存储超过上限（" + quota + u"），写入 " + key + u" 被拒绝");
    }
    record.object.insert(key, stored);
    record.memberBytes.insert(key, added);
    record.bytes = newBytes;
    markDirty(pluginId);
}

void PluginStorageV1::remove(const QString &pluginId, const QString &key)
{
    Record &record = load(pluginId);
    const auto old = record.memberBytes.constFind(key);
    if (old == record.memberBytes.cend())
        return;
    // The member count is read before the removal below, as a comma goes only when another member
    // stays: 13 - (5 + 1) = 7, then 7 - 5 = 2 for the empty braces.
    record.bytes -= *old + (record.object.size() > 1 ? 1 : 0);
    record.memberBytes.erase(old);
    record.object.remove(key);
    markDirty(pluginId);
}

void PluginStorageV1::purge(const QString &pluginId)
{
    m_records.remove(pluginId);
    m_legacyToDrop.remove(pluginId);
    m_failing.remove(pluginId);
    // Its last write (if one is pending) ends before the file goes.
    m_writers.erase(pluginId);
    // filePath throws for an invalid id, which would keep the settings key below from being
    // removed.
    if (validPluginId(pluginId))
        QFile::remove(filePath(pluginId));
    m_legacy.remove(m_legacyPrefix + pluginId);
}

// Created at the first change, so a plugin that is only read needs no writer. The map owns the
// writer through a pointer, and the reference holds until purge erases it.
CoalescingFileWriter &PluginStorageV1::writerFor(const QString &pluginId)
{
    auto found = m_writers.find(pluginId);
    if (found != m_writers.end())
        return *found->second;
    auto writer = std::make_unique<CoalescingFileWriter>(
        filePath(pluginId),
        [this, pluginId] {
            // The copy shares the object until the next change; the worker encodes it.
            return [object = m_records.value(pluginId).object] {
                return QJsonDocument(object).toJson(QJsonDocument::Compact);
            };
        },
        flushDelay);
    connect(writer.get(), &CoalescingFileWriter::written, this,
            [this, pluginId](quint64, bool ok, const QString &reason) { onWritten(pluginId, ok, reason); });
    return *m_writers.emplace(pluginId, std::move(writer)).first->second;
}

void PluginStorageV1::markDirty(const QString &pluginId)
{
    writerFor(pluginId).markChanged();
}

void PluginStorageV1::onWritten(const QString &pluginId, bool ok, const QString &reason)
{
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    if (!ok) {
        // Retries while the disk stays full say nothing new.
        if (!m_failing.contains(pluginId)) {
            m_failing.insert(pluginId);
            log.error(u"plugins", u"Plugin storage write failed", reason, {{u"plugin"_qs, pluginId}});
        }
        return;
    }
    // After a failed write the old settings key stays, so the record still exists in one durable
    // place.
    if (m_legacyToDrop.remove(pluginId))
        m_legacy.remove(m_legacyPrefix + pluginId);
    if (m_failing.remove(pluginId))
        log.info(u"plugins", u"Plugin storage written after a failed write", {{u"plugin"_qs, pluginId}});
}

bool PluginStorageV1::flush()
{
    bool ok = true;
    // The writer is flushed on the left of &&, so one failure does not keep the others from being
    // written.
    for (const auto &[id, writer] : m_writers)
        ok = writer->flush() && ok;
    return ok;
}

} // namespace tavimo
