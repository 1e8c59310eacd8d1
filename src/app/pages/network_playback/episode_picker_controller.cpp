/*
 * Fetches and caches the data of an episode picker: the playing item, the seasons of its series,
 * the episodes of a season and the size and bit rate of an episode. ensureLoaded runs loadItem
 * first because the series id comes from the item, then fetches the seasons and settles which one
 * is shown. episodesOf and mediaSpecOf answer at once from their hashes and start a load in the
 * background when nothing is recorded. Finished loads end in the changed signal, upon which a view
 * asks again and finds the result. Coroutines that use the object after a wait hold a QPointer to
 * it, as it may be destroyed meanwhile.
 */
#include "app/pages/network_playback/episode_picker_controller.h"

#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// The parent index wins over the season's own index, the same order seasonLabel uses, so sorting
// and labels agree. A season with neither counts as 0 and sorts ahead of season 1.
qint64 seasonNumber(const MediaItem &season)
{
    return season.parentIndexNumber.value_or(season.indexNumber.value_or(0));
}

} // namespace

EpisodePickerController::EpisodePickerController(NetworkPlaybackHost &playback, QObject *parent)
    : QObject(parent), m_playback(playback)
{
}

// Results that arrive after the page is disposed are dropped by checking this next to the
// QPointer: the controller can still exist while its page is already gone.
bool EpisodePickerController::shown() const
{
    return !m_playback.disposed();
}

// Keeps only items whose type is "season" in any letter case. The sort is stable, so seasons with
// equal numbers stay in the order the server sent.
QList<MediaItem> EpisodePickerController::seasonsInOrder(const QList<MediaItem> &items)
{
    QList<MediaItem> out;
    for (const MediaItem &i : items)
        if (i.type.toLower() == u"season")
            out.append(i);
    std::stable_sort(out.begin(), out.end(),
                     [](const MediaItem &a, const MediaItem &b) { return seasonNumber(a) < seasonNumber(b); });
    return out;
}

// Episodes without an index count as 0 and come first, in the order they were received. The list
// is taken by value because it is sorted in place.
QList<MediaItem> EpisodePickerController::episodesInOrder(QList<MediaItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        return a.indexNumber.value_or(0) < b.indexNumber.value_or(0);
    });
    return items;
}

// A number beats the name. Without a number the trimmed name is used, and with a blank name the
// zero-based position: position 2 gives 第3季.
QString EpisodePickerController::seasonLabel(const MediaItem &season, int position)
{
    if (const auto n = season.parentIndexNumber ? season.parentIndexNumber : season.indexNumber)
        return u"第" + QString::number(*n) + u"季";
    const QString name = season.name.trimmed();
    return name.isEmpty() ? u"第" + QString::number(position + 1) + u"季" : name;
}

// Both numbers are clamped to 1..999 and padded to two digits. Season 2, episode 7 gives S02E07,
// an index of 0 gives E01, and 123 keeps its three digits. The fallbacks count only where the
// episode lacks its own number.
QString EpisodePickerController::episodeMark(const MediaItem &episode, qint64 fallbackEpisode, qint64 fallbackSeason)
{
    const qint64 season = std::clamp<qint64>(episode.parentIndexNumber.value_or(fallbackSeason), 1, 999);
    const qint64 number = std::clamp<qint64>(episode.indexNumber.value_or(fallbackEpisode), 1, 999);
    return u"S" + QStringLiteral("%1").arg(season, 2, 10, QLatin1Char('0')) + u"E"
        + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Units step by 1024 and, above plain bytes, show one decimal: 1536 gives "1.5 KB" and 1572864
// gives "1.5 MB". Missing, zero and negative sizes all give "--".
QString EpisodePickerController::formatBytes(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= 0)
        return u"--"_qs;
    const double n = double(*bytes);
    if (*bytes < 1024)
        return QString::number(*bytes) + u" B";
    if (*bytes < 1048576)
        return QString::number(n / 1024.0, 'f', 1) + u" KB";
    if (*bytes < 1073741824)
        return QString::number(n / 1048576.0, 'f', 1) + u" MB";
    return QString::number(n / 1073741824.0, 'f', 1) + u" GB";
}

// Uses decimal megabits, unlike the 1024 steps of formatBytes: 4500000 gives "4.5 Mbps".
QString EpisodePickerController::formatBitrateMbps(std::optional<qint64> bitsPerSecond)
{
    const qint64 n = bitsPerSecond.value_or(0);
    return n > 0 ? QString::number(double(n) / 1e6, 'f', 1) + u" Mbps" : u"--"_qs;
}

