#pragma once

#include "app/pages/network_playback/play_network_page_args.h"
#include "player/preload/stream_preload_result.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class Clock;
class StreamPreloadService;
class UrlLauncher;

// What the detail pages reach outside themselves: the clock of their waits, the stream
// preloader and the pages they open. The views bind the navigation to their navigator; tests
// record it.
struct DetailPageServices
{
    Clock *clock = nullptr;                   // the system clock when none
    StreamPreloadService *preloader = nullptr; // the process-wide preloader when none
    UrlLauncher *urlLauncher = nullptr;        // the desktop's default handler when none
    // Pushes the network playback page; completes when it is popped.
    std::function<QCoro::Task<>(PlayNetworkPageArgs)> playNetwork;
    // Push a detail page and complete when it is left.
    std::function<QCoro::Task<>(MediaItem)> openEpisode;
    std::function<QCoro::Task<>(MediaItem)> openItem;
    std::function<QCoro::Task<>(MediaItem season, bool synthetic)> openSeason;
    std::function<QCoro::Task<>(MediaPerson person)> openPerson;

    Clock &clockOr() const;
    StreamPreloadService &preloaderOr() const;
};

namespace detail_page {

// A season's episodes as a section shows them: the list, or why it could not be read.
struct EpisodesOrFailure
{
    QList<MediaItem> episodes;
    std::optional<QString> failure;
};
// Awaits a season's episodes and answers a failure as its text instead of throwing.
QCoro::Task<EpisodesOrFailure> episodesOrFailure(QCoro::Task<QList<MediaItem>> loading);

// The base URL, token and user id of the given server, else of the active one; none when blank.
struct Credentials
{
    std::optional<QString> baseUrl;
    std::optional<QString> token;
    std::optional<QString> userId;
    bool complete() const { return baseUrl && token && userId; }
};
Credentials credentialsFor(const AppState &appState, const std::optional<ServerProfile> &server);

// Warms an item's stream start when preloading is on and the preloader is not off; the proxy
// is that of the playback settings for the server's address when asked for.
QCoro::Task<StreamPreloadResult> preload(AppState &appState, StreamPreloadService &preloader, ServerAccess access,
                                         QString itemId, std::optional<int> audio, std::optional<int> subtitle,
                                         std::optional<QString> mediaSourceId, bool withProxy);
bool preloadAllowed(const AppState &appState, const StreamPreloadService &preloader);

inline constexpr QStringView preloadDisabledText = u"预加载失败，后续将不再尝试";
inline constexpr QStringView notConnectedText = u"未连接服务器";
inline constexpr QStringView unsupportedServerText = u"Unsupported server";

// Seasons kept and ordered as the pages show them: type "season", by parent index, else index.
QList<MediaItem> orderedSeasons(const QList<MediaItem> &items);
// Episodes by index number, absent as 0; equal numbers keep the server's order.
QList<MediaItem> orderedEpisodes(QList<MediaItem> items);

} // namespace detail_page

} // namespace tavimo
