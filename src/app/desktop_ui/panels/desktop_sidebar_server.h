#pragma once

#include "core/media_server_type.h"

#include <QString>

#include <optional>

namespace tavimo {

// One row of the server sidebar.
struct DesktopSidebarServer
{
    QString id;
    QString name;
    QString subtitle;
    MediaServerType serverType = MediaServerType::Emby;
    std::optional<QString> iconUrl;
    // False marks a server whose last use failed.
    bool enabled = true;

    bool operator==(const DesktopSidebarServer &) const = default;
};

enum class DesktopSidebarServerAction { editIcon, editRemark, editPassword, editRoute, deleteServer };

} // namespace tavimo
