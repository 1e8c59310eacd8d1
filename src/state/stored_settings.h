#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <variant>

namespace tavimo {

class SecretStore;
class SettingsStore;

// The settings as the store holds them: the one live AppSettings, their writes and the failure of
// a write. A change sets the field at once and writes its keys in order; a key the store refuses
// puts memory and the keys already written back, records the failure in error(), emits changed()
// and throws. The store writes its file off the interface thread: a write that fails there keeps
// the new value, emits notSaved() with the text to show and, unless another failure stands in
// error(), records it there and emits changed().
class StoredSettings : public QObject
{
    Q_OBJECT
public:
    // One settings-store write: std::monostate removes the key.
    using StoredValue = std::variant<std::monostate, bool, qint64, double, QString, QStringList>;
    struct StoreWrite
    {
        QString key;
        StoredValue value;
    };

    StoredSettings(SettingsStore &store, SecretStore &secrets, QObject *parent = nullptr);

    const AppSettings &values() const { return m_settings; }
    // Loading and imports set fields directly; changes go through commit() or update().
    AppSettings &values() { return m_settings; }
    SettingsStore &store() const { return m_store; }

    // The text of the state's last failure; empty when there is none. Settings failures are
    // recorded here and cleared by the next change that reaches the store.
    const QString &error() const { return m_error; }
    void setError(QString text) { m_error = std::move(text); }
    // Clears the error and forgets which settings failure it was.
    void resetErrors();
    // What the user reads of the last refused write, in the interface's language: a full or
    // read-only disk or a denied write worded as such, any other reason as a write that failed.
    // Neither the key nor the system's reason is shown; the store logs both.
    QString notSavedText(const QString &key) const;
    QString notSavedWording(const QString &key, const QString &reason) const;
    void clearLastWriteFailure() { m_lastWriteFailure.clear(); }

    // Writes in order and notifies; on a write the store refuses, restores `before` and the keys
    // already written, then reports and throws.
    void commit(const AppSettings &before, const QList<StoreWrite> &writes, bool notify = true);
    // Sets one field and writes one key.
    template<typename T>
    void update(T AppSettings::*field, T value, const QString &key, StoredValue stored)
    {
        const AppSettings before = m_settings;
        m_settings.*field = std::move(value);
        commit(before, {{key, std::move(stored)}});
    }
    // Puts keys back to the raw values they held (undefined removes the key), in the order given.
    void restoreRaw(const QList<std::pair<QString, QJsonValue>> &previous);

    // A secret setting lives in protected storage only; a failed write puts the field back.
    QCoro::Task<> setSecretSetting(QString AppSettings::*field, QString key, QString value);
    // Writes a secret, or removes it when empty.
    QCoro::Task<> storeSecret(QString key, QString value);

signals:
    void changed();
    // A change did not reach the disk: the text to show the user, with the system's reason.
    void notSaved(const QString &text);

private:
    bool write(const QString &key, const StoredValue &value);
    [[noreturn]] void failChange(const QString &key, const QString &reason);
    void clearSettingsError();
    bool errorIsFromSettings() const { return !m_error.isEmpty() && m_error == m_settingsError; }

    SettingsStore &m_store;
    SecretStore &m_secrets;
    AppSettings m_settings;
    QString m_error;
    // The settings failure last shown in m_error; the error is the store's own only while it
    // still reads so (other failures overwrite m_error directly).
    QString m_settingsError;
    QString m_lastWriteFailure;
};

} // namespace tavimo
