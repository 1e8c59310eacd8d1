#pragma once

#include "core/media_server_type.h"

#include <QString>

namespace tavimo {

// Base URL, token and user id of the active server, trimmed and all present, with the server
// generation they were read at: a load begun with them writes its result only while they stand.
struct ActiveCredentials
{
    QString serverId;
    QString baseUrl;
    QString token;
    QString userId;
    QString apiPrefix;
    MediaServerType serverType = MediaServerType::Emby;
    quint64 generation = 0;
};

} // namespace tavimo
