#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// The persisted key-value settings: one JSON object file, rewritten atomically on every change.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    // Default location: AppConfigLocation + "/settings.json".
    static QString defaultPath();

    explicit SettingsStore(QString path = defaultPath(), QObject *parent = nullptr);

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

    // Each write persists at once; false when the file could not be written, and then the
    // stored value is left as it was.
    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setBool(const QString &key, bool value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

    // Re-reads the file (used after an import replaced it).
    void reload();

signals:
    void writeFailed(const QString &key, const QString &reason);

private:
    bool put(const QString &key, const QJsonValue &value);
    bool persist(const QJsonObject &values, QString *reason) const;
    void load();
    void removeStaleTemporaries() const;

    QString m_path;
    QString m_quarantinedPath;
    QJsonObject m_values;
};

} // namespace tavimo
