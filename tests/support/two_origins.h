#pragma once

#include "fake_http_server.h"

#include <QStringList>

namespace tavimo::test {

// Two recording loopback servers on different ports, so two origins: `home` stands for the media
// server whose credentials a request may carry, `other` for any other host (a CDN, a redirect
// target) that must never see them.
struct TwoOrigins
{
    FakeHttpServer home;
    FakeHttpServer other;

    // What a server was sent that only the home origin may see: each credential header (the
    // names of core/credential_headers.h) and each "api_key" query value, as "path name" lines.
    static QStringList credentialsSeenBy(const FakeHttpServer &server);
};

} // namespace tavimo::test
