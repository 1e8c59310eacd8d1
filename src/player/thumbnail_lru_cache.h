#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace tavimo {

// Picture bytes by bucket key in insertion order, oldest first. A lookup leaves the order as
// it is; storing a key makes it the newest and drops the oldest beyond the capacity.
class ThumbnailLruCache
{
public:
    explicit ThumbnailLruCache(int capacity) : m_capacity(capacity) {}

    std::optional<QByteArray> find(qint64 key) const;
    void touch(qint64 key, QByteArray bytes);
    void clear();
    // Oldest first.
    const QList<qint64> &keys() const { return m_order; }

private:
    int m_capacity;
    QHash<qint64, QByteArray> m_bytes;
    QList<qint64> m_order;
};

} // namespace tavimo
