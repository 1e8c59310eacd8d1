/*
 * Searches one or several servers for movies and series, merges copies of the same work into
 * groups and ranks them by episode count or bitrate. search starts a searchServer task per server,
 * waits for them all, passes the shared hits to buildGroups and emits changed. Series hits then
 * get a metadata fetch, whose result lands in m_metaCache and emits changed again, so a listener
 * has to ask for sortedGroups and sortedHits anew. m_groups itself stays in order of arrival.
 * m_searchSeq lets only the latest search publish its outcome.
 */
#include "app/desktop_ui/pages/desktop_search_controller.h"

#include "app/desktop_ui/panels/media_labels.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/guarded_task.h"
#include "core/sort_by_key.h"
#include "state/app_state.h"
#include "state/server_access.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace tavimo {

namespace {
bool complete(const ServerProfile &p)
{
    return !p.baseUrl.trimmed().isEmpty() && !p.token.trimmed().isEmpty() && !p.userId.trimmed().isEmpty();
}

bool isSeries(const QString &type) { return type.trimmed().toLower() == u"series"; }
} // namespace

DesktopSearchController::DesktopSearchController(AppState &appState, DesktopUiLanguage language, QObject *parent)
    : QObject(parent), m_appState(appState), m_language(language)
{
}

QString DesktopSearchController::pick(const QString &english, const QString &chinese) const
{
    return DesktopUiLanguageX::pick(m_language, english, chinese);
}

QCoro::Task<> DesktopSearchController::search(QString query)
{
    const QString q = query.trimmed();
    m_query = q;
    // The number rises before the early returns, so clearing the query also disowns a search that
    // is still running.
    const int seq = ++m_searchSeq;
    auto finish = [this](std::optional<QString> error) {
        m_loading = false;
        m_error = std::move(error);
        m_groups.clear();
        m_serverErrors.clear();
        emit changed();
    };
    if (q.isEmpty()) {
        finish(std::nullopt);
        co_return;
    }
    const QList<ServerProfile> saved = m_appState.servers();
    if (saved.isEmpty()) {
        finish(pick(u"No servers configured"_qs, u"没有已配置的服务器"_qs));
        co_return;
    }
    QList<ServerProfile> ask;
    if (m_aggregate) {
        // Aggregate search silently leaves out servers with a recorded error code or blank
        // credentials. The single active server is asked regardless, and searchServer then reports
        // missing fields.
        for (const ServerProfile &p : saved)
            if (!p.lastErrorCode && complete(p))
                ask << p;
    } else if (const auto active = m_appState.activeServer()) {
        ask << *active;
    }
    if (ask.isEmpty()) {
        finish(m_aggregate ? pick(u"No available servers"_qs, u"没有可用的服务器"_qs)
                           : pick(u"No active server loaded"_qs, u"未加载服务器"_qs));
        co_return;
    }
    // m_groups keeps the previous results while the new search runs; only its end replaces them.
    m_loading = true;
    m_error.reset();
    m_serverErrors.clear();
    emit changed();

    QPointer<DesktopSearchController> self(this);
    // Each task holds its own reference to these lists, so overlapping searches write to separate
    // ones and a late answer still has somewhere to go.
    auto hits = std::make_shared<QList<Hit>>();
    auto errors = std::make_shared<QList<std::pair<QString, QString>>>();
    // Every server is asked at once; nothing applies before the slowest has answered.
    std::vector<QCoro::Task<>> running;
    for (const ServerProfile &p : std::as_const(ask))
        running.push_back(searchServer(p, q, hits, errors));
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
    // The outcome is dropped if the controller was destroyed during the wait or a newer search
    // raised m_searchSeq. self is tested first because the sequence is a member.
    if (!self || seq != m_searchSeq)
        co_return;
    m_loading = false;
    m_error.reset();
    m_groups = buildGroups(*hits);
    m_serverErrors = *errors;
    emit changed();
    for (const WorkGroup &group : std::as_const(m_groups))
        if (isSeries(group.type))
            for (const Hit &hit : group.hits)
                resolveSeriesMeta(hit.server, hit.item.id);
}

