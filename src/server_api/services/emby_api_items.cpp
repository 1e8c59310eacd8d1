// Libraries, items, filters, counts and the image addresses.
#include "server_api/services/emby_api.h"

#include "core/errors.h"
#include "core/failure_message.h"
#include "core/sort_by_key.h"
#include "core/trim_text.h"
#include "server_api/services/emby_request_parts.h"
#include "server_api/services/items_reply_reader.h"
#include "server_api/services/json_fields.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tavimo {

using namespace emby_parts;
using L1 = QLatin1StringView;

namespace {

// Neighbouring literals are joined, so every line but the last must end with a comma, or two field
// names would merge into one. The list goes into the query unencoded.
constexpr QLatin1StringView defaultItemFields(
    "Overview,ParentId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,PrimaryImageTag,"
    "ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,PrimaryImageAspectRatio,"
    "RunTimeTicks,Size,Container,Genres,Tags,CommunityRating,PremiereDate,ProductionYear,Status,UserData");
// Compared with the default list this adds ProviderIds and People, and leaves out
// PrimaryImageAspectRatio, Tags and Status.
constexpr QLatin1StringView detailFields(
    "Overview,ParentId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,PrimaryImageTag,"
    "ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,UserData,ProviderIds,"
    "CommunityRating,PremiereDate,ProductionYear,Genres,People,RunTimeTicks,Size,Container");
constexpr QLatin1StringView similarFields(
    "Overview,ImageTags,PrimaryImageTag,ThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,ProviderIds,"
    "CommunityRating,Genres,ProductionYear");
// Starts with "&" because fetchNextUp appends it to a query that already has parameters.
constexpr QLatin1StringView nextUpTail(
    "&EnableUserData=true&EnableImages=true&ImageTypeLimit=1&EnableImageTypes=Primary,Thumb,Backdrop"
    "&Fields=Overview,ParentId,ProviderIds");
// Ends with "Limit=" so that the number must follow directly; the field list after it brings its
// own "&", giving "Limit=60&Fields=" and so on.
constexpr QLatin1StringView continueWatchingQuery(
    "/Items?Filters=IsResumable&IncludeItemTypes=Episode,Movie&Recursive=true&SortBy=DatePlayed"
    "&SortOrder=Descending&Limit=");
constexpr int continueWatchingLimit = 60;
constexpr QLatin1StringView continueWatchingFields(
    "&Fields=Overview,ParentId,SeriesId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,"
    "PrimaryImageTag,ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,UserData");

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// Name lists for filter choices: the item name-list rule, then sorted case-insensitively.
QStringList normalizeStringList(const QJsonValue &value)
{
    QStringList names = json::nameList(value);
    sortByKey(names, [](const QString &n) { return n.toLower(); });
    return names;
}

// Reads one list entry as a whole number: 1999, " 1999 " and {"Name": "1999"} all give 1999. Null,
// text that is not a number, and an object without a usable name give nothing, which lets the
// caller skip the entry.
std::optional<qint64> intFromListOrName(QJsonValue v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (v.isDouble())
        return json::truncatedWhole(v);
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        v = json::firstNonNull(o, {L1("Name"), L1("name")});
        if (v.isUndefined())
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = json::textForm(v).trimmed().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

// Whole values keep one decimal, so 7 becomes "7.0" and 7.25 stays "7.25"; the shortest format
// alone would print "7". From 1e15 upwards, and for values that are not finite, the shortest form
// is used.
QString decimalText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15)
        return QString::number(v, 'f', 1);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Failures do not reach the caller: another status than 200, a failed request and an unreadable
// answer all give an empty list. Clearing the list in the handler also drops records read before a
// bad one, so the result is never a part of the answer.
QCoro::Task<QList<DomainInfo>> EmbyApi::fetchDomains(QString baseUrl, QString token)
{
    QList<DomainInfo> out;
    try {
        const QUrl url = apiUri(baseUrl, u"System/Ext/ServerDomains", token);
        const HttpHeaders headers = jsonHeaders(token);
        const HttpResponse response = co_await get(url, headers);
        if (response.status != 200)
            co_return out;
        const QJsonObject json = expectObject(decodeJson(response));
        for (const QJsonObject &o : json::objectList(json, L1("data"), L1("domains answer")))
            out.append(DomainInfo::fromJson(o));
    } catch (const std::exception &) {
        // Routes are optional: a server without them has none.
        out.clear();
    }
    co_return out;
}

// Unlike fetchDomains, this passes failures on: a status other than 200 becomes an ApiError that
// carries it, and a body that is not JSON a FormatError.
QCoro::Task<QList<LibraryInfo>> EmbyApi::fetchLibraries(QString baseUrl, QString token, QString userId)
{
    const QUrl url = apiUri(baseUrl, QString(u"Users/" + segment(userId) + u"/Views"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"拉取媒体库失败（", response.status, u"）"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    QList<LibraryInfo> out;
    for (const QJsonObject &o : json::objectList(json, L1("Items"), L1("libraries answer")))
        out.append(LibraryInfo::fromJson(o));
    co_return out;
}

// Builds the text after the "?" of an items request. ParentId, names, people, statuses and the
// search term are encoded here, but Fields, IncludeItemTypes, SortBy and SortOrder go in as given,
// so callers must pass them ready for a query. Unset filters add no parameter at all.
QString EmbyApi::itemsQueryString(const EmbyItemsQuery &q)
{
    QStringList params;
    if (!q.parentId.isEmpty())
        params.append(u"ParentId=" + component(q.parentId));
    params.append(u"Fields=" + (isBlank(q.fields) ? QString(defaultItemFields) : trimText(q.fields)));
    params.append(u"StartIndex=" + QString::number(q.startIndex));
    params.append(u"Limit=" + QString::number(q.limit));
    params.append(u"Recursive=" + boolText(q.recursive));
    if (q.excludeFolders)
        params.append(QStringLiteral("Filters=IsNotFolder"));
    params.append(u"IncludeItemTypes=" + q.includeItemTypes);

    // Genres are joined with "|", so a name may itself contain a comma: " Drama ", "" and "Crime"
    // give "Drama|Crime" before encoding. Duplicates are kept, unlike for people and statuses.
    QStringList genres;
    for (const QString &g : q.genres)
        if (const QString t = trimText(g); !t.isEmpty())
            genres.append(t);
    if (!genres.isEmpty())
        params.append(u"Genres=" + component(genres.join(u'|')));

    // Drops zero, negative and repeated years, then sorts: 2020, 0, 2019, 2020 becomes
    // "2019,2020".
    QList<int> years;
    for (int y : q.years)
        if (y > 0 && !years.contains(y))
            years.append(y);
    std::sort(years.begin(), years.end());
    if (!years.isEmpty()) {
        QStringList texts;
        for (int y : years)
            texts.append(QString::number(y));
        params.append(u"Years=" + texts.join(u','));
    }

    // Ids keep the order in which they were given; only blanks and repeats go.
    QStringList people;
    for (const QString &p : q.personIds)
        if (const QString t = trimText(p); !t.isEmpty() && !people.contains(t))
            people.append(t);
    if (!people.isEmpty())
        params.append(u"PersonIds=" + component(people.join(u',')));

    // The sort order is sent only together with a sort key, so its default "Descending" has no
    // effect by itself.
    if (!q.sortBy.isEmpty()) {
        params.append(u"SortBy=" + q.sortBy);
        params.append(u"SortOrder=" + q.sortOrder);
    }
    if (!q.searchTerm.isEmpty())
        params.append(u"SearchTerm=" + component(q.searchTerm));
    // The optionals are tested for presence, not for their value: a rating of 0 is sent as "0.0",
    // and IsPlayed=false differs from not filtering.
    if (q.minCommunityRating)
        params.append(u"MinCommunityRating=" + decimalText(*q.minCommunityRating));
    if (q.isPlayed)
        params.append(u"IsPlayed=" + boolText(*q.isPlayed));
    if (q.isFavorite)
        params.append(u"IsFavorite=" + boolText(*q.isFavorite));

    QStringList statuses;
    for (const QString &s : q.seriesStatus)
        if (const QString t = trimText(s); !t.isEmpty() && !statuses.contains(t))
            statuses.append(t);
    // Repeats were compared with exact case, so "Ended" and "ended" both stay and end up side by
    // side after this sort.
    sortByKey(statuses, [](const QString &s) { return s.toLower(); });
    if (!statuses.isEmpty())
        params.append(u"SeriesStatus=" + component(statuses.join(u',')));
    return params.join(u'&');
}

// Common tail of fetchItems and fetchNextUp: fetches, checks the status and reads the page. The
// failure and close texts stand on either side of the status in the error message. The parameters
// are values because a coroutine's references could outlive what they point to while it waits for
// the network.
QCoro::Task<PagedResult<MediaItem>> EmbyApi::readItemsAnswer(QUrl url, HttpHeaders headers, QString failure,
                                                             QString close)
{
    const HttpResponse response = co_await get(std::move(url), std::move(headers));
    if (response.status != 200)
        throw ApiError(statusFailure(failure, response.status, close), response.status);
    co_return itemsPageFromReply(response);
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchItems(QString baseUrl, QString token, QString userId,
                                                        EmbyItemsQuery query)
{
    // The query becomes part of the path here, so withApiKey later finds it and appends the key
    // with "&" where the server type needs one.
    const QString path = u"Users/" + segment(userId) + u"/Items?" + itemsQueryString(query);
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QString failure = QStringLiteral("拉取媒体列表失败（");
    const QString close = QStringLiteral("）");
    auto task = readItemsAnswer(url, headers, failure, close);
    co_return co_await std::move(task);
}

QCoro::Task<MediaItem> EmbyApi::fetchItemDetail(QString baseUrl, QString token, QString userId, QString itemId)
{
    const QString path = u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"?Fields=" + detailFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取详情失败(", response.status, u")"), response.status);
    // This answer is the item object itself, not a list under "Items", so it skips the page
    // readers.
    co_return MediaItem::fromJson(expectObject(decodeJson(response)));
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchSimilar(QString baseUrl, QString token, QString userId,
                                                          QString itemId, int limit)
{
    const QString path = u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"/Similar?Limit="
        + QString::number(limit) + u"&Fields=" + similarFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    // A 404 counts as having no similar items and gives an empty page; other statuses except 200
    // throw.
    if (response.status == 404)
        co_return PagedResult<MediaItem>{};
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取相似条目失败(", response.status, u")"), response.status);
    co_return readItems(expectObject(decodeJson(response)));
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchNextUp(QString baseUrl, QString token, QString userId, int limit,
                                                         std::optional<QString> seriesId)
{
    QString path = u"Shows/NextUp?UserId=" + component(userId) + u"&Limit=" + QString::number(limit);
    // A blank series id is treated like a missing one, so the request then covers all series
    // instead of sending an empty filter.
    if (seriesId && !isBlank(*seriesId))
        path += u"&SeriesId=" + component(*seriesId);
    path += nextUpTail;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QString failure = QStringLiteral("FetchNextUp failed (");
    const QString close = QStringLiteral(")");
    auto task = readItemsAnswer(url, headers, failure, close);
    co_return co_await std::move(task);
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchContinueWatching(QString baseUrl, QString token, QString userId)
{
    const QString path = u"Users/" + segment(userId) + continueWatchingQuery + QString::number(continueWatchingLimit)
        + continueWatchingFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取继续观看失败（", response.status, u"）"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    PagedResult<MediaItem> page = readItems(json);
    // Keeps only items with a saved position, but falls back to the full list if none has one.
    // Positions 0, 500, 0 leave the second item; 0, 0, 0 leave all three.
    QList<MediaItem> started;
    for (const MediaItem &item : std::as_const(page.items))
        if (item.playbackPositionTicks > 0)
            started.append(item);
    // A server that reports no positions still lists what the user is watching.
    if (!started.isEmpty())
        page.items = started;
    // Set again because readItems counted before the filter: with five items, two of them started
    // and no total from the server, the count must be 2. A total sent by the server is kept even
    // if the filter shortened the list.
    page.totalRecordCount =
        json::optWhole(json, L1("TotalRecordCount"), L1("items answer")).value_or(page.items.size());
    co_return page;
}

// Brolt servers are asked through the Shows route. The others get an ordinary items query for
// children of the series, read by fetchItems with its error text.
QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchSeasons(QString baseUrl, QString token, QString userId,
                                                          QString seriesId)
{
    if (m_serverType != MediaServerType::Brolt) {
        EmbyItemsQuery query;
        query.includeItemTypes = QStringLiteral("Season");
        // One request only, so seasons past the first hundred are not fetched.
        query.limit = 100;
        query.parentId = seriesId;
        // A season is itself a folder on these servers, so the IsNotFolder filter, on by default,
        // would remove every result.
        query.excludeFolders = false;
        query.sortBy = QStringLiteral("SortName");
        query.sortOrder = QStringLiteral("Ascending");
        co_return co_await fetchItems(baseUrl, token, userId, query);
    }
    const QUrl url = apiUri(baseUrl, QString(u"Shows/" + segment(seriesId) + u"/Seasons"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"Failed to fetch seasons (", response.status, u")"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    // The lower-case key is tried only when "Items" is absent. If "Items" is null or no array,
    // toArray gives an empty list and the page is empty.
    QJsonValue list = json.value(L1("Items"));
    if (list.isUndefined())
        list = json.value(L1("items"));
    PagedResult<MediaItem> page;
    // Entries that are not objects are skipped, and the fallback total below counts only the items
    // that were kept.
    for (const QJsonValue &v : list.toArray())
        if (v.isObject())
            page.items.append(MediaItem::fromJson(v.toObject()));
    page.totalRecordCount = json::optWhole(json, L1("TotalRecordCount"), L1("seasons answer")).value_or(page.items.size());
    co_return page;
}

// Asks for the direct children of the season, as recursive stays false. The folder filter can stay
// on, since episodes are not folders. At most 200 are fetched, while the page's total may report
// more.
QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchEpisodes(QString baseUrl, QString token, QString userId,
                                                           QString seasonId)
{
    EmbyItemsQuery query;
    query.includeItemTypes = QStringLiteral("Episode");
    query.limit = 200;
    query.parentId = seasonId;
    query.sortBy = QStringLiteral("IndexNumber");
    query.sortOrder = QStringLiteral("Ascending");
    co_return co_await fetchItems(baseUrl, token, userId, query);
}

// Tries two routes in turn, the user id once in the query and once in the path, and returns the
// first readable answer. It throws only after both have failed.
QCoro::Task<ItemCounts> EmbyApi::fetchItemCounts(QString baseUrl, QString token, QString userId)
{
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QStringList paths{u"Items/Counts?UserId=" + component(userId), u"Users/" + segment(userId) + u"/Items/Counts"};
    // Remembers the latest status received, not the latest attempt: a 404 followed by a failed
    // connection is still reported as 404. If neither route answered at all, the error carries 0.
    std::optional<int> lastStatus;
    for (const QString &path : paths) {
        const QUrl url = apiUri(baseUrl, path, token);
        try {
            const HttpResponse response = co_await get(url, headers);
            lastStatus = response.status;
            if (response.status != 200)
                continue;
            // Decoding stays inside the try block, so a 200 with an unreadable body also moves on
            // to the other route.
            co_return ItemCounts::fromJson(expectObject(decodeJson(response)));
        } catch (const std::exception &) {
            // The other path may answer.
        }
    }
    QString message = QStringLiteral("获取媒体统计失败");
    if (lastStatus)
        message += u"（" + QString::number(*lastStatus) + u"）";
    throw ApiError(message, lastStatus.value_or(0));
}

PagedResult<MediaItem> EmbyApi::itemsPageFromJson(const QJsonObject &json)
{
    return readItems(json);
}

// Example: ["2019", 2021, {"Name": "2019"}, 0, "x"] becomes 2021, 2019. A value that is not an
// array gives an empty list.
QList<int> EmbyApi::normalizeIntList(const QJsonValue &value)
{
    QList<int> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &e : value.toArray()) {
        const std::optional<qint64> n = intFromListOrName(e);
        // The order of the tests matters: the range is checked before the number is cast to int,
        // so a larger value cannot wrap round and match a stored year.
        if (!n || *n < 1 || *n > std::numeric_limits<int>::max() || out.contains(int(*n)))
            continue;
        out.append(int(*n));
    }
    std::sort(out.begin(), out.end(), std::greater<int>());
    return out;
}

// Collects genres and years from up to four routes. Each list is taken from the first answer that
// has a non-empty one, so the two may come from different routes, and the loop stops as soon as
// both are filled. If one stays empty, all four routes are asked.
QCoro::Task<LibraryFilterOptions> EmbyApi::fetchAvailableFilters(QString baseUrl, QString token, QString userId,
                                                                 QString includeItemTypes, QString parentId)
{
    parentId = trimText(parentId);
    includeItemTypes = trimText(includeItemTypes);
    QStringList common;
    if (!parentId.isEmpty())
        common.append(u"ParentId=" + component(parentId));
    if (!includeItemTypes.isEmpty())
        common.append(u"IncludeItemTypes=" + component(includeItemTypes));
    common.append(QStringLiteral("Recursive=true"));
    // Routes with the user id in their path use this query; the others use the longer one, which
    // adds UserId.
    const QString userless = common.join(u'&');
    const QString all = u"UserId=" + component(userId) + u'&' + userless;
    const QString userPath = u"Users/" + segment(userId);
    // The order is relied on below: the first two are filter routes, and from index 2 on they are
    // genre routes.
    const QStringList paths{u"Items/Filters?" + all, userPath + u"/Items/Filters?" + userless, u"Genres?" + all,
                            userPath + u"/Genres?" + userless};

    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    LibraryFilterOptions options;
    std::optional<int> lastStatus;
    std::optional<QString> lastError;
    bool answered = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QUrl url = apiUri(baseUrl, paths[i], token);
        try {
            const HttpResponse response = co_await get(url, headers);
            lastStatus = response.status;
            if (response.status != 200)
                continue;
            // Set before decoding, so a 200 with an unreadable body still counts as an answer and
            // can lead to empty options instead of an exception.
            answered = true;
            const QJsonObject json = expectObject(decodeJson(response));
            const bool genrePath = i >= 2;
            // A genre route may return the genres themselves as its "Items" list. For a filter
            // route that key is not accepted as a source of genres.
            const QJsonValue genreValue = genrePath
                ? json::firstNonNull(json, {L1("Genres"), L1("genres"), L1("GenreItems"), L1("genreItems"), L1("Items"), L1("items")})
                : json::firstNonNull(json, {L1("Genres"), L1("genres"), L1("GenreItems"), L1("genreItems")});
            const QJsonValue yearValue =
                json::firstNonNull(json, {L1("Years"), L1("years"), L1("ProductionYears"), L1("productionYears")});
            // Filled lists are left alone: if the first route gave genres but no years, later
            // answers can add only the years.
            if (options.genres.isEmpty())
                options.genres = normalizeStringList(genreValue);
            if (options.years.isEmpty())
                options.years = normalizeIntList(yearValue);
            if (!options.genres.isEmpty() && !options.years.isEmpty())
                co_return options;
        } catch (const std::exception &) {
            lastError = failureText();
        }
    }
    // A partial or empty result is still returned once some route answered with 200; the error
    // below is for the case that none did.
    if (answered)
        co_return options;
    // Status and error text can stem from different routes: three 404 answers and then a failed
    // connection give "(404)" followed by the connection's error.
    QString message = QStringLiteral("Failed to fetch filters");
    if (lastStatus)
        message += u" (" + QString::number(*lastStatus) + u')';
    if (lastError)
        message += u": " + *lastError;
    throw ApiError(message, lastStatus.value_or(0));
}

// The key is added for every server type, unlike in withApiKey, because whoever loads the image
// gets only this text and no token header. Being static, it needs the prefix from the caller.
QString EmbyApi::imageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token, QStringView itemId,
                          QStringView imageType, int maxWidth)
{
    const QString path = u"Items/" + segment(itemId) + u"/Images/" + segment(imageType) + u"?quality=90&maxWidth="
        + QString::number(maxWidth) + u"&api_key=" + component(token);
    return apiUrlWithPrefix(baseUrl, apiPrefix, path);
}

// A person is addressed like an item, with the image type fixed to Primary; otherwise the address
// has the same form as that of imageUrl.
QString EmbyApi::personImageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token, QStringView personId,
                                int maxWidth)
{
    const QString path = u"Items/" + segment(personId) + u"/Images/Primary?quality=90&maxWidth="
        + QString::number(maxWidth) + u"&api_key=" + component(token);
    return apiUrlWithPrefix(baseUrl, apiPrefix, path);
}

} // namespace tavimo
