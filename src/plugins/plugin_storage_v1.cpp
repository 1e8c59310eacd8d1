#include "plugins/plugin_storage_v1.h"

#include "plugins/plugin_paths.h"
#include "plugins/plugin_runtime_exception.h"
#include "core/settings_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace tavimo {

namespace {

constexpr int flushDelayMs = 300;

QJsonObject parseRecord(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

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
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(flushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &PluginStorageV1::flush);
}

PluginStorageV1::~PluginStorageV1()
{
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

qint64 PluginStorageV1::memberBytes(const QString &key, const QJsonValue &value)
{
    return encodedBytes(key) + 1 + encodedBytes(value);
}

PluginStorageV1::Record &PluginStorageV1::load(const QString &pluginId)
{
    auto found = m_records.find(pluginId);
    if (found != m_records.end())
        return *found;

    Record record;
    QFile file(filePath(pluginId));
    const QString legacyKey = m_legacyPrefix + pluginId;
    if (file.open(QIODevice::ReadOnly)) {
        record.object = parseRecord(file.readAll());
    } else {
        const QJsonValue raw = m_legacy.raw(legacyKey);
        if (raw.isObject())
            record.object = raw.toObject();
        else if (raw.isString())
            record.object = parseRecord(raw.toString().toUtf8());
    }
    for (auto it = record.object.constBegin(); it != record.object.constEnd(); ++it) {
        const qint64 bytes = memberBytes(it.key(), it.value());
        record.memberBytes.insert(it.key(), bytes);
        record.bytes += bytes;
    }
    if (record.object.size() > 1)
        record.bytes += record.object.size() - 1; // commas
    const bool migrated = !m_legacy.raw(legacyKey).isUndefined();
    found = m_records.insert(pluginId, std::move(record));
    if (migrated) {
        // The record now lives in its own file; the settings file sheds it.
        markDirty(pluginId);
        flush();
        m_legacy.remove(legacyKey);
    }
    return *found;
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
    const QJsonValue stored = value.isUndefined() ? QJsonValue() : value;
    const qint64 added = memberBytes(key, stored);
    const auto old = record.memberBytes.constFind(key);
    const qint64 newBytes = old != record.memberBytes.cend()
        ? record.bytes - *old + added
        : record.bytes + added + (record.object.isEmpty() ? 0 : 1);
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
    record.bytes -= *old + (record.object.size() > 1 ? 1 : 0);
    record.memberBytes.erase(old);
    record.object.remove(key);
    markDirty(pluginId);
}

void PluginStorageV1::purge(const QString &pluginId)
{
    m_records.remove(pluginId);
    m_dirty.remove(pluginId);
    if (validPluginId(pluginId))
        QFile::remove(filePath(pluginId));
    m_legacy.remove(m_legacyPrefix + pluginId);
}

void PluginStorageV1::markDirty(const QString &pluginId)
{
    m_dirty.insert(pluginId);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void PluginStorageV1::flush()
{
    m_flushTimer.stop();
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    if (dirty.isEmpty())
        return;
    QDir().mkpath(m_directory);
    for (const QString &id : dirty) {
        const auto record = m_records.constFind(id);
        if (record == m_records.cend())
            continue;
        QSaveFile file(filePath(id));
        const QByteArray bytes = QJsonDocument(record->object).toJson(QJsonDocument::Compact);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            qWarning().noquote() << u"Plugin storage of " + id + u" could not be written: " + file.errorString();
    }
}

} // namespace tavimo
