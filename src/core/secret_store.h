#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace tavimo {

// Protected credential storage: read, write and delete one secret text by name.
// Failures throw SecretStoreError with a message fit to show the user.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString secret) = 0;
    virtual QCoro::Task<> remove(QString name) = 0; // removing an absent entry succeeds
};

class SecretStoreError : public std::exception
{
public:
    explicit SecretStoreError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The platform's keyring through QtKeychain (Secret Service on Linux).
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service);
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;

private:
    QString m_service;
};

// Only for unit tests that are not about secrets.
class InMemorySecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};

} // namespace tavimo
