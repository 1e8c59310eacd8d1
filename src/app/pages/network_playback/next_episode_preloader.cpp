/*
 * Checks each reported position against the end of the episode and, once it is close enough, looks
 * up the episode that follows and hands its id to the stream preload service. maybePreload is the
 * gate and starts preload without waiting for it; preload gets an id from resolveNextEpisodeId,
 * fills the request from the page's current settings and stream choices, and emits preloadFinished
 * while the object still exists. The once-per-open flag is what keeps the frequent position
 * reports from starting a second run.
 */
#include "app/pages/network_playback/next_episode_preloader.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/network_preload_server.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "core/guarded_task.h"
#include "player/player_service.h"
#include "player/preload/stream_preload_service.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

NextEpisodePreloader::NextEpisodePreloader(NetworkPlaybackHost &playback, StreamPreloadService &preloader,
                                           QObject *parent)
    : QObject(parent), m_playback(playback), m_preloader(preloader)
{
}

void NextEpisodePreloader::maybePreload(std::chrono::microseconds position)
{
    if (m_started || !m_playback.appState().settings().preloadEnabled)
        return;
    if (m_preloader.disabled())
        return;
    const std::chrono::microseconds duration = m_playback.playerService().duration();
    // A duration of zero has to be refused first, because zero minus the position would always
    // count as inside the window. For a 1,500 s episode the gate opens at 1,495 s.
    if (duration.count() <= 0 || duration - position > window)
        return;
    // Set before the access is read, so an open without server access uses up its one attempt as
    // well.
    m_started = true;
    if (const std::optional<ServerAccess> access = m_playback.server().access())
        startGuarded(preload(*access));
}

QCoro::Task<std::optional<QString>> NextEpisodePreloader::resolveNextEpisodeId(ServerAccess access, QString itemId,
                                                                               std::optional<QString> pageSeriesId)
{
    try {
        QCoro::Task<MediaItem> detail = access.adapter->fetchItemDetail(access.session, itemId);
        const MediaItem item = co_await std::move(detail);
        // The page's series id steps in only when the item has none at all. The item's parent is
        // taken as its season.
        const QString series = item.seriesId.value_or(pageSeriesId.value_or(QString())).trimmed();
        const QString season = item.parentId.value_or(QString()).trimmed();
        if (series.isEmpty() || season.isEmpty())
            co_return std::nullopt;
        QCoro::Task<PagedResult<MediaItem>> listing = access.adapter->fetchEpisodes(access.session, season);
        const QList<MediaItem> episodes = EpisodePickerController::episodesInOrder((co_await std::move(listing)).items);
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            // With episodes e1, e2 and e3, e2 gives e3. The last episode, or an item that the
            // listing does not hold, falls through to the season search.
            if (episodes.at(i).id == itemId && i + 1 < episodes.size())
                co_return episodes.at(i + 1).id;
        }
        QCoro::Task<PagedResult<MediaItem>> seasonsListing = access.adapter->fetchSeasons(access.session, series);
        const QList<MediaItem> seasons = EpisodePickerController::seasonsInOrder((co_await std::move(seasonsListing)).items);
        for (qsizetype i = 0; i < seasons.size(); ++i) {
            if (seasons.at(i).id != season)
                continue;
            if (i + 1 >= seasons.size())
                co_return std::nullopt;
            QCoro::Task<PagedResult<MediaItem>> next = access.adapter->fetchEpisodes(access.session, seasons.at(i + 1).id);
            const QList<MediaItem> nextEpisodes = EpisodePickerController::episodesInOrder((co_await std::move(next)).items);
            // An empty next season ends the search; the seasons after it are not tried.
            if (nextEpisodes.isEmpty())
                co_return std::nullopt;
            co_return nextEpisodes.first().id;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<> NextEpisodePreloader::preload(ServerAccess access)
{
    // The preloader can be destroyed during either wait, so members are touched only after this
    // pointer has been checked.
    QPointer<NextEpisodePreloader> self(this);
    QCoro::Task<std::optional<QString>> resolving =
        resolveNextEpisodeId(access, m_playback.args().itemId, m_playback.args().seriesId);
    const std::optional<QString> next = co_await std::move(resolving);
    if (!self || !next || next->trimmed().isEmpty()) {
        if (self)
            emit preloadFinished();
        co_return;
    }
    StreamPreloadServer server = preloadServerFor(access, m_playback.appState().deviceId());
    StreamPreloadRequest request;
    request.itemId = next->trimmed();
    request.preference = m_playback.appState().settings().preferredVideoVersion;
    request.audioStreamIndex = m_playback.selection().audioStreamIndex;
    request.subtitleStreamIndex = m_playback.selection().subtitleStreamIndex;
    request.httpProxyUrl = m_playback.httpProxy();
    StreamPreloadService *service = &m_preloader;
    QCoro::Task<StreamPreloadResult> running = service->preloadFirst3Seconds(std::move(server), std::move(request));
    const StreamPreloadResult result = co_await std::move(running);
    if (!self)
        co_return;
    // Only this status is shown to the user, and not on a page that was already left; other
    // outcomes end silently with the signal below.
    if (!m_playback.disposed() && result.status == StreamPreloadStatus::FailedDisabled)
        m_playback.notify(preloadDisabledText.toString());
    emit preloadFinished();
}

} // namespace tavimo
