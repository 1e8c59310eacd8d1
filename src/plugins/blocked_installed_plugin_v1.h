#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// One installed plugin that the blocked-list audit found.
struct BlockedInstalledPluginV1
{
    QString id;
    std::optional<QString> reason;
    bool wasEnabled = false;

    bool operator==(const BlockedInstalledPluginV1 &) const = default;
};

} // namespace tavimo
