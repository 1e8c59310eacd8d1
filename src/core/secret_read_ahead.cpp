/*
 * Puts a layer of early answers in front of another secret store. start() parks a running read in
 * m_early, and read() later collects it unless the prefetch knows the name. Changes drop the early
 * answers before they reach the store, so a later read cannot pick up the old secret.
 */
#include "core/secret_read_ahead.h"

#include "core/keyring_prefetch.h"

#include <QCoroFuture>

namespace tavimo {

void SecretReadAhead::start(const QString &name)
{
    // Without this check a second store read would start before emplace() found the name taken.
    if (!started(name))
        m_early.emplace(name, m_store.read(name));
}

void SecretReadAhead::clear()
{
    m_early.clear();
    if (m_prefetch)
        m_prefetch->clear();
}

void SecretReadAhead::forget(const QString &name)
{
    m_early.erase(name);
    if (m_prefetch)
        m_prefetch->forget(name);
}

QCoro::Task<std::optional<QString>> SecretReadAhead::read(QString name)
{
    if (m_prefetch) {
        // Finished already, this goes on at once, without a turn of the event loop.
        co_await m_prefetch->finished();
        if (KeyringPrefetch::Answer answer = m_prefetch->take(name); answer.known)
            co_return answer.secret;
    }
    const auto it = m_early.find(name);
    if (it == m_early.end()) {
        auto reading = m_store.read(std::move(name));
        co_return co_await std::move(reading);
    }
    // Taken out of the map before the await, as other calls may change m_early meanwhile. Each
    // early read therefore serves one caller.
    QCoro::Task<std::optional<QString>> early = std::move(it->second);
    m_early.erase(it);
    co_return co_await std::move(early);
}

QCoro::Task<> SecretReadAhead::write(QString name, QString secret)
{
    forget(name);
    auto writing = m_store.write(std::move(name), std::move(secret));
    co_await std::move(writing);
}

QCoro::Task<> SecretReadAhead::remove(QString name)
{
    forget(name);
    auto removing = m_store.remove(std::move(name));
    co_await std::move(removing);
}

} // namespace tavimo
