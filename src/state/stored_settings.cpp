#include "state/stored_settings.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "core/user_failure_text.h"
#include "state/settings_edits.h"

#include <QPointer>

namespace tavimo {

StoredSettings::StoredSettings(SettingsStore &store, SecretStore &secrets, QObject *parent)
    : QObject(parent), m_store(store), m_secrets(secrets)
{
    // The store writes off the interface thread, so a failed write arrives after the setter has
    // finished: the value stays in memory and pending (the store tries it again) and the user is
    // told where they are. A failure the user must act on (a refused login, say) stays the
    // state's error: the write failure is then only shown and logged.
    connect(&m_store, &SettingsStore::writeFailed, this, [this](const QString &key, const QString &reason) {
        m_lastWriteFailure = reason;
        const QString text = notSavedWording(key, reason);
        emit notSaved(text);
        if (!m_error.isEmpty() && !errorIsFromSettings()) {
            AppDiagnosticsLogger::instance().error(u"settings", u"Setting not saved", reason, {{u"key"_qs, key}});
            return;
        }
        m_error = text;
        m_settingsError = text;
        emit changed();
    });
    // Everything reached the disk after all: the write failure no longer stands.
    connect(&m_store, &SettingsStore::writeRecovered, this, [this] {
        m_lastWriteFailure.clear();
        if (!errorIsFromSettings())
            return;
        clearSettingsError();
        emit changed();
    });
}

void StoredSettings::resetErrors()
{
    m_error.clear();
    m_settingsError.clear();
}

QString StoredSettings::notSavedWording(const QString & /*key*/, const QString &reason) const
{
    // The key and the system's reason stay in the diagnostics log (the store logs them); the user
    // reads what failed and a common cause, in the desktop shell's language.
    const FailureLanguage language =
        m_settings.desktopUiLanguage == u"enUs" ? FailureLanguage::en : FailureLanguage::zh;
    const bool zh = language == FailureLanguage::zh;
    QString cause = wordedCause(fileSystemCause(reason), language);
    if (cause.isEmpty())
        cause = zh ? u"无法写入设置文件"_qs : u"the settings file could not be written"_qs;
    return zh ? QString(u"设置未能保存："_qs + cause) : QString(u"The setting could not be saved: "_qs + cause);
}

QString StoredSettings::notSavedText(const QString &key) const { return notSavedWording(key, m_lastWriteFailure); }

bool StoredSettings::write(const QString &key, const StoredValue &value)
{
    return std::visit(
        [&](const auto &v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return m_store.remove(key);
            else if constexpr (std::is_same_v<V, bool>)
                return m_store.setBool(key, v);
            else if constexpr (std::is_same_v<V, qint64>)
                return m_store.setInt(key, v);
            else if constexpr (std::is_same_v<V, double>)
                return m_store.setDouble(key, v);
            else if constexpr (std::is_same_v<V, QString>)
                return m_store.setString(key, v);
            else
                return m_store.setStringList(key, v);
        },
        value);
}

void StoredSettings::restoreRaw(const QList<std::pair<QString, QJsonValue>> &previous)
{
    for (const auto &[key, old] : previous) {
        if (old.isUndefined())
            m_store.remove(key);
        else if (old.isBool())
            m_store.setBool(key, old.toBool());
        else if (old.isDouble())
            m_store.setDouble(key, old.toDouble());
        else if (old.isString())
            m_store.setString(key, old.toString());
        else
            m_store.setStringList(key, settings_edits::readStringList(old));
    }
}

void StoredSettings::commit(const AppSettings &before, const QList<StoreWrite> &writes, bool notify)
{
    QList<std::pair<QString, QJsonValue>> written;
    for (const StoreWrite &w : writes) {
        const QJsonValue previous = m_store.raw(w.key);
        m_lastWriteFailure.clear();
        if (!write(w.key, w.value)) {
            // Keep memory and file telling the same story: undo this change everywhere.
            m_settings = before;
            restoreRaw({written.crbegin(), written.crend()});
            failChange(w.key, m_lastWriteFailure);
        }
        written.append({w.key, previous});
    }
    clearSettingsError();
    if (notify)
        emit changed();
}

void StoredSettings::failChange(const QString &key, const QString &reason)
{
    m_error = notSavedWording(key, reason);
    m_settingsError = m_error;
    AppDiagnosticsLogger::instance().error(u"settings", u"Setting change reverted", reason, {{u"key"_qs, key}});
    // Readers may have seen the new value; tell them it is back to the old one.
    emit changed();
    throw AppError(m_error);
}

void StoredSettings::clearSettingsError()
{
    if (errorIsFromSettings())
        m_error.clear();
    m_settingsError.clear();
}

QCoro::Task<> StoredSettings::storeSecret(QString key, QString value)
{
    if (value.isEmpty())
        co_await m_secrets.remove(key);
    else
        co_await m_secrets.write(key, value);
}

QCoro::Task<> StoredSettings::setSecretSetting(QString AppSettings::*field, QString key, QString value)
{
    const QPointer<StoredSettings> self(this);
    const QString previous = m_settings.*field;
    m_settings.*field = value;
    QString failure;
    try {
        co_await storeSecret(key, value);
    } catch (const std::exception &e) {
        failure = failureText(e);
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // A later setter may already have replaced the value; only undo our own.
        if (m_settings.*field == value)
            m_settings.*field = previous;
        failChange(key, failure);
    }
    clearSettingsError();
    emit changed();
}

} // namespace tavimo