// Parameters are taken by value because the coroutine needs them after its wait. A failed fetch
// becomes an entry in errors; as an exception it would surface at the co_await in search and lose
// the other servers' hits.
QCoro::Task<> DesktopSearchController::searchServer(ServerProfile server, QString query,
                                                    std::shared_ptr<QList<Hit>> hits,
                                                    std::shared_ptr<QList<std::pair<QString, QString>>> errors)
{
    if (!complete(server)) {
        errors->append({server.id, pick(u"Server info incomplete"_qs, u"服务器信息不完整"_qs)});
        co_return;
    }
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState, server);
    if (!access) {
        errors->append({server.id, pick(u"Unsupported server"_qs, u"暂不支持的服务器"_qs)});
        co_return;
    }
    // The controller may be gone when the answer comes; the failure is worded in today's language.
    const DesktopUiLanguage language = m_language;
    try {
        FetchItemsOptions options;
        options.searchTerm = query;
        options.excludeFolders = false;
        options.sortBy = u"SortName"_qs;
        options.sortOrder = u"Ascending"_qs;
        const PagedResult<MediaItem> page =
            co_await access->adapter->fetchItems(access->session, u"Series,Movie"_qs, searchLimit, options);
        // The limit applies before this filter, so a server can contribute fewer than searchLimit
        // hits. An item without a parent id cannot be tied to a hidden library and is kept.
        for (const MediaItem &item : page.items) {
            const QString type = item.type.toLower();
            if (type != u"series" && type != u"movie")
                continue;
            const QString parent = item.parentId.value_or(QString()).trimmed();
            if (!parent.isEmpty() && server.hiddenLibraries.contains(parent))
                continue;
            hits->append({server, item});
        }
    } catch (...) {
        errors->append({server.id, desktopFailureText(std::current_exception(), language)});
    }
}

void DesktopSearchController::toggleAggregateSearch()
{
    // The first changed shows the new toggle state at once; the search that follows emits its own.
    m_aggregate = !m_aggregate;
    emit changed();
    if (!m_query.isEmpty())
        startGuarded(search(m_query));
}

void DesktopSearchController::setSortMode(SortMode mode)
{
    m_sortMode = mode;
    emit changed();
}

// ---- Work keys

QString DesktopSearchController::workKeyFor(const MediaItem &item)
{
    // Hits with equal keys become one group. A provider id wins, as in "movie|tmdb:42"; otherwise
    // "Dune: Part Two" from 2024 gives "movie|duneparttwo|2024|" with the season slot empty. The
    // type leads both forms, so a film and a series with the same id or title stay apart.
    const QString type = item.type.trimmed().toLower();
    const QString provider = providerKey(item.providerIds);
    if (!provider.isEmpty())
        return type + u'|' + provider;
    const auto year = yearOf(item);
    const auto season = seasonFromTitle(item.name);
    return type + u'|' + normalizeTitle(item.name) + u'|' + (year ? QString::number(*year) : QString()) + u'|'
           + (season ? QString::number(*season) : QString());
}

// The fixed order of names, not that of the map, decides which id is used: with both imdb and tmdb
// present, tmdb wins. Names match in any letter case and blank values are passed over.
QString DesktopSearchController::providerKey(const QMap<QString, QString> &providerIds)
{
    auto pickValue = [&](const QString &name) -> QString {
        for (auto it = providerIds.cbegin(); it != providerIds.cend(); ++it)
            if (it.key().toLower() == name && !it.value().trimmed().isEmpty())
                return it.value().trimmed();
        return {};
    };
    for (const QString name : {u"tmdb"_qs, u"imdb"_qs, u"douban"_qs}) {
        const QString value = pickValue(name);
        if (!value.isEmpty())
            return name + u':' + value;
    }
    return {};
}

// Drops spaces and both ASCII and full-width punctuation, so "Spider-Man: Home" and "spider man
// home" both become "spidermanhome".
QString DesktopSearchController::normalizeTitle(const QString &text)
{
    static const QString removed = u"\\-/_.:;(){}[]\"'`~!@#$%^&*+=|<>?,"_qs + QChar(0xFF0C) + QChar(0x3002)
                                   + QChar(0xFF01) + QChar(0xFF1F) + QChar(0x3010) + QChar(0x3011) + QChar(0xFF08)
                                   + QChar(0xFF09) + QChar(0x300A) + QChar(0x300B) + QChar(0x3001) + QChar(0x00B7);
    const QString lowered = text.trimmed().toLower();
    QString out;
    out.reserve(lowered.size());
    for (const QChar c : lowered)
        if (!c.isSpace() && !removed.contains(c))
            out += c;
    return out;
}

