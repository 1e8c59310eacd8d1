#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tavimo {

// What a computation over an address gives, kept by the address's folder: a manifest names
// thousands of segments in a handful of folders, and parsing each address as a URL costs more
// than the rest of its rewrite. Only an address whose last path segment a URL parser copies
// through unchanged, with no query or fragment, is answered from the folder's entry; the
// computation must then answer for it as for its folder with that segment put after it (as a
// resolution against a base, or a move to another origin, does). Every other address is
// computed whole. `context` names what else the computation depends on. Not thread-safe.
class AddressFolderCache
{
public:
    using Compute = std::function<std::optional<QString>(const QString &address)>;

    std::optional<QString> get(const QString &context, const QString &address, const Compute &compute);

private:
    struct Entry
    {
        bool used = false;
        QString context;
        QString folder;
        std::optional<QString> value; // for the folder with no last segment
    };
    // A manifest's addresses come folder by folder; a few recent folders cover them.
    std::array<Entry, 8> m_entries;
    std::size_t m_next = 0;
};

} // namespace tavimo