QString EpisodePickerController::specLine(const std::optional<EpisodeMediaSpec> &spec)
{
    if (!spec)
        return u"-- · --"_qs;
    return formatBytes(spec->sizeBytes) + u" · " + formatBitrateMbps(spec->bitrate);
}

// Average rate over the whole run time, with 10,000,000 ticks to the second. For example,
// 900,000,000 bytes over 14,400,000,000 ticks (1440 s) is 7,200,000,000 bits / 1440 = 5,000,000
// bit/s. A missing or non-positive size or run time gives no estimate, which also keeps the
// division away from zero.
std::optional<qint64> EpisodePickerController::estimateBitrate(std::optional<qint64> size,
                                                              std::optional<qint64> runTimeTicks)
{
    const qint64 ticks = runTimeTicks.value_or(0);
    if (!size || *size <= 0 || ticks <= 0)
        return std::nullopt;
    const double seconds = double(ticks) / 10'000'000.0;
    return qint64(std::llround(double(*size) * 8.0 / seconds));
}

// Returns a copy, so the caller's season stays valid when m_seasons is replaced by a later load.
std::optional<MediaItem> EpisodePickerController::shownSeason() const
{
    if (m_seasons.isEmpty())
        return std::nullopt;
    if (m_seasonId)
        for (const MediaItem &s : m_seasons)
            if (s.id == *m_seasonId)
                return s;
    return m_seasons.first();
}

void EpisodePickerController::setShownSeasonId(const QString &id)
{
    m_seasonId = id;
    repaint();
}

void EpisodePickerController::setGridMode(bool grid)
{
    m_gridMode = grid;
    repaint();
}

// Does nothing while a load runs or once the item is there. A failed fetch is swallowed and leaves
// m_item empty, so a later call tries again; ensureLoaded reports the missing item in its own way.
QCoro::Task<> EpisodePickerController::loadItem()
{
    if (m_itemLoading || m_item)
        co_return;
    if (!m_playback.server().hasLogin())
        co_return;
    QPointer<EpisodePickerController> self(this);
    m_itemLoading = true;
    if (const std::optional<ServerAccess> access = m_playback.server().access()) {
        try {
            QCoro::Task<MediaItem> fetching = access->adapter->fetchItemDetail(access->session, m_playback.args().itemId);
            const MediaItem item = co_await std::move(fetching);
            if (self && shown())
                m_item = item;
        } catch (...) {
        }
    }
    if (self && shown()) {
        m_itemLoading = false;
        repaint();
    }
}

// Only a load in progress blocks a new call. After a finished one the seasons are fetched again,
// while loadItem keeps the item it has, so the same call serves opening the panel and retrying
// after an error.
QCoro::Task<> EpisodePickerController::ensureLoaded()
{
    if (m_seasonsLoading)
        co_return;
    if (!m_playback.server().hasLogin()) {
        m_seasonsError = notConnectedText.toString();
        repaint();
        co_return;
    }
    QPointer<EpisodePickerController> self(this);
    m_seasonsLoading = true;
    // The old error is cleared before the repaint, so views go from the error straight to the
    // loading state.
    m_seasonsError.reset();
    repaint();
    try {
        QCoro::Task<> loading = loadItem();
        co_await std::move(loading);
        if (!self)
            co_return;
        // When loadItem got nothing, the empty item has no series id and the load ends with
        // notEpisodeText, just as for an item that is not part of a series.
        const MediaItem current = m_item.value_or(MediaItem{});
        const QString seriesId = current.seriesId.value_or(QString()).trimmed();
        if (seriesId.isEmpty())
            throw AppError(notEpisodeText.toString());
        const std::optional<ServerAccess> access = m_playback.server().access();
        if (!access)
            throw AppError(noAccessText.toString());
        QCoro::Task<PagedResult<MediaItem>> fetching = access->adapter->fetchSeasons(access->session, seriesId);
        const PagedResult<MediaItem> page = co_await std::move(fetching);
        if (!self)
            co_return;
        QList<MediaItem> seasons = seasonsInOrder(page.items);
        // A series for which no seasons are listed gets one made-up season that carries the series
        // id as its own id. episodesOf then asks for episodes with the series id, and the parent
        // index of 1 makes the label 第1季.
        if (seasons.isEmpty()) {
            MediaItem made;
            made.id = seriesId;
            made.seriesId = seriesId;
            made.parentId = seriesId;
            made.name = u"第1季"_qs;
            made.seasonName = u"第1季"_qs;
            made.type = u"Season"_qs;
            made.seriesName = current.seriesName.trimmed().isEmpty() ? current.name : current.seriesName;
            made.parentIndexNumber = 1;
            made.hasImage = current.hasImage;
            seasons.append(made);
        }
        // Tells whether an id belongs to one of the seasons just gathered, including the made-up
        // one.
        const auto names = [&](const QString &id) {
            return std::any_of(seasons.begin(), seasons.end(), [&](const MediaItem &s) { return s.id == id; });
        };
        // The season to start with is the playing item's parent if it is in the list, else the
        // first. With seasons s1 and s2 and an item whose parent is s2, s2 is shown. An earlier
        // choice is kept as long as its season still exists.
        const QString parent = current.parentId.value_or(QString()).trimmed();
        const QString fallback = !parent.isEmpty() && names(parent) ? parent : seasons.first().id;
        if (shown()) {
            m_seasons = seasons;
            if (!m_seasonId || !names(*m_seasonId))
                m_seasonId = fallback.isEmpty() ? std::nullopt : std::optional(fallback);
        }
    } catch (const std::exception &e) {
        if (self && shown())
            m_seasonsError = shownFailureText(e, FailureLanguage::zh, u"playback");
    }
    if (self && shown()) {
        m_seasonsLoading = false;
        repaint();
    }
}

