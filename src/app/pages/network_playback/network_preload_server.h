#pragma once

#include "player/preload/stream_preload_service.h"
#include "state/server_access.h"

namespace tavimo {

// The server's playback information for the item; a free coroutine over copies, so the call
// outlives whatever started it.
QCoro::Task<PlaybackInfoResult> fetchPlaybackInfoOf(std::shared_ptr<MediaServerAdapter> adapter,
                                                    ServerAuthSession session, QString itemId, bool exoPlayer);

// The preloader's view of a server the page reaches through `access`.
StreamPreloadServer preloadServerFor(const ServerAccess &access, const QString &deviceId);

} // namespace tavimo
