/*
 * Holds bytes in a hash and their age in a key list; storing and clearing change both together, so
 * they keep the same keys.
 */
#include "player/thumbnail_lru_cache.h"

namespace tavimo {

std::optional<QByteArray> ThumbnailLruCache::find(qint64 key) const
{
    const auto it = m_bytes.constFind(key);
    if (it == m_bytes.cend())
        return std::nullopt;
    return *it;
}

void ThumbnailLruCache::touch(qint64 key, QByteArray bytes)
{
    // Without this a key stored again would sit in the list twice and be evicted too early.
    m_order.removeOne(key);
    m_order.append(key);
    m_bytes.insert(key, std::move(bytes));
    while (m_order.size() > m_capacity)
        m_bytes.remove(m_order.takeFirst());
}

void ThumbnailLruCache::clear()
{
    m_bytes.clear();
    m_order.clear();
}

} // namespace tavimo
