#include "core/secret_read_ahead.h"

namespace tavimo {

void SecretReadAhead::start(const QString &name)
{
    if (!started(name))
        m_early.emplace(name, m_store.read(name));
}

QCoro::Task<std::optional<QString>> SecretReadAhead::read(QString name)
{
    const auto it = m_early.find(name);
    if (it == m_early.end()) {
        auto reading = m_store.read(std::move(name));
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<QString>> early = std::move(it->second);
    m_early.erase(it);
    co_return co_await std::move(early);
}

QCoro::Task<> SecretReadAhead::write(QString name, QString secret)
{
    m_early.erase(name);
    auto writing = m_store.write(std::move(name), std::move(secret));
    co_await std::move(writing);
}

QCoro::Task<> SecretReadAhead::remove(QString name)
{
    m_early.erase(name);
    auto removing = m_store.remove(std::move(name));
    co_await std::move(removing);
}

} // namespace tavimo
