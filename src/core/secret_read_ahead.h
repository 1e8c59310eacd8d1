#pragma once

#include "core/secret_store.h"

#include <QCoroTask>

#include <map>

namespace tavimo {

// Protected storage that can start reading a secret before anyone asks for it: a keyring takes
// several round trips to answer, which then overlap other work. The first read of that name takes
// the early answer (or its failure); writes and removals go through and forget it.
class SecretReadAhead final : public SecretStore
{
public:
    explicit SecretReadAhead(SecretStore &store) : m_store(store) {}

    void start(const QString &name);
    bool started(const QString &name) const { return m_early.count(name) > 0; }
    bool startedAny() const { return !m_early.empty(); }
    // Forgets every early answer not taken, so that no secret stays in memory unused.
    void clear() { m_early.clear(); }

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;

private:
    SecretStore &m_store;
    std::map<QString, QCoro::Task<std::optional<QString>>> m_early;
};

} // namespace tavimo