// The id is taken by value so that it lives in the coroutine frame across the wait. Nothing after
// the wait touches the object, since episodesInOrder is static, so no QPointer check is needed
// here.
QCoro::Task<QList<MediaItem>> EpisodePickerController::fetchEpisodes(QString seasonId)
{
    if (!m_playback.server().hasLogin())
        throw AppError(notConnectedText.toString());
    const std::optional<ServerAccess> access = m_playback.server().access();
    if (!access)
        throw AppError(noAccessText.toString());
    QCoro::Task<PagedResult<MediaItem>> fetching = access->adapter->fetchEpisodes(access->session, seasonId);
    const PagedResult<MediaItem> page = co_await std::move(fetching);
    co_return episodesInOrder(page.items);
}

EpisodePickerController::EpisodesState EpisodePickerController::episodesOf(const QString &seasonId)
{
    if (const auto it = m_episodes.constFind(seasonId); it != m_episodes.cend())
        return *it;
    // The pending entry is recorded before the load starts, so further calls for this season find
    // it and do not start a second request.
    EpisodesState pending;
    pending.loading = true;
    m_episodes.insert(seasonId, pending);
    // The lambda captures nothing on purpose: its closure is gone when episodesOf returns, while
    // the coroutine may still be waiting. Parameters are copied into the coroutine frame and
    // survive.
    auto run = [](QPointer<EpisodePickerController> self, QString id) -> QCoro::Task<> {
        // loading stays false in this state for both outcomes. An error is therefore recorded like
        // a result and stays until retrySeason removes it.
        EpisodesState done;
        try {
            QCoro::Task<QList<MediaItem>> fetching = self->fetchEpisodes(id);
            done.episodes = co_await std::move(fetching);
        } catch (const std::exception &e) {
            done.error = shownFailureText(e, FailureLanguage::zh, u"playback");
        }
        // A retry dropped this load; its answer is not wanted.
        if (!self || !self->m_episodes.contains(id) || !self->m_episodes.value(id).loading)
            co_return;
        self->m_episodes.insert(id, done);
        self->repaint();
    };
    startGuarded(run(this, seasonId));
    return pending;
}

// Only forgets the recorded state. The new request starts when a view reacts to the repaint and
// calls episodesOf again.
void EpisodePickerController::retrySeason(const QString &seasonId)
{
    m_episodes.remove(seasonId);
    repaint();
}

std::optional<EpisodeMediaSpec> EpisodePickerController::mediaSpecOf(const MediaItem &episode)
{
    // Finished specs are looked up before the loading set, because an id is not taken out of that
    // set when its load ends.
    if (const auto it = m_specs.constFind(episode.id); it != m_specs.cend())
        return *it;
    if (m_specsLoading.contains(episode.id))
        return std::nullopt;
    m_specsLoading.insert(episode.id);
    // Captureless for the same reason as the coroutine in episodesOf: the object and the episode
    // must travel as parameters to outlive this call.
    auto run = [](QPointer<EpisodePickerController> self, MediaItem episode) -> QCoro::Task<> {
        QCoro::Task<EpisodeMediaSpec> loading = self->loadMediaSpec(episode);
        const EpisodeMediaSpec spec = co_await std::move(loading);
        if (!self)
            co_return;
        self->m_specs.insert(episode.id, spec);
        self->repaint();
    };
    startGuarded(run(this, episode));
    return std::nullopt;
}

