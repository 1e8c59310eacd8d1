#pragma once

#include "server_api/services/plex_connection.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// A device of a Plex account (a server, a player, ...) with its addresses.
struct PlexResource
{
    QString name;
    QString clientIdentifier;
    QString provides; // comma-separated roles, such as "client,server"
    std::optional<QString> accessToken;
    QList<PlexConnection> connections; // none with an empty uri

    bool isServer() const;
    // HTTPS before plain HTTP, local before remote, direct before relayed; ties keep the order.
    std::optional<QString> pickBestConnectionUri() const;
    // Throws FormatError when accessToken is not text or connections is not a list.
    static PlexResource fromJson(const QJsonObject &json);
    bool operator==(const PlexResource &other) const = default;
};

} // namespace tavimo
