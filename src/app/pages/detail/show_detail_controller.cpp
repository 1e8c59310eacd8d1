/*
 * Loads a show page's data and carries out the page's actions. Work common to detail items is
 * passed to m_core, which shares m_s and m_services by reference, so a change made there shows up
 * in this controller's state. load gathers its results in local variables and copies them to m_s
 * near the end, then emits changed for the view to redraw. Opening other pages goes through the
 * callbacks in m_services. Coroutines that touch members after waiting for the network check a
 * QPointer first, because the controller may be gone by then.
 */
#include "app/pages/detail/show_detail_controller.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "core/clock.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "core/user_failure_text.h"
#include "player/preload/stream_preload_service.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

// m_core receives references to m_services and m_s, so both must be declared before it in the
// class; members are built in declaration order, not in the order of this list.
ShowDetailController::ShowDetailController(ShowDetailArgs args, AppState &appState, DetailPageServices services,
                                           QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_appState(appState), m_services(std::move(services)),
      m_core(this, appState, m_services, m_s, DetailItemCore::hooksFor(this))
{
}

std::optional<ServerAccess> ShowDetailController::access() const
{
    return resolveServerAccess(m_appState, m_args.server);
}

void ShowDetailController::start()
{
    startGuarded(loadLocalFavorite());
    startGuarded(load());
}

// The item id serves as season id, series id and parent id alike. For a series with id 42, asking
// for the episodes of season 42 therefore asks with the series id.
MediaItem ShowDetailController::syntheticSeason(const MediaItem &series, const QString &itemId)
{
    MediaItem season;
    season.id = itemId;
    season.name = syntheticSeasonName.toString();
    season.type = u"Season"_qs;
    season.seriesId = itemId;
    season.seriesName = series.name;
    season.seasonName = syntheticSeasonName.toString();
    season.parentIndexNumber = 1;
    season.hasImage = series.hasImage;
    season.parentId = itemId;
    return season;
}

// Failures have two levels. An error from the item detail or the season list reaches the outer
// catch and becomes the page's error, while episodes, similar items, playback info and chapters
// each have an inner catch, so the page still loads without them. Every catch tests self too, as
// the controller can vanish during a request that fails.
QCoro::Task<> ShowDetailController::load()
{
    QPointer<ShowDetailController> self(this);
    const std::optional<ServerAccess> access = m_core.beginLoad(m_args.server);
    if (!access)
        co_return;
    const QString itemId = m_args.itemId;
    const auto adapter = access->adapter;
    const ServerAuthSession session = access->session;
    try {
        MediaItem detail = co_await adapter->fetchItemDetail(session, itemId);
        if (!self)
            co_return;
        const QString type = detail.type.toLower();
        const bool series = type == u"series";
        // The preload runs beside the rest of the load and is not awaited. It starts before the
        // playback info is fetched, so it gets the version and tracks selected at this moment,
        // which may be none.
        if (type == u"movie")
            startGuarded(preloadMovie(*access, itemId, m_s.selectedMediaSourceId, m_s.selectedAudioStreamIndex,
                                      m_s.selectedSubtitleStreamIndex));

        QList<MediaItem> seasons;
        bool synthetic = false;
        if (series) {
            const PagedResult<MediaItem> page = co_await adapter->fetchSeasons(session, itemId);
            if (!self)
                co_return;
            seasons = detail_page::orderedSeasons(page.items);
            if (seasons.isEmpty()) {
                seasons.append(syntheticSeason(detail, itemId));
                synthetic = true;
            }
        }
        const auto hasSeason = [&](const std::optional<QString> &id) {
            return id && std::any_of(seasons.begin(), seasons.end(), [&](const MediaItem &s) { return s.id == *id; });
        };
        std::optional<QString> selectedSeason;
        // A reload keeps the user's season while the server still lists it. With seasons s1 and s2
        // and s2 selected, s2 stays; if s2 has gone, s1 is taken.
        if (!seasons.isEmpty())
            selectedSeason = hasSeason(m_s.selectedSeasonId) ? *m_s.selectedSeasonId : seasons.first().id;

        std::optional<MediaItem> firstEpisode;
        if (series && selectedSeason && !selectedSeason->isEmpty()) {
            try {
                const PagedResult<MediaItem> episodes = co_await adapter->fetchEpisodes(session, *selectedSeason);
                if (!self)
                    co_return;
                const QList<MediaItem> ordered = detail_page::orderedEpisodes(episodes.items);
                // This entry goes into the shared cache at once, ahead of the other results, so it
                // stays there even if a later step fails.
                m_s.episodesBySeasonId.insert(*selectedSeason, ordered);
                if (!ordered.isEmpty())
                    firstEpisode = ordered.first();
            } catch (...) {
                if (!self)
                    co_return;
            }
        }

        QList<MediaItem> similar;
        try {
            const PagedResult<MediaItem> page = co_await adapter->fetchSimilar(session, itemId, similarLimit);
            if (!self)
                co_return;
            // Cuts the list to the limit again in case the reply holds more items than were asked
            // for.
            similar = page.items.mid(0, similarLimit);
        } catch (...) {
            if (!self)
                co_return;
        }

        std::optional<PlaybackInfoResult> info = m_s.playbackInfo;
        QList<ChapterInfo> chapters;
        std::optional<QString> sourceId = m_s.selectedMediaSourceId;
        std::optional<int> audio = m_s.selectedAudioStreamIndex;
        std::optional<int> subtitle = m_s.selectedSubtitleStreamIndex;
        if (!series) {
            // Starting from none means that a failed request leaves no playback info instead of
            // the previous load's.
            info.reset();
            try {
                PlaybackInfoResult fetched = co_await adapter->fetchPlaybackInfo(session, itemId, false);
                if (!self)
                    co_return;
                info = fetched;
                const QJsonArray &sources = fetched.mediaSources;
                if (!sources.isEmpty()) {
                    // The chosen version survives a reload if the server still offers it.
                    // Otherwise the preferred version from the settings is tried, then the first
                    // source. With "b" chosen and sources "a" and "c", no preferred match gives
                    // "a".
                    const bool kept = sourceId && std::any_of(sources.begin(), sources.end(), [&](const QJsonValue &v) {
                        return media_source_choice::sourceId(v.toObject()) == *sourceId;
                    });
                    if (!kept) {
                        std::optional<QString> preferred =
                            pickPreferredMediaSourceId(sources, m_appState.settings().preferredVideoVersion);
                        if (!preferred)
                            preferred = media_source_choice::sourceId(sources.first().toObject());
                        sourceId = preferred;
                        // Track indexes belong to the streams of one source, so they are dropped
                        // together with the old version.
                        audio.reset();
                        subtitle.reset();
                    }
                }
            } catch (...) {
                if (!self)
                    co_return;
            }
            try {
                chapters = co_await adapter->fetchChapters(session, itemId);
                if (!self)
                    co_return;
            } catch (...) {
                if (!self)
                    co_return;
                chapters.clear();
            }
        }

        // Nothing suspends from here to the signal, so no other code on this thread can see the
        // state half replaced.
        m_s.imageUrls = {adapter->imageUrl(session, itemId, 800, u"Primary"_qs),
                         adapter->imageUrl(session, itemId, 1200, u"Backdrop"_qs)};
        m_s.item = detail;
        m_s.seasons = seasons;
        m_s.syntheticSeason = synthetic;
        m_s.firstEpisode = firstEpisode;
        m_s.selectedSeasonId = series ? selectedSeason : std::nullopt;
        m_s.similar = similar;
        if (series) {
            m_s.playbackInfo.reset();
            m_s.chapters.clear();
        } else {
            m_s.playbackInfo = info;
            m_s.chapters = chapters;
            m_s.selectedMediaSourceId = sourceId;
            m_s.selectedAudioStreamIndex = audio;
            m_s.selectedSubtitleStreamIndex = subtitle;
        }
    } catch (...) {
        if (!self)
            co_return;
        // The exception must be read inside the handler, where std::current_exception still
        // returns it. The item from an earlier load stays in m_s; the error is what tells the view
        // not to show it.
        m_s.error = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
    }
    m_s.loading = false;
    emit changed();
}

// The arguments are taken by value because the caller does not wait, and they have to live as long
// as the coroutine. Of the possible outcomes only FailedDisabled is reported to the user; the
// others pass silently.
QCoro::Task<> ShowDetailController::preloadMovie(ServerAccess access, QString itemId, std::optional<QString> sourceId,
                                                 std::optional<int> audio, std::optional<int> subtitle)
{
    StreamPreloadService &preloader = m_services.preloaderOr();
    if (!detail_page::preloadAllowed(m_appState, preloader))
        co_return;
    QPointer<ShowDetailController> self(this);
    QCoro::Task<StreamPreloadResult> running =
        detail_page::preload(m_appState, preloader, std::move(access), itemId, audio, subtitle, sourceId, true);
    const StreamPreloadResult result = co_await std::move(running);
    if (self && result.status == StreamPreloadStatus::FailedDisabled)
        emit snackBar(detail_page::preloadDisabledText.toString());
}

// The server's base URL is part of the key, so equal item ids on two servers keep separate
// favourites.
QString ShowDetailController::localFavoriteKey() const
{
    return detail_format::localFavoriteKey(favoriteKeyPrefix,
                                           detail_page::credentialsFor(m_appState, m_args.server).baseUrl,
                                           m_args.itemId);
}

QCoro::Task<> ShowDetailController::loadLocalFavorite()
{
    m_core.loadLocalFavorite(localFavoriteKey());
    co_return;
}

QCoro::Task<> ShowDetailController::toggleLocalFavorite()
{
    m_core.toggleLocalFavorite(localFavoriteKey());
    co_return;
}

QCoro::Task<> ShowDetailController::toggleItemPlayedMark()
{
    co_await m_core.togglePlayedMark(m_args.itemId, m_s.item && m_s.item->played,
                                     [this](MediaItem fresh) { m_s.item = std::move(fresh); });
}

QCoro::Task<> ShowDetailController::playMovie(MediaItem item)
{
    PlayNetworkPageArgs args;
    args.title = item.name;
    args.itemId = item.id;
    args.server = m_args.server;
    args.isTv = m_args.isTv;
    // A start position is set only for a movie already begun. Ticks are 100 ns long, so
    // 6,000,000,000 of them mean resuming at ten minutes.
    if (item.playbackPositionTicks > 0)
        args.startPosition = ticksToDuration(item.playbackPositionTicks);
    args.mediaSourceId = m_s.selectedMediaSourceId;
    args.audioStreamIndex = m_s.selectedAudioStreamIndex;
    args.subtitleStreamIndex = m_s.selectedSubtitleStreamIndex;
    co_await m_core.play(std::move(args), [this] { return refreshProgressAfterReturn(); });
}

QCoro::Task<> ShowDetailController::refreshProgressAfterReturn()
{
    // The position is noted before the re-read so that the core can compare old with new; without
    // a loaded item there is nothing to compare.
    const std::optional<qint64> before =
        m_s.item ? std::optional<qint64>(m_s.item->playbackPositionTicks) : std::nullopt;
    co_await m_core.refreshProgress(m_args.itemId, before, [this](MediaItem fresh) { m_s.item = std::move(fresh); });
}

// The callback is optional, and without it the request ends quietly. openSeason, openSimilar and
// openPerson follow the same pattern, and openSeason also passes on whether the season is
// synthetic.
QCoro::Task<> ShowDetailController::openEpisode(MediaItem episode)
{
    if (!m_services.openEpisode)
        co_return;
    QCoro::Task<> opening = m_services.openEpisode(std::move(episode));
    co_await std::move(opening);
}

QCoro::Task<> ShowDetailController::openSeason(MediaItem season)
{
    if (!m_services.openSeason)
        co_return;
    QCoro::Task<> opening = m_services.openSeason(std::move(season), m_s.syntheticSeason);
    co_await std::move(opening);
}

QCoro::Task<> ShowDetailController::openSimilar(MediaItem item)
{
    if (!m_services.openItem)
        co_return;
    QCoro::Task<> opening = m_services.openItem(std::move(item));
    co_await std::move(opening);
}

QVariantMap ShowDetailController::pluginParams(const MediaItem &item) const
{
    return detail_format::detailPluginParams(item);
}

// An empty id changes nothing. Choosing the version that is already selected still clears both
// tracks.
void ShowDetailController::chooseMediaSource(const QString &id)
{
    if (id.isEmpty())
        return;
    m_s.selectedMediaSourceId = id;
    m_s.selectedAudioStreamIndex.reset();
    m_s.selectedSubtitleStreamIndex.reset();
    emit changed();
}

void ShowDetailController::chooseAudio(std::optional<int> index)
{
    m_s.selectedAudioStreamIndex = index;
    emit changed();
}

void ShowDetailController::chooseSubtitle(std::optional<int> index)
{
    m_s.selectedSubtitleStreamIndex = index;
    emit changed();
}

std::optional<MediaItem> ShowDetailController::selectedSeason() const
{
    return m_core.selectedSeason();
}

QString ShowDetailController::seasonLabel(const MediaItem &season, int position)
{
    return DetailItemCore::seasonLabel(season, position);
}

QString ShowDetailController::selectedSeasonLabel() const
{
    return m_core.selectedSeasonLabel();
}

QCoro::Task<QList<MediaItem>> ShowDetailController::episodesForSeason(MediaItem season)
{
    return m_core.episodesForSeason(std::move(season));
}

QCoro::Task<> ShowDetailController::chooseSeason(QString seasonId)
{
    QPointer<ShowDetailController> self(this);
    QCoro::Task<std::optional<QList<MediaItem>>> choosing =
        m_core.chooseSeason(seasonId, [this] { m_s.firstEpisode.reset(); });
    const std::optional<QList<MediaItem>> episodes = co_await std::move(choosing);
    // The answer counts only while its season is still the selected one. If s2 is picked and then
    // s3 before s2 has answered, the s2 episodes do not replace the first episode.
    if (!self || !episodes || m_s.selectedSeasonId != seasonId)
        co_return;
    m_s.firstEpisode = episodes->isEmpty() ? std::nullopt : std::optional<MediaItem>(episodes->first());
    emit changed();
}

// For a caller that already has the episodes: they go straight into the cache without a request.
// The three fields are set before the signal because the view reads them while handling it.
void ShowDetailController::selectSeason(const QString &seasonId, const QList<MediaItem> &episodes)
{
    m_s.selectedSeasonId = seasonId;
    m_s.episodesBySeasonId.insert(seasonId, episodes);
    m_s.firstEpisode = episodes.isEmpty() ? std::nullopt : std::optional<MediaItem>(episodes.first());
    emit changed();
}

QCoro::Task<> ShowDetailController::openPerson(MediaPerson person)
{
    if (!m_services.openPerson)
        co_return;
    QCoro::Task<> opening = m_services.openPerson(std::move(person));
    co_await std::move(opening);
}

} // namespace tavimo
