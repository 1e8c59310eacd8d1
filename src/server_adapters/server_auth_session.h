#pragma once

#include "core/cancel_token.h"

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
    // Fired by a caller that stops waiting: the requests of calls on this session are aborted.
    CancelToken cancel;

    // The same credentials; the token is not part of them.
    bool operator==(const ServerAuthSession &other) const
    {
        return token == other.token && baseUrl == other.baseUrl && userId == other.userId
            && apiPrefix == other.apiPrefix && scheme == other.scheme;
    }
};

} // namespace tavimo