// Picks one media source in three steps: the source index stored for the series, then the
// preferred video version, then the first source.
QCoro::Task<EpisodeMediaSpec> EpisodePickerController::loadMediaSpec(MediaItem episode)
{
    // The answer when there is no server access, the request fails, no sources come back or the
    // controller is gone: the episode's own size and the rate estimated from it.
    EpisodeMediaSpec fallback{episode.size, estimateBitrate(episode.size, episode.runTimeTicks)};
    const std::optional<ServerAccess> access = m_playback.server().access();
    if (!access)
        co_return fallback;
    QPointer<EpisodePickerController> self(this);
    PlaybackInfoResult info;
    try {
        QCoro::Task<PlaybackInfoResult> fetching = access->adapter->fetchPlaybackInfo(access->session, episode.id, false);
        info = co_await std::move(fetching);
    } catch (...) {
        co_return fallback;
    }
    // The object must be checked before m_playback is used again below.
    if (!self || info.mediaSources.isEmpty())
        co_return fallback;
    const QJsonArray &sources = info.mediaSources;
    std::optional<QJsonObject> source;
    const QString series =
        episode.seriesId.value_or(m_playback.args().seriesId.value_or(QString())).trimmed();
    const QString server = m_playback.server().serverId().trimmed();
    // The stored index is used only if it fits this episode's sources: an index of 3 with two
    // sources is ignored and the choice falls to the next step.
    if (!series.isEmpty() && !server.isEmpty()) {
        if (const std::optional<int> index = m_playback.appState().seriesOverrides().seriesMediaSourceIndex(server, series);
            index && *index >= 0 && *index < sources.size())
            source = sources.at(*index).toObject();
    }
    if (!source) {
        const QString picked =
            pickPreferredMediaSourceId(sources, m_playback.appState().settings().preferredVideoVersion).value_or(QString()).trimmed();
        for (const QJsonValue &v : sources)
            if (!picked.isEmpty() && v.toObject().value(u"Id").toVariant().toString() == picked) {
                source = v.toObject();
                break;
            }
        if (!source)
            source = sources.first().toObject();
    }
    // Size and bit rate fall back separately. The size has to be settled first, because the
    // estimate is made from the chosen source's size when it has one.
    EpisodeMediaSpec spec;
    spec.sizeBytes = mediaValueAsInt(source->value(u"Size"));
    if (!spec.sizeBytes)
        spec.sizeBytes = episode.size;
    spec.bitrate = mediaValueAsInt(source->value(u"Bitrate"));
    if (!spec.bitrate)
        spec.bitrate = estimateBitrate(spec.sizeBytes, episode.runTimeTicks);
    co_return spec;
}

// Choosing the episode that is already playing does nothing. Otherwise this only gathers the
// arguments and emits them; replacing the page is left to the receiver.
void EpisodePickerController::playEpisode(const MediaItem &episode)
{
    if (episode.id == m_playback.args().itemId)
        return;
    PlayNetworkPageArgs args;
    args.title = episode.name;
    args.itemId = episode.id;
    args.server = m_playback.server().profile();
    args.isTv = m_playback.args().isTv;
    const QString series = episode.seriesId.value_or(QString()).trimmed();
    args.seriesId = series.isEmpty() ? m_playback.args().seriesId : std::optional(series);
    // Ten ticks make a microsecond: 1,200,000,000 ticks become 120,000,000 µs, or two minutes.
    // Without a saved position startPosition keeps its default.
    if (episode.playbackPositionTicks >= 1)
        args.startPosition = std::chrono::microseconds(std::llround(double(episode.playbackPositionTicks) / 10.0));
    args.audioStreamIndex = m_playback.selection().audioStreamIndex;
    args.subtitleStreamIndex = m_playback.selection().subtitleStreamIndex;
    emit playRequested(args);
}

std::optional<QString> EpisodePickerController::thumbnailUrl(const MediaItem &episode, const MediaItem &season) const
{
    const std::optional<ServerAccess> &access = m_playback.server().access();
    if (!access || !access->adapter)
        return std::nullopt;
    // A blank id gives no URL, so the row falls back to its placeholder.
    const QString id = episode.hasImage ? episode.id : season.id;
    if (id.trimmed().isEmpty())
        return std::nullopt;
    return access->adapter->imageUrl(access->session, id, thumbnailMaxWidth);
}

} // namespace tavimo