std::optional<int> DesktopSearchController::yearOf(const MediaItem &item)
{
    const QString text = item.premiereDate.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A date isoDateYear cannot read still counts if its first four characters form a number from
    // 1801 to 2199.
    if (const std::optional<int> year = isoDateYear(text))
        return year;
    if (text.size() < 4)
        return std::nullopt;
    bool ok = false;
    const int year = text.left(4).toInt(&ok);
    if (!ok || year < 1801 || year > 2199)
        return std::nullopt;
    return year;
}

std::optional<int> DesktopSearchController::seasonFromTitle(const QString &text)
{
    // Tried in order against lowered text, and the first match wins. The last pattern allows no
    // ASCII letter, digit or underscore on either side, so "show s2" gives 2 while "s123" and
    // "class2" give nothing.
    static const QRegularExpression patterns[] = {
        QRegularExpression(u"第\\s*([0-9]{1,2})\\s*季"_qs, QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(u"season\\s*([0-9]{1,2})"_qs, QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(u"(?<![A-Za-z0-9_])s([0-9]{1,2})(?![A-Za-z0-9_])"_qs),
    };
    const QString lowered = text.toLower();
    for (const QRegularExpression &re : patterns) {
        const QRegularExpressionMatch m = re.match(lowered);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return std::nullopt;
}

QList<DesktopSearchController::WorkGroup> DesktopSearchController::buildGroups(const QList<Hit> &hits)
{
    // Groups keep the order in which their first hit arrived, and that hit supplies title, type
    // and year.
    QList<WorkGroup> groups;
    QHash<QString, qsizetype> index;
    for (const Hit &hit : hits) {
        const QString key = workKeyFor(hit.item);
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, groups.size());
            groups.append({hit.item.name, hit.item.type.trimmed(), yearOf(hit.item), {hit}});
        } else {
            groups[*it].hits.append(hit);
        }
    }
    return groups;
}

// ---- Series metadata

void DesktopSearchController::resolveSeriesMeta(const ServerProfile &server, const QString &seriesId)
{
    // The key is marked before the fetch starts and never removed, so repeated calls during
    // redraws are cheap and a failed fetch does not start over with each changed signal.
    const QString key = metaKey(server.id, seriesId);
    if (m_metaStarted.contains(key))
        return;
    m_metaStarted.insert(key);
    startGuarded(fetchSeriesMeta(server, seriesId, key));
}

QCoro::Task<> DesktopSearchController::fetchSeriesMeta(ServerProfile server, QString seriesId, QString key)
{
    QPointer<DesktopSearchController> self(this);
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState, server);
    if (!access) {
        m_metaCache.insert(key, std::nullopt);
        emit changed();
        co_return;
    }
    std::exception_ptr failure;
    try {
        // One request answers two questions: the total record count is the number of episodes, and
        // the single item asked for, the newest by creation date, supplies the bitrate for the
        // whole series.
        FetchItemsOptions options;
        options.parentId = seriesId;
        options.excludeFolders = true;
        options.sortBy = u"DateCreated"_qs;
        options.sortOrder = u"Descending"_qs;
        const PagedResult<MediaItem> page =
            co_await access->adapter->fetchItems(access->session, u"Episode"_qs, 1, options);
        if (!self)
            co_return;
        SeriesMeta meta;
        meta.episodeCount = page.totalRecordCount;
        if (!page.items.isEmpty())
            meta.bitrateBps = bitrateOf(page.items.first());
        m_metaCache.insert(key, meta);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    emit changed();
    // A failed fetch is not retried; it is reported as any stray task failure is.
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<std::optional<DesktopSearchController::SeriesMeta>>
DesktopSearchController::cachedMeta(const QString &key) const
{
    const auto it = m_metaCache.constFind(key);
    if (it == m_metaCache.constEnd())
        return std::nullopt;
    return *it;
}

// ---- Metrics and orders

std::optional<double> DesktopSearchController::bitrateOf(const MediaItem &item)
{
    // Ten million ticks make a second: 4,500,000,000 bytes over 36,000,000,000 ticks is 3600 s,
    // hence 10,000,000 bits per second. Missing, zero or negative inputs give no bitrate, which
    // also avoids a division by zero.
    const qint64 size = item.size.value_or(0);
    const qint64 ticks = item.runTimeTicks.value_or(0);
    if (size <= 0 || ticks <= 0)
        return std::nullopt;
    const double seconds = double(ticks) / 10'000'000.0;
    if (seconds <= 0.000001)
        return std::nullopt;
    return double(size) * 8.0 / seconds;
}

double DesktopSearchController::bitrateBpsOfHit(const Hit &hit) const
{
    const QString type = hit.item.type.trimmed().toLower();
    if (type == u"movie")
        return bitrateOf(hit.item).value_or(0);
    if (type == u"series") {
        // QHash::value yields an empty optional for an unknown key, so not fetched, failed and no
        // access all count as 0 and sort last.
        const auto cached = m_metaCache.value(metaKey(hit.server.id, hit.item.id));
        return cached && cached->bitrateBps ? *cached->bitrateBps : 0;
    }
    return 0;
}

double DesktopSearchController::groupBitrateBps(const WorkGroup &group) const
{
    double best = 0;
    for (const Hit &hit : group.hits)
        best = std::max(best, bitrateBpsOfHit(hit));
    return best;
}

qint64 DesktopSearchController::episodeCountOfHit(const Hit &hit) const
{
    const auto cached = m_metaCache.value(metaKey(hit.server.id, hit.item.id));
    return cached ? cached->episodeCount : 0;
}

qint64 DesktopSearchController::groupEpisodeCount(const WorkGroup &group) const
{
    if (!isSeries(group.type))
        return 0;
    qint64 best = 0;
    for (const Hit &hit : group.hits)
        best = std::max(best, episodeCountOfHit(hit));
    return best;
}

QList<DesktopSearchController::WorkGroup> DesktopSearchController::sortedGroups(const QList<WorkGroup> &groups) const
{
    QList<WorkGroup> out = groups;
    // Series first; then the higher bitrate or the more episodes; then title and year.
    const bool byBitrate = m_sortMode == SortMode::bitrateDesc;
    // Keys sort ascending, so metrics are negated: 24 episodes become -24 and come before 12. The
    // metric not chosen is fixed at 0.0 and cannot affect the order. isSeries is inverted because
    // false sorts before true.
    sortByKey(out, [this, byBitrate](const WorkGroup &g) {
        return std::tuple(!isSeries(g.type), byBitrate ? -groupBitrateBps(g) : 0.0, byBitrate ? 0.0 : -double(groupEpisodeCount(g)),
                          g.title.toLower(), g.year.value_or(0));
    });
    return out;
}

QList<DesktopSearchController::Hit> DesktopSearchController::sortedHits(const WorkGroup &group)
{
    const bool series = isSeries(group.type);
    // The values of fetches started here arrive with a later changed, after which the caller has
    // to sort again.
    if (series)
        for (const Hit &hit : group.hits)
            resolveSeriesMeta(hit.server, hit.item.id);
    QList<Hit> out = group.hits;
    // The higher bitrate and the more episodes first, in the chosen order; then the server's name.
    const bool byBitrate = m_sortMode == SortMode::bitrateDesc;
    // Both metrics count here, the chosen one first. For movies the episode part is 0.0 on every
    // copy, so bitrate decides in either mode: 20 Mbps comes before 8 Mbps.
    sortByKey(out, [this, series, byBitrate](const Hit &h) {
        const double bitrate = -bitrateBpsOfHit(h);
        const double episodes = series ? -double(episodeCountOfHit(h)) : 0.0;
        return std::tuple(byBitrate ? bitrate : episodes, byBitrate ? episodes : bitrate, h.server.name);
    });
    return out;
}

} // namespace tavimo
