/*
 * Turns a server access into the values and callbacks the stream preloader works with. The
 * callbacks hold their own copies of the session and the adapter pointer, so they outlive the
 * access they came from but keep using the session as it was when they were built.
 */
#include "app/pages/network_playback/network_preload_server.h"

namespace tavimo {

QCoro::Task<PlaybackInfoResult> fetchPlaybackInfoOf(std::shared_ptr<MediaServerAdapter> adapter,
                                                    ServerAuthSession session, QString itemId, bool exoPlayer)
{
    PlaybackInfoResult info = co_await adapter->fetchPlaybackInfo(session, itemId, exoPlayer);
    co_return info;
}

StreamPreloadServer preloadServerFor(const ServerAccess &access, const QString &deviceId)
{
    StreamPreloadServer s;
    s.baseUrl = access.session.baseUrl;
    s.token = access.session.token;
    s.userId = access.session.userId;
    s.apiPrefix = access.session.apiPrefix;
    s.deviceId = deviceId;
    // Not a coroutine itself: the captures are passed on as parameters, so the running call does
    // not depend on this closure.
    s.fetchPlaybackInfo = [adapter = access.adapter, session = access.session](QString itemId, bool exoPlayer) {
        return fetchPlaybackInfoOf(adapter, session, std::move(itemId), exoPlayer);
    };
    s.buildStreamHeaders = [adapter = access.adapter, session = access.session] {
        return adapter->buildStreamHeaders(session);
    };
    return s;
}

} // namespace tavimo
