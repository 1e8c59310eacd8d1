/*
 * Supplies the detail pages with their fallback clock and preloader, credentials, stream
 * preloading and list order. A preload first passes preloadAllowed, then turns the server access
 * and the user's choices into a request for the preloader. The sorting functions work on lists of
 * their own and leave the caller's order alone.
 */
#include "app/pages/detail/detail_page_services.h"

#include "app/pages/network_playback/network_preload_server.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/user_failure_text.h"
#include "player/preload/stream_preload_service.h"
#include "state/app_state.h"
#include "streams/playback_proxy/playback_proxy.h"

#include <QUrl>

#include <algorithm>

namespace tavimo {

Clock &DetailPageServices::clockOr() const
{
    return clock ? *clock : Clock::system();
}

StreamPreloadService &DetailPageServices::preloaderOr() const
{
    return preloader ? *preloader : StreamPreloadService::instance();
}

namespace detail_page {

// Turns a throwing task into a value, so a caller needs no try block. After a failure the episode
// list is empty, so the failure field has to be checked to tell that from a season without
// episodes.
QCoro::Task<EpisodesOrFailure> episodesOrFailure(QCoro::Task<QList<MediaItem>> loading)
{
    EpisodesOrFailure answer;
    try {
        answer.episodes = co_await std::move(loading);
    } catch (...) {
        answer.failure = shownFailureText(std::current_exception(), FailureLanguage::zh, u"detail");
    }
    co_return answer;
}

Credentials credentialsFor(const AppState &appState, const std::optional<ServerProfile> &server)
{
    // Trimming serves the test alone: a value of spaces counts as none, but " abc " is passed on
    // with its spaces.
    const auto nonBlank = [](const QString &v) -> std::optional<QString> {
        return v.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    // A given server is never topped up from the active one. If its token is blank the result is
    // incomplete, which avoids mixing one server's address with another's sign-in.
    if (server)
        return {nonBlank(server->baseUrl), nonBlank(server->token), nonBlank(server->userId)};
    return {appState.baseUrl(), appState.token(), appState.userId()};
}

bool preloadAllowed(const AppState &appState, const StreamPreloadService &preloader)
{
    return appState.settings().preloadEnabled && !preloader.disabled();
}

// The access, ids and choices are held by value across the wait, but the app state and preloader
// are references, so both must outlive the task.
QCoro::Task<StreamPreloadResult> preload(AppState &appState, StreamPreloadService &preloader, ServerAccess access,
                                         QString itemId, std::optional<int> audio, std::optional<int> subtitle,
                                         std::optional<QString> mediaSourceId, bool withProxy)
{
    // Answered as a skipped result and not as an error, before any request is built.
    if (!preloadAllowed(appState, preloader))
        co_return StreamPreloadResult{StreamPreloadStatus::SkippedDisabled, std::nullopt};
    StreamPreloadServer server = preloadServerFor(access, appState.deviceId());
    StreamPreloadRequest request;
    request.itemId = itemId;
    request.audioStreamIndex = audio;
    request.subtitleStreamIndex = subtitle;
    request.preference = appState.settings().preferredVideoVersion;
    request.selectedMediaSourceId = mediaSourceId;
    if (withProxy) {
        const QUrl uri(access.session.baseUrl, QUrl::StrictMode);
        // An address such as "nas/media" parses as a relative path without a scheme. No proxy is
        // looked up for it, and the request goes out with its proxy field untouched.
        if (uri.isValid() && !uri.scheme().isEmpty()) {
            const AppSettings &settings = appState.settings();
            request.httpProxyUrl = resolvePlaybackHttpProxyForUri(
                settings.playbackProxyMode == PlaybackProxyMode::Custom, settings.playbackProxyUrl, uri);
        }
    }
    QCoro::Task<StreamPreloadResult> running = preloader.preloadFirst3Seconds(std::move(server), std::move(request));
    StreamPreloadResult result = co_await std::move(running);
    co_return result;
}

QList<MediaItem> orderedSeasons(const QList<MediaItem> &items)
{
    QList<MediaItem> seasons;
    for (const MediaItem &item : items)
        if (item.type.toLower() == u"season")
            seasons.append(item);
    // The parent index counts first, then the index, then 0. Seasons with parent 2, with index 1
    // alone and with no number come out as no number, 1, 2. The stable sort keeps equal keys in
    // the order received.
    std::stable_sort(seasons.begin(), seasons.end(), [](const MediaItem &a, const MediaItem &b) {
        return a.parentIndexNumber.value_or(a.indexNumber.value_or(0))
            < b.parentIndexNumber.value_or(b.indexNumber.value_or(0));
    });
    return seasons;
}

// The list is taken by value, so sorting does not disturb the caller's copy. Index numbers 3,
// none, 1 come out as none, 1, 3.
QList<MediaItem> orderedEpisodes(QList<MediaItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        return a.indexNumber.value_or(0) < b.indexNumber.value_or(0);
    });
    return items;
}

} // namespace detail_page

} // namespace tavimo
