#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// A web site's name and icon address, read from its page.
struct WebsiteMetadata
{
    // Trimmed, never blank when present.
    std::optional<QString> siteName;
    // Absolute when present.
    std::optional<QString> iconUrl;

    bool operator==(const WebsiteMetadata &) const = default;
};

} // namespace tavimo
