#pragma once

#include "server_api/network/http_client.h"
#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tavimo {

class EmbyApi;

// The Emby-like server a preload reads from: its credentials and the two adapter calls the
// preloader needs. Pages bind it to their server adapter.
struct StreamPreloadServer
{
    QString baseUrl;
    QString token;
    QString userId;
    QString apiPrefix;
    QString deviceId;
    std::function<QCoro::Task<PlaybackInfoResult>(QString itemId, bool exoPlayer)> fetchPlaybackInfo;
    // Headers for a stream on the server's own origin: user agent, token and authorization.
    std::function<HttpHeaders()> buildStreamHeaders;

    // Binds the calls to an Emby API client with the user's token.
    static StreamPreloadServer forEmbyApi(std::shared_ptr<EmbyApi> api, QString token, QString userId);
};

} // namespace tavimo
