/*
 * Loads and holds the state of one episode's page and announces changes through changed(). load()
 * fetches the detail, the playback info and the chapters in turn, and on the way starts
 * loadSeriesEpisodes() and a stream preload without waiting for them. These coroutines share m_s,
 * so after a wait they check that the controller still exists and that their loadSeq number is
 * still the current one before they touch it. Version and track choices go into m_s first and are
 * then stored per server and series, where load() finds them for another episode. Playing,
 * marking, favourites and season choice are delegated to m_core.
 */
#include "app/pages/detail/episode_detail_controller.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "core/user_failure_text.h"
#include "player/preload/stream_preload_service.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

namespace {

// Awaits the task and drops whatever it throws. Used for the look-ahead into the next season,
// whose failure should leave the page as it is.
QCoro::Task<> ignoreFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace

// Members are built in declaration order, so m_core, declared last, is given m_services and m_s
// after both exist. Moving m_core further up in the class would hand it unbuilt members.
EpisodeDetailController::EpisodeDetailController(EpisodeDetailArgs args, AppState &appState,
                                                 DetailPageServices services, QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_appState(appState), m_services(std::move(services)),
      m_core(this, appState, m_services, m_s, DetailItemCore::hooksFor(this))
{
    m_s.episode = m_args.episode;
}

std::optional<ServerAccess> EpisodeDetailController::access() const
{
    return resolveServerAccess(m_appState, m_args.server);
}

// Runs both tasks without waiting for either. The favourite is looked up under its own key and
// doesn't depend on the detail arriving.
void EpisodeDetailController::start()
{
    startGuarded(loadLocalFavorite());
    startGuarded(load());
}

// Stands in when the server lists no seasons. Its id is the series id, so fetching the episodes of
// this "season" passes the series id to the server.
MediaItem EpisodeDetailController::syntheticSeason(const QString &seriesId, const QString &seriesName, bool hasImage)
{
    MediaItem season;
    season.id = seriesId;
    season.name = syntheticSeasonName.toString();
    season.type = u"Season"_qs;
    season.seriesId = seriesId;
    season.seriesName = seriesName;
    season.seasonName = syntheticSeasonName.toString();
    season.hasImage = hasImage;
    season.parentId = seriesId;
    return season;
}

// With episodes e1, e2, e3 and current e2 the answer is e3. With current e3 in season S1 of [S1,
// S2] it is S2 as the next season. A current id that isn't in the list also goes on to the season
// step.
EpisodeDetailController::NextPreload EpisodeDetailController::nextPreloadTarget(const QList<MediaItem> &episodes,
                                                                                const QString &currentId,
                                                                                const QList<MediaItem> &seasons,
                                                                                const QString &seasonId, bool synthetic)
{
    const QString own = currentId.trimmed();
    for (qsizetype i = 0; i < episodes.size(); ++i)
        if (episodes[i].id.trimmed() == own) {
            if (i + 1 < episodes.size())
                return {episodes[i + 1].id, std::nullopt};
            break;
        }
    if (synthetic)
        return {};
    // The bound i + 1 leaves out the last season, which has no successor, so seasons[i + 1] stays
    // in range.
    for (qsizetype i = 0; i + 1 < seasons.size(); ++i)
        if (seasons[i].id == seasonId)
            return {std::nullopt, seasons[i + 1].id};
    return {};
}

// The page's own server wins over the active one, so choices made on a page opened for a given
// server are stored under that server.
QString EpisodeDetailController::rememberServerId() const
{
    if (m_args.server)
        return m_args.server->id.trimmed();
    return m_appState.activeServerId().value_or(QString()).trimmed();
}

QCoro::Task<> EpisodeDetailController::load()
{
    // Turns null if the controller is destroyed during a wait. It has to be tested before
    // latest(), which reads m_s.
    QPointer<EpisodeDetailController> self(this);
    const std::optional<ServerAccess> access = m_core.beginLoad(m_args.server);
    if (!access)
        co_return;
    // Makes older loads stale: if load 1 is still waiting when load 2 starts, latest(1) is false
    // on resuming and load 1 leaves without touching m_s.
    const quint64 seq = ++m_s.loadSeq;
    // Copied up front, because switchEpisode() can replace m_s.episode while this load waits.
    const QString episodeId = m_s.episode.id.trimmed();
    const auto adapter = access->adapter;
    const ServerAuthSession session = access->session;
    try {
        MediaItem detail = co_await adapter->fetchItemDetail(session, episodeId);
        if (!self || !latest(seq))
            co_return;
        // The opening episode's series id is used only when the detail has none. If the result is
        // blank, the series section isn't loaded and no series choice is looked up.
        const QString seriesId = detail.seriesId.value_or(m_s.episode.seriesId.value_or(QString())).trimmed();
        const QString seriesName =
            detail.seriesName.trimmed().isEmpty() ? m_s.episode.seriesName.trimmed() : detail.seriesName.trimmed();
        if (!seriesId.isEmpty()) {
            m_s.seriesId = seriesId;
            m_s.seriesName = seriesName;
            // Set before the task starts: a QCoro task runs at once up to its first suspension,
            // and loadSeriesEpisodes() clears the flag when it ends.
            m_s.loadingSeriesEpisodes = true;
            emit changed();
            // Not awaited, so seasons and episodes load beside the playback info. Errors there end
            // up in seriesEpisodesError and leave the rest of the page usable.
            startGuarded(loadSeriesEpisodes(*access, detail, seq, seriesId, seriesName));
        }
        PlaybackInfoResult info = co_await adapter->fetchPlaybackInfo(session, episodeId, false);
        if (!self || !latest(seq))
            co_return;
        const QJsonArray &sources = info.mediaSources;
        // One entry that isn't an object fails the whole load. The exception is caught below and
        // shown as the page's error.
        for (const QJsonValue &v : sources)
            if (!v.isObject())
                throw FormatError(u"Invalid media source"_qs);
        const std::optional<QString> preferred =
            sources.isEmpty() ? std::nullopt
                              : pickPreferredMediaSourceId(sources, m_appState.settings().preferredVideoVersion);
        const QString serverId = rememberServerId();
        const bool remember = !serverId.isEmpty() && !seriesId.isEmpty();
        // The source is picked in this order: the selection in m_s, the position remembered for
        // the series, the preferred version from the settings, then the first source.
        std::optional<QString> chosen = m_s.selectedMediaSourceId;
        if ((!chosen || chosen->trimmed().isEmpty()) && remember && !sources.isEmpty()) {
            const auto position = m_appState.seriesOverrides().seriesMediaSourceIndex(serverId, seriesId);
            // Versions are remembered by position since source ids belong to one episode. Position
            // 1 of two sources takes the second one's Id; position 2 is out of range here and
            // falls through to the preferred version.
            if (position && *position >= 0 && *position < sources.size()) {
                const QJsonValue id = sources.at(*position).toObject().value(u"Id");
                chosen = id.isUndefined() || id.isNull()
                    ? std::nullopt
                    : std::optional<QString>(media_source_choice::sourceIdText(sources.at(*position).toObject()));
            }
        }
        QString chosenId = chosen.value_or(QString()).trimmed();
        if (chosenId.isEmpty())
            chosenId = preferred.value_or(QString()).trimmed();
        if (chosenId.isEmpty() && !sources.isEmpty())
            chosenId = media_source_choice::sourceIdText(sources.first().toObject());
        const std::optional<QString> sourceId = chosenId.isEmpty() ? std::nullopt : std::optional<QString>(chosenId);
        std::optional<int> audio = m_s.selectedAudioStreamIndex;
        std::optional<int> subtitle = m_s.selectedSubtitleStreamIndex;
        // A selection already in m_s wins over the remembered index. Without a server id or series
        // id there is no key to look up.
        if (remember) {
            if (!audio)
                audio = m_appState.seriesOverrides().seriesAudioStreamIndex(serverId, seriesId);
            if (!subtitle)
                subtitle = m_appState.seriesOverrides().seriesSubtitleStreamIndex(serverId, seriesId);
        }
        // Preloading starts before the chapters are fetched. It gets the local values, as m_s
        // doesn't hold the new choices yet.
        startGuarded(preloadEpisode(*access, audio, episodeId, seq, subtitle, sourceId));
        QList<ChapterInfo> chapters;
        // Chapters are optional: a failed fetch gives an empty list instead of reaching the outer
        // handler and replacing the page with an error.
        try {
            chapters = co_await adapter->fetchChapters(session, episodeId);
        } catch (...) {
            chapters.clear();
        }
        if (!self || !latest(seq))
            co_return;
        // Written together after the last wait, so the page never sees the detail of one load
        // beside the playback info of another.
        m_s.playbackInfo = info;
        m_s.detail = detail;
        m_s.chapters = chapters;
        m_s.selectedMediaSourceId = sourceId;
        m_s.selectedAudioStreamIndex = audio;
        m_s.selectedSubtitleStreamIndex = subtitle;
    } catch (...) {
        // A stale load fails silently, otherwise it would put its error on the episode that is now
        // shown.
        if (!self || !latest(seq))
            co_return;
        m_s.error = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
    }
    m_s.loading = false;
    emit changed();
}

QCoro::Task<> EpisodeDetailController::loadSeriesEpisodes(ServerAccess access, MediaItem detail, quint64 seq,
                                                          QString seriesId, QString seriesName)
{
    QPointer<EpisodeDetailController> self(this);
    const auto adapter = access.adapter;
    const ServerAuthSession session = access.session;
    try {
        const PagedResult<MediaItem> page = co_await adapter->fetchSeasons(session, seriesId);
        if (!self || !latest(seq))
            co_return;
        QList<MediaItem> seasons = detail_page::orderedSeasons(page.items);
        bool synthetic = false;
        if (seasons.isEmpty()) {
            seasons.append(syntheticSeason(seriesId, seriesName, detail.hasImage));
            synthetic = true;
        }
        const auto has = [&](const QString &id) {
            return std::any_of(seasons.begin(), seasons.end(), [&](const MediaItem &s) { return s.id == id; });
        };
        // The episode's parent is taken as its season if the list contains it. Otherwise the
        // earlier selection is kept if it is still listed, and failing that the first season is
        // used.
        const QString ownSeason = detail.parentId.value_or(m_s.episode.parentId.value_or(QString())).trimmed();
        QString seasonId;
        if (!ownSeason.isEmpty() && has(ownSeason))
            seasonId = ownSeason;
        else if (m_s.selectedSeasonId && has(*m_s.selectedSeasonId))
            seasonId = *m_s.selectedSeasonId;
        else if (!seasons.isEmpty())
            seasonId = seasons.first().id;
        QHash<QString, QList<MediaItem>> bySeason;
        if (!seasonId.isEmpty()) {
            const PagedResult<MediaItem> episodes = co_await adapter->fetchEpisodes(session, seasonId);
            if (!self || !latest(seq))
                co_return;
            bySeason.insert(seasonId, detail_page::orderedEpisodes(episodes.items));
        }
        if (!seasonId.isEmpty() && detail_page::preloadAllowed(m_appState, m_services.preloaderOr())) {
            // Works on the local lists, since m_s is filled further down. The synthetic flag stops
            // the search at the end of the one made-up season.
            const NextPreload next =
                nextPreloadTarget(bySeason.value(seasonId), detail.id, seasons, seasonId, synthetic);
            // No source id is passed on, because the selected one belongs to the current episode
            // and not to the next.
            if (next.episodeId)
                startGuarded(preloadEpisode(access, m_s.selectedAudioStreamIndex, *next.episodeId, seq,
                                            m_s.selectedSubtitleStreamIndex, std::nullopt));
            else if (next.nextSeasonId)
                startGuarded(ignoreFailure(preloadNextSeason(access, *next.nextSeasonId, seq)));
        }
        if (!self || !latest(seq))
            co_return;
        m_s.seasons = seasons;
        m_s.syntheticSeason = synthetic;
        m_s.selectedSeasonId = seasonId.isEmpty() ? std::nullopt : std::optional<QString>(seasonId);
        // Replaces the whole cache, so after this only the selected season's episodes are held.
        m_s.episodesBySeasonId = bySeason;
        m_s.seriesEpisodesError.reset();
    } catch (...) {
        if (!self || !latest(seq))
            co_return;
        m_s.seriesEpisodesError = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
        // Seasons, selection and cache are emptied together, so no selected id is left pointing
        // into a missing list.
        m_s.seasons.clear();
        m_s.syntheticSeason = false;
        m_s.selectedSeasonId.reset();
        m_s.episodesBySeasonId.clear();
    }
    m_s.loadingSeriesEpisodes = false;
    emit changed();
}

// Finds the first episode of the next season and preloads it. An empty season ends the search;
// later seasons aren't tried.
QCoro::Task<> EpisodeDetailController::preloadNextSeason(ServerAccess access, QString seasonId, quint64 seq)
{
    QPointer<EpisodeDetailController> self(this);
    if (!latest(seq))
        co_return;
    const PagedResult<MediaItem> page = co_await access.adapter->fetchEpisodes(access.session, seasonId);
    if (!self || !latest(seq))
        co_return;
    const QList<MediaItem> episodes = detail_page::orderedEpisodes(page.items);
    if (episodes.isEmpty())
        co_return;
    // The track indexes are read after the fetch, so a choice made while it was running is used.
    co_await preloadEpisode(access, m_s.selectedAudioStreamIndex, episodes.first().id, seq,
                            m_s.selectedSubtitleStreamIndex, std::nullopt);
}

// Checks the preload permission itself, so callers may start it unconditionally. Only
// FailedDisabled is reported to the user, and only if the load that asked is still the newest.
QCoro::Task<> EpisodeDetailController::preloadEpisode(ServerAccess access, std::optional<int> audio, QString itemId,
                                                      quint64 seq, std::optional<int> subtitle,
                                                      std::optional<QString> sourceId)
{
    StreamPreloadService &preloader = m_services.preloaderOr();
    if (!detail_page::preloadAllowed(m_appState, preloader))
        co_return;
    QPointer<EpisodeDetailController> self(this);
    QCoro::Task<StreamPreloadResult> running =
        detail_page::preload(m_appState, preloader, std::move(access), itemId, audio, subtitle, sourceId, false);
    const StreamPreloadResult result = co_await std::move(running);
    if (self && latest(seq) && result.status == StreamPreloadStatus::FailedDisabled)
        emit snackBar(detail_page::preloadDisabledText.toString());
}

// The key combines the prefix, the server's base URL and the episode id, so equal ids on two
// servers keep separate favourites.
QString EpisodeDetailController::favoriteKey() const
{
    return detail_format::localFavoriteKey(favoriteKeyPrefix,
                                           detail_page::credentialsFor(m_appState, m_args.server).baseUrl,
                                           m_s.episode.id);
}

QCoro::Task<> EpisodeDetailController::loadLocalFavorite()
{
    m_core.loadLocalFavorite(favoriteKey());
    co_return;
}

QCoro::Task<> EpisodeDetailController::toggleLocalFavorite()
{
    m_core.toggleLocalFavorite(favoriteKey());
    co_return;
}

QCoro::Task<> EpisodeDetailController::toggleEpisodePlayedMark()
{
    // With no detail loaded the episode counts as not played. The callback swaps in the fresh
    // item, from which the page reads the mark and the position.
    co_await m_core.togglePlayedMark(m_s.episode.id, m_s.detail && m_s.detail->played,
                                     [this](MediaItem fresh) { m_s.detail = std::move(fresh); });
}

std::optional<std::chrono::microseconds> EpisodeDetailController::resumePosition() const
{
    if (!m_s.detail || m_s.detail->played || m_s.detail->playbackPositionTicks <= 0)
        return std::nullopt;
    return ticksToDuration(m_s.detail->playbackPositionTicks);
}

QCoro::Task<> EpisodeDetailController::playCurrentEpisode(std::optional<std::chrono::microseconds> startPosition)
{
    // Refers into m_s, where a refresh can replace the detail. The fields are therefore copied
    // into args before the wait.
    const MediaItem &episode = m_s.shown();
    PlayNetworkPageArgs args;
    args.title = episode.name;
    args.itemId = episode.id;
    args.server = m_args.server;
    args.isTv = m_args.isTv;
    args.seriesId = m_s.seriesId;
    args.startPosition = startPosition;
    args.mediaSourceId = m_s.selectedMediaSourceId;
    args.audioStreamIndex = m_s.selectedAudioStreamIndex;
    args.subtitleStreamIndex = m_s.selectedSubtitleStreamIndex;
    co_await m_core.play(std::move(args), [this] { return refreshProgressAfterReturn(); });
}

QCoro::Task<> EpisodeDetailController::refreshProgressAfterReturn()
{
    // Taken before the refresh, whose callback overwrites the detail holding this value.
    const std::optional<qint64> before =
        m_s.detail ? std::optional<qint64>(m_s.detail->playbackPositionTicks) : std::nullopt;
    co_await m_core.refreshProgress(m_s.episode.id, before,
                                    [this](MediaItem fresh) { m_s.detail = std::move(fresh); });
}

// Resets what belongs to one episode and loads again. Series id, seasons and cached episodes stay,
// as the new episode is expected to be of the same series.
void EpisodeDetailController::switchEpisode(const MediaItem &episode)
{
    const QString id = episode.id.trimmed();
    if (id.isEmpty() || id == m_s.episode.id)
        return;
    m_s.episode = episode;
    m_s.playbackInfo.reset();
    // Cleared so that load() falls back to the choices remembered for the series instead of
    // reusing ids and indexes of the previous episode.
    m_s.selectedMediaSourceId.reset();
    m_s.selectedAudioStreamIndex.reset();
    m_s.selectedSubtitleStreamIndex.reset();
    m_s.error.reset();
    m_s.detail.reset();
    m_s.chapters.clear();
    m_s.loading = true;
    m_s.localFavorite = false;
    m_s.localFavoriteLoaded = false;
    emit changed();
    // Both tasks read m_s.episode, for the favourite key and for the id to fetch, so they must
    // start after it is replaced.
    startGuarded(loadLocalFavorite());
    startGuarded(load());
}

std::optional<MediaItem> EpisodeDetailController::selectedSeason() const
{
    return m_core.selectedSeason();
}

QString EpisodeDetailController::selectedSeasonLabel() const
{
    return m_core.selectedSeasonLabel();
}

QCoro::Task<QList<MediaItem>> EpisodeDetailController::episodesForSeason(MediaItem season)
{
    return m_core.episodesForSeason(std::move(season));
}

QCoro::Task<> EpisodeDetailController::chooseSeason(QString seasonId)
{
    QCoro::Task<std::optional<QList<MediaItem>>> choosing = m_core.chooseSeason(std::move(seasonId), {});
    co_await std::move(choosing);
}

QCoro::Task<> EpisodeDetailController::openSeason(MediaItem season)
{
    if (!m_services.openSeason)
        co_return;
    QCoro::Task<> opening = m_services.openSeason(std::move(season), m_s.syntheticSeason);
    co_await std::move(opening);
}

QString EpisodeDetailController::pickerEpisodeLabel(const MediaItem &episode, int position)
{
    // The server's number wins. Without one the zero-based row counts: position 4 gives 5.
    const QString number = QString::number(episode.indexNumber.value_or(position + 1));
    const QString name = episode.name.trimmed();
    return name.isEmpty() ? QString(u"第"_qs + number + u"集") : QString(number + u". " + name);
}

QVariantMap EpisodeDetailController::pluginParams(const MediaItem &item) const
{
    QVariantMap params = detail_format::detailPluginParams(item);
    const QString seriesId = m_s.seriesId.value_or(QString());
    // The series entry is added only when the id isn't blank, so a consumer must expect it to be
    // absent.
    if (!seriesId.trimmed().isEmpty())
        params.insert(u"series"_qs, QVariantMap{{u"id"_qs, seriesId}, {u"name"_qs, m_s.seriesName}});
    return params;
}

std::optional<QJsonObject> EpisodeDetailController::currentMediaSource() const
{
    return media_source_choice::findMediaSource(m_s.playbackInfo, m_s.selectedMediaSourceId);
}

void EpisodeDetailController::chooseMediaSource(const QString &id)
{
    const QString chosen = id.trimmed();
    if (chosen.isEmpty() || chosen == m_s.selectedMediaSourceId.value_or(QString()).trimmed())
        return;
    m_s.selectedMediaSourceId = chosen;
    // The page is updated before anything is stored. The choice therefore holds for this episode
    // even if the checks below find nothing to remember it under.
    emit changed();
    const QString serverId = rememberServerId();
    const QString seriesId = m_s.seriesId.value_or(QString()).trimmed();
    if (serverId.isEmpty() || seriesId.isEmpty() || !m_s.playbackInfo)
        return;
    if (const auto position = media_source_choice::sourcePosition(m_s.playbackInfo->mediaSources, chosen))
        startGuarded(m_appState.seriesOverrides().setSeriesMediaSourceIndex(*position, serverId, seriesId));
}

void EpisodeDetailController::chooseMediaSourceResettingTracks(const QString &id)
{
    const QString chosen = id.trimmed();
    if (chosen.isEmpty() || chosen == m_s.selectedMediaSourceId.value_or(QString()).trimmed())
        return;
    // The guard above repeats the one in chooseMediaSource(), so picking the current version again
    // keeps its tracks. Resetting before the call lets its single changed() show both.
    m_s.selectedAudioStreamIndex.reset();
    m_s.selectedSubtitleStreamIndex.reset();
    chooseMediaSource(chosen);
}

// An empty index is kept and passed to the store as it is. load() treats an empty index in m_s as
// no selection and asks the store.
void EpisodeDetailController::chooseAudio(std::optional<int> index)
{
    m_s.selectedAudioStreamIndex = index;
    emit changed();
    const QString serverId = rememberServerId();
    const QString seriesId = m_s.seriesId.value_or(QString()).trimmed();
    if (!serverId.isEmpty() && !seriesId.isEmpty())
        startGuarded(m_appState.seriesOverrides().setSeriesAudioStreamIndex(index, serverId, seriesId));
}

void EpisodeDetailController::chooseSubtitle(std::optional<int> index)
{
    m_s.selectedSubtitleStreamIndex = index;
    emit changed();
    const QString serverId = rememberServerId();
    const QString seriesId = m_s.seriesId.value_or(QString()).trimmed();
    if (!serverId.isEmpty() && !seriesId.isEmpty())
        startGuarded(m_appState.seriesOverrides().setSeriesSubtitleStreamIndex(index, serverId, seriesId));
}

QCoro::Task<> EpisodeDetailController::openPerson(MediaPerson person)
{
    if (!m_services.openPerson)
        co_return;
    QCoro::Task<> opening = m_services.openPerson(std::move(person));
    co_await std::move(opening);
}

} // namespace tavimo
