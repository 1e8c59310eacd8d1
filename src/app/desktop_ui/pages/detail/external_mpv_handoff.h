#pragma once

#include "app/desktop_ui/pages/detail/detail_media_sources.h"
#include "player/mpv_player.h"
#include "server_adapters/server_auth_session.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace tavimo {

// Turns a detail and its track choice into one direct stream URL of the media server for the
// stand-alone mpv, and decides whether the server's credentials may travel with it: only to the
// server's own origin.
namespace external_mpv {

enum class Outcome { launched, launchFailed, noAccess, noPlayableItem, noMediaSource, failed };

// base + "/" + prefix + "/" + path with single slashes; no prefix: base + "/" + path.
QString apiUrlWithPrefix(const QString &apiPrefix, const QString &baseUrl, const QString &path);
// "Videos/<item>/stream?static=true&MediaSourceId=…[&PlaySessionId][&UserId][&DeviceId]&api_key=…".
QUrl buildDirectStreamUrl(const ServerAuthSession &session, const QString &deviceId, const QString &itemId,
                          const QString &mediaSourceId, const QString &playSessionId);
// The source's DirectStreamUrl (or an absolute Path) on the server; the token is added only for
// the server's own origin. None when the source names no such address.
std::optional<QUrl> resolvePlaybackDirectStreamUrl(const ServerAuthSession &session,
                                                   const std::optional<QJsonObject> &source);
// Both parse with a host, and scheme, host and port agree (443 for https, else 80, when absent).
bool sameServerOrigin(const QUrl &url, const QString &baseUrl);
// A series or season plays its first partly watched preview episode, else its first.
std::optional<MediaItem> resolvePlayableItem(const QList<MediaItem> &episodes, const MediaItem &item);

using Launcher = std::function<QCoro::Task<bool>(std::optional<QString> mpvPath, std::optional<PlayerHeaders> headers,
                                                 QString url)>;

struct Request
{
    std::optional<ServerAccess> access;
    QList<MediaItem> episodes;
    MediaItem item;
    QString selectedSourceValue;
    std::optional<QString> mpvPath;
    QString deviceId;
};

// Never throws; the outcome picks the message.
QCoro::Task<Outcome> handOff(Request request, Launcher launcher);
// The standard launcher: launchExternalMpv without a proxy.
Launcher standardLauncher();

} // namespace external_mpv

} // namespace tavimo
