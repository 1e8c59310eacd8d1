/*
 * Turns QtKeychain's signal-driven jobs into coroutines and adds a store kept in a hash. Each
 * keychain method builds its job, sets the key, awaits runJob() and only then looks at
 * job.error(). Failures leave as SecretStoreError with the text from describe(), which callers
 * receive when they await the task.
 */
#include "core/secret_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tavimo {

namespace {

QString describe(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral("No secure credential storage is available on this system");
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("Access to secure credential storage was denied");
    case QKeychain::OtherError:
        // Without a running Secret Service QtKeychain reports OtherError, not NoBackendAvailable.
        return QStringLiteral("Secure credential storage is unavailable: ") + job.errorString();
    default:
        // The backend's own text is kept, since no fixed wording fits the errors that end up here.
        return QStringLiteral("Secure credential storage failed: ") + job.errorString();
    }
}

template<typename J>
QCoro::Task<> runJob(J &job)
{
    // The job lives in the calling coroutine's frame, so QtKeychain must not delete it when it
    // finishes.
    job.setAutoDelete(false);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
    job.start();
    // A backend may finish inside start(); the awaitable connects only when it suspends.
    if (!finished)
        co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(name);
    co_await runJob(job);
    // A missing entry is an answer, not a failure; an entry with an empty text still returns a
    // value.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
    co_return job.textData();
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(name);
    job.setTextData(secret);
    co_await runJob(job);
    // Here EntryNotFound throws as well, unlike in read() and remove().
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
}

QCoro::Task<> KeychainSecretStore::remove(QString name)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(name);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw SecretStoreError(describe(job));
}

QCoro::Task<std::optional<QString>> InMemorySecretStore::read(QString name)
{
    // Nothing suspends here: QCoro tasks start at once, so the lookup is done before the caller
    // awaits the result.
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecretStore::write(QString name, QString secret)
{
    m_entries.insert(name, secret);
    co_return;
}

QCoro::Task<> InMemorySecretStore::remove(QString name)
{
    m_entries.remove(name);
    co_return;
}

} // namespace tavimo
