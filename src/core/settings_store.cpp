#include "core/settings_store.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/stored_file_set_aside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>


#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>


namespace tavimo {

namespace {

// Changes within this window after the first of a burst go to disk in one write.
constexpr std::chrono::milliseconds writeDelay(50);

} // namespace

QString SettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/settings.json";
}

std::optional<QString> SettingsStore::peekString(const QString &path, const QString &key)
{
    // No QFile: the first object made on a thread makes the toolkit take it for its main one.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    std::ifstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    if (!file.is_open())
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const QJsonValue value = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object().value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    return value.toString();
}

SettingsStore::SettingsStore(QString path, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_writer(m_path, [this] { return snapshot(); }, writeDelay)
{
    connect(&m_writer, &CoalescingFileWriter::written, this, &SettingsStore::onWritten);
    load();
}

SettingsStore::~SettingsStore()
{
    flush();
}

bool SettingsStore::flush()
{
    return m_writer.flush();
}

QCoro::Task<> SettingsStore::whenWritten()
{
    const quint64 mine = m_writer.scheduledGeneration();
    if (m_writer.settledGeneration() < mine) {
        WriteAwaiter awaiter{this, mine};
        co_await awaiter;
    }
    if (!m_writer.lastWriteSucceeded())
        throw AppError(m_lastFailure);
}

void SettingsStore::reload()
{
    flush();
    m_values = QJsonObject();
    load();
}

void SettingsStore::removeStaleTemporaries() const
{
    // An interrupted atomic write can leave its temporary ("settings.json.XXXXXX") behind.
    const QFileInfo info(m_path);
    static const QRegularExpression pattern(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList({info.fileName() + u".??????"}, QDir::Files | QDir::Hidden)) {
        if (pattern.match(QStringView(name).mid(info.fileName().size())).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

void SettingsStore::load()
{
    removeStaleTemporaries();
    const QFileInfo info(m_path);
    if (!info.exists()) {
        // A link to a file not made yet is the user's own arrangement (a dotfile folder, say)
        // and is written through while its folder stands. A link no write can ever reach (its
        // folder gone, a loop) is set aside like a file it cannot read, so that the settings
        // are saved beside it rather than lost at every write.
        if (isUnwritableDanglingLink(m_path))
            keepAside(QStringLiteral("a link to a place that cannot be written: ") + info.symLinkTarget());
        return;
    }
    QString problem;
    QFile file(m_path);
    // Opening a FIFO blocks until someone writes to it, and a device may never end: only a
    // regular file is read.
    if (!info.isFile())
        problem = QStringLiteral("not a regular file");
    else if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
        file.close();
        if (err.error != QJsonParseError::NoError)
            problem = err.errorString();
        else if (!doc.isObject())
            problem = QStringLiteral("not a JSON object");
        else {
            m_values = doc.object();
            return;
        }
    }
    // Never overwrite what we cannot read: keep it aside for the user and start empty.
    keepAside(problem);
}

void SettingsStore::keepAside(const QString &problem)
{
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    QString moveFailed;
    if (const std::optional<QString> aside = setStoredFileAside(m_path, &moveFailed)) {
        m_quarantinedPath = *aside;
        log.warn(u"settings", u"Settings file unreadable; starting empty",
                 {{u"path"_qs, m_path}, {u"reason"_qs, problem}, {u"keptAs"_qs, *aside}});
        qWarning("Settings file %s unreadable (%s); kept as %s", qPrintable(m_path), qPrintable(problem),
                 qPrintable(*aside));
        return;
    }
    // Left where it is (a read-only folder, say); nothing claims it was moved.
    log.warn(u"settings", u"Settings file unreadable and could not be kept aside; starting empty",
             {{u"path"_qs, m_path}, {u"reason"_qs, problem}, {u"moveFailed"_qs, moveFailed}});
    qWarning("Settings file %s unreadable (%s); left in place, it could not be moved (%s)", qPrintable(m_path),
             qPrintable(problem), qPrintable(moveFailed));
}

CoalescingFileWriter::Producer SettingsStore::snapshot() const
{
    // The copy shares the values until the next change; the worker turns it into text.
    return [values = m_values] { return QJsonDocument(values).toJson(QJsonDocument::Indented); };
}

bool SettingsStore::put(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    m_keyOfWrite.insert(m_writer.markChanged(), key);
    return true;
}

void SettingsStore::addQuietKeyPrefix(const QString &prefix)
{
    if (!m_quietPrefixes.contains(prefix))
        m_quietPrefixes.append(prefix);
}

bool SettingsStore::isQuiet(const QString &key) const
{
    return std::any_of(m_quietPrefixes.cbegin(), m_quietPrefixes.cend(),
                       [&key](const QString &prefix) { return key.startsWith(prefix); });
}

void SettingsStore::onWritten(quint64 generation, bool ok, const QString &reason)
{
    // The newest change this write carried that a failure reports, and the newest quiet one.
    // Writes coalesced into this one will never report on their own.
    QString key;
    QString quietKey;
    quint64 keyGeneration = 0;
    quint64 quietGeneration = 0;
    for (auto it = m_keyOfWrite.begin(); it != m_keyOfWrite.end();) {
        if (it.key() > generation) {
            ++it;
            continue;
        }
        const bool quiet = isQuiet(it.value());
        quint64 &newest = quiet ? quietGeneration : keyGeneration;
        if (it.key() >= newest) {
            newest = it.key();
            (quiet ? quietKey : key) = it.value();
        }
        it = m_keyOfWrite.erase(it);
    }
    const bool onlyQuiet = keyGeneration == 0 && quietGeneration != 0;
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    if (ok && m_failedGeneration) {
        m_failedGeneration = 0;
        log.info(u"settings", u"Settings written after a failed write");
        emit writeRecovered();
    } else if (!ok) {
        m_lastFailure = reason;
        const bool runStarts = m_failedGeneration == 0;
        // A retry of changes already reported failing stays quiet; a new change is reported,
        // unless it is quiet bookkeeping, which only the first failure of a run logs.
        if (generation != m_failedGeneration) {
            m_failedGeneration = generation;
            if (!onlyQuiet) {
                log.error(u"settings", u"Settings write failed", reason, {{u"key"_qs, key}});
                emit writeFailed(key, reason);
            } else if (runStarts) {
                log.error(u"settings", u"Settings write failed", reason, {{u"key"_qs, quietKey}});
            }
        }
    }
    // Resumed from the event loop, not inside the writer's report; a waiter whose store is gone
    // by then is never resumed (its callers' objects may be gone with it).
    for (auto it = m_writeWaiters.begin(); it != m_writeWaiters.end();) {
        if (it->generation > generation) {
            ++it;
            continue;
        }
        QMetaObject::invokeMethod(this, [waiter = it->waiter] { waiter.resume(); }, Qt::QueuedConnection);
        it = m_writeWaiters.erase(it);
    }
}

std::optional<QString> SettingsStore::getString(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsStore::getInt(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d))
        return std::nullopt;
    // A number beyond the 64-bit range (hand-edited, or written by another program) saturates;
    // converting it as it is would be undefined.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    if (d < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

std::optional<double> SettingsStore::getDouble(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> SettingsStore::getBool(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

bool SettingsStore::setString(const QString &key, const QString &value) { return put(key, value); }
bool SettingsStore::setInt(const QString &key, qint64 value) { return put(key, QJsonValue(value)); }
bool SettingsStore::setDouble(const QString &key, double value)
{
    // JSON has no form for these; written, they would read back as null.
    if (!std::isfinite(value)) {
        AppDiagnosticsLogger::instance().warn(u"settings", u"Settings write refused: not a finite number",
                                              {{u"key"_qs, key}});
        return false;
    }
    return put(key, value);
}
bool SettingsStore::setBool(const QString &key, bool value) { return put(key, value); }
bool SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, QJsonArray::fromStringList(value));
}
bool SettingsStore::remove(const QString &key)
{
    if (!m_values.contains(key))
        return true;
    return put(key, QJsonValue(QJsonValue::Undefined));
}

} // namespace tavimo
