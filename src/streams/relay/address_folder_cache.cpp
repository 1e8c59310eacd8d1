#include "streams/relay/address_folder_cache.h"

#include <algorithm>

namespace tavimo {

namespace {

// Unreserved characters only: a parser neither escapes nor reads anything into them.
bool plainSegment(QStringView segment)
{
    if (segment == u"." || segment == u"..")
        return false;
    return std::all_of(segment.begin(), segment.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.'
            || u == u'_' || u == u'~';
    });
}

// Where an address's plain last path segment begins, when nothing follows it.
std::optional<qsizetype> plainTail(QStringView address)
{
    // An empty address names its base's document itself, not its folder.
    if (address.isEmpty() || address.contains(u'?') || address.contains(u'#'))
        return std::nullopt;
    const qsizetype slash = address.lastIndexOf(u'/');
    if (!plainSegment(address.sliced(slash + 1)))
        return std::nullopt;
    // A host comes after the first "//" (or nowhere), and ends at the next slash: a segment
    // after no later slash may be that host.
    const qsizetype host = address.indexOf(u"//");
    if (host >= 0 && address.indexOf(u'/', host + 2) < 0)
        return std::nullopt;
    return slash + 1;
}

} // namespace

std::optional<QString> AddressFolderCache::get(const QString &context, const QString &address, const Compute &compute)
{
    const std::optional<qsizetype> tail = plainTail(address);
    if (!tail)
        return compute(address);
    const QStringView folder = QStringView(address).first(*tail);
    const QStringView segment = QStringView(address).sliced(*tail);
    const auto answer = [&](const Entry &entry) -> std::optional<QString> {
        if (!entry.value)
            return std::nullopt;
        return *entry.value + segment;
    };
    for (const Entry &entry : m_entries) {
        if (entry.used && entry.folder == folder && entry.context == context)
            return answer(entry);
    }
    // The folder's answer is its own with a stand-in segment, less that segment.
    constexpr QChar standIn = u'x';
    std::optional<QString> value = compute(folder + standIn);
    if (value && !value->endsWith(standIn))
        return compute(address);
    if (value)
        value->chop(1);
    Entry &entry = m_entries[m_next];
    m_next = (m_next + 1) % m_entries.size();
    entry = {true, context, folder.toString(), std::move(value)};
    return answer(entry);
}

} // namespace tavimo
