#pragma once

#include "core/secret_store.h"

#include <QCoroTask>

#include <map>

namespace tavimo {

class KeyringPrefetch;

// Protected storage that can have a secret on its way before anyone asks for it: a keyring takes
// several round trips to answer, which then overlap other work. A read takes what the keyring's
// early search found under its name, else the early read started for that name (or its failure),
// else reads as usual; writes and removals go through and forget the early answer.
class SecretReadAhead final : public SecretStore
{
public:
    // The prefetch, when given, outlives this store.
    explicit SecretReadAhead(SecretStore &store, KeyringPrefetch *prefetch = nullptr)
        : m_store(store), m_prefetch(prefetch)
    {
    }

    void start(const QString &name);
    bool started(const QString &name) const { return m_early.count(name) > 0; }
    bool startedAny() const { return !m_early.empty(); }
    bool hasPrefetch() const { return m_prefetch != nullptr; }
    // Forgets every early answer not taken, so that no secret stays in memory unused.
    void clear();

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;

private:
    void forget(const QString &name);

    SecretStore &m_store;
    KeyringPrefetch *m_prefetch;
    std::map<QString, QCoro::Task<std::optional<QString>>> m_early;
};

} // namespace tavimo
