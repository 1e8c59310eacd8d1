#pragma once

#include <QString>

namespace tavimo {

// The credentials of one logged-in Emby-like server; every adapter call works on one of these.
struct ServerAuthSession
{
    QString token;
    QString baseUrl;   // the address that accepted the login, without the API prefix
    QString userId;
    QString apiPrefix; // "emby", "jellyfin" or empty
    QString scheme;    // "http" or "https", as the user chose it

    bool operator==(const ServerAuthSession &other) const = default;
};

} // namespace tavimo
