#pragma once

#include "core/media_server_type.h"

#include <QString>

#include <optional>

namespace tavimo {

// What the root view and the desktop shell need to know of the active saved server.
struct ActiveServerInfo
{
    QString id;
    MediaServerType type = MediaServerType::Emby;
    QString name;
    QString baseUrl;
    QString token;
    QString userId;

    // The base URL trimmed; none when it is blank.
    std::optional<QString> trimmedBaseUrl() const;
    // An Emby-like server with base URL, token and user id, none of them blank: one whose
    // media can be browsed.
    bool hasBrowsableSession() const;

    bool operator==(const ActiveServerInfo &) const = default;
};

} // namespace tavimo
