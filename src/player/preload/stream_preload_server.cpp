/*
 * Fills the server record from an API client, which must not be null, and wraps two of its calls.
 * Both lambdas hold the shared client, so it lives at least as long as any copy of the record; the
 * token and user id are fixed at binding.
 */
#include "player/preload/stream_preload_server.h"

#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

namespace tavimo {

StreamPreloadServer StreamPreloadServer::forEmbyApi(std::shared_ptr<EmbyApi> api, QString token, QString userId)
{
    StreamPreloadServer server;
    // These fields are a snapshot, while the lambdas below ask the client for its address and
    // device id at each call.
    server.baseUrl = api->baseUrl();
    server.token = token;
    server.userId = userId;
    server.apiPrefix = api->apiPrefix();
    server.deviceId = api->deviceId();
    server.fetchPlaybackInfo = [api, token, userId](QString itemId, bool exoPlayer) {
        return api->fetchPlaybackInfo(api->baseUrl(), token, userId, itemId, api->deviceId(), exoPlayer);
    };
    server.buildStreamHeaders = [api, token, userId] {
        HttpHeaders headers;
        headers.emplaceBack("User-Agent", TavimoHttpClientFactory::userAgent().toUtf8());
        headers.emplaceBack("X-Emby-Token", token.toUtf8());
        headers.append(EmbyApi::buildAuthorizationHeaders(api->deviceId(), api->serverType(), api->clientName(), userId,
                                                          EmbyApi::appVersion()));
        return headers;
    };
    return server;
}

} // namespace tavimo
