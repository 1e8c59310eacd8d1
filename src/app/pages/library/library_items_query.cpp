/*
 * Turns the sort and filters of a library page into a server request and into a test run on the
 * received items, and builds the texts and option lists shown for them. libraryServerQuery sends
 * what the server can apply, and matchesAllFilters tests the whole set again, so an upper rating
 * bound, an open-ended year range and the custom prefixes take effect there. Small row tables tie
 * enum values to their ids and labels, which lets lookups in both directions read the same rows.
 * Nothing here keeps state between calls.
 */
#include "app/pages/library/library_items_query.h"

#include "core/ordered_json_object.h"
#include "core/sort_by_key.h"
#include "prefs/enum_table.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tavimo {

using detail::EnumRow;

namespace {

// The sort fields' server keys (their stored ids) and labels.
constexpr EnumRow<LibraryItemsSortBy> sortByRows[] = {
    {LibraryItemsSortBy::communityRating, u"communityRating", u"CommunityRating", u"评分"},
    {LibraryItemsSortBy::dateLastContentAdded, u"dateLastContentAdded", u"DateLastContentAdded", u"最近更新"},
    {LibraryItemsSortBy::dateCreated, u"dateCreated", u"DateCreated", u"加入日期"},
    {LibraryItemsSortBy::productionYear, u"productionYear", u"ProductionYear", u"发行年份"},
    {LibraryItemsSortBy::premiereDate, u"premiereDate", u"PremiereDate", u"发行日期"},
    {LibraryItemsSortBy::officialRating, u"officialRating", u"OfficialRating", u"家长分级"},
    {LibraryItemsSortBy::runtime, u"runtime", u"Runtime", u"时间长度"},
};

// The filters' stored ids and labels; an unknown id reads as the first row.
constexpr EnumRow<SeriesStatusFilter> seriesStatusRows[] = {
    {SeriesStatusFilter::all, u"all", u"all", u"全部"},
    {SeriesStatusFilter::continuing, u"continuing", u"continuing", u"连载"},
    {SeriesStatusFilter::ended, u"ended", u"ended", u"完结"},
};
constexpr EnumRow<PlayedFilter> playedRows[] = {
    {PlayedFilter::all, u"all", u"all", u"全部"},
    {PlayedFilter::unplayed, u"unplayed", u"unplayed", u"未看"},
    {PlayedFilter::played, u"played", u"played", u"已看"},
};
constexpr EnumRow<FavoriteFilter> favoriteRows[] = {
    {FavoriteFilter::all, u"all", u"all", u"全部"},
    {FavoriteFilter::notFavorite, u"notFavorite", u"notFavorite", u"未喜欢"},
    {FavoriteFilter::favorite, u"favorite", u"favorite", u"喜欢"},
};

// The fallback makes row order matter: each filter table must keep its `all` row on top, or an
// unknown stored id would switch a filter on.
template<typename E, std::size_t N>
E filterFromId(const EnumRow<E> (&rows)[N], QStringView id)
{
    return detail::findById(rows, id).value_or(rows[0].value);
}

void sortLowered(QStringList &texts)
{
    sortByKey(texts, [](const QString &t) { return t.toLower(); });
}

// Adds the trimmed genre unless it is blank or already there in any case.
void addGenreOnce(QStringList &out, QSet<QString> &seen, const QString &genre)
{
    const QString t = genre.trimmed();
    if (t.isEmpty() || seen.contains(t.toLower()))
        return;
    seen.insert(t.toLower());
    // The set holds lower-case forms while the list keeps the first spelling, so "Drama" followed
    // by " drama" leaves just "Drama".
    out.append(t);
}

// Date-and-time texts as servers write them: a date alone, or with a time and zone.
std::optional<int> yearOfDateText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        // Last resort for a time part Qt cannot parse: the first ten characters must be a date,
        // and what follows must be nothing, a T or a space. "2020-03-01Txyz" still gives 2020,
        // while "2020-03-019" is refused. The size test comes first because at(10) needs an
        // eleventh character.
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        if (date.isValid() && (text.size() == 10 || text.at(10) == u'T' || text.at(10) == u' '))
            parsed = QDateTime(date, QTime(0, 0));
    }
    if (!parsed.isValid())
        return std::nullopt;
    // The date is read in the zone the text was parsed with, so "2020-01-01T00:30:00Z" is 2020
    // whatever the local time zone.
    return parsed.date().year();
}

QJsonValue optionalNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Unset, false and true must stay three different values in the key: null means no filter, while
// false asks for the unplayed or not favorite items.
QJsonValue optionalBool(const std::optional<bool> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue textsOrNull(const QStringList &list)
{
    return list.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QJsonArray::fromStringList(list));
}

} // namespace

// parseSortBy searches this list, so a new sort field has to be added here as well as to
// sortByRows before its stored id can be read back.
QList<LibraryItemsSortBy> libraryItemsSortFields()
{
    using S = LibraryItemsSortBy;
    return {S::communityRating, S::dateLastContentAdded, S::dateCreated, S::productionYear,
            S::premiereDate,    S::officialRating,       S::runtime};
}

QString serverKey(LibraryItemsSortBy sortBy) { return detail::rowOf(sortByRows, sortBy).id.toString(); }

QString label(LibraryItemsSortBy sortBy) { return detail::rowOf(sortByRows, sortBy).label.toString(); }

QString serverKey(LibraryItemsSortOrder order)
{
    return order == LibraryItemsSortOrder::ascending ? u"Ascending"_qs : u"Descending"_qs;
}

QString label(LibraryItemsSortOrder order)
{
    return order == LibraryItemsSortOrder::ascending ? u"升序"_qs : u"降序"_qs;
}

QString label(SeriesStatusFilter value) { return detail::rowOf(seriesStatusRows, value).label.toString(); }
QString label(PlayedFilter value) { return detail::rowOf(playedRows, value).label.toString(); }
QString label(FavoriteFilter value) { return detail::rowOf(favoriteRows, value).label.toString(); }
QString toId(SeriesStatusFilter value) { return detail::rowOf(seriesStatusRows, value).id.toString(); }
QString toId(PlayedFilter value) { return detail::rowOf(playedRows, value).id.toString(); }
QString toId(FavoriteFilter value) { return detail::rowOf(favoriteRows, value).id.toString(); }
SeriesStatusFilter seriesStatusFromId(QStringView id) { return filterFromId(seriesStatusRows, id); }
PlayedFilter playedFromId(QStringView id) { return filterFromId(playedRows, id); }
FavoriteFilter favoriteFromId(QStringView id) { return filterFromId(favoriteRows, id); }

// The comparison is case-sensitive: " Runtime " gives the runtime field, "runtime" gives none.
std::optional<LibraryItemsSortBy> parseSortBy(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (LibraryItemsSortBy s : libraryItemsSortFields())
        if (serverKey(s) == t)
            return s;
    return std::nullopt;
}

// Both sides are lowered before comparing, so "ASCENDING" is accepted; missing, blank or unknown
// text gives none and leaves the default to the caller.
std::optional<LibraryItemsSortOrder> parseSortOrder(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed().toLower();
    if (t.isEmpty())
        return std::nullopt;
    for (LibraryItemsSortOrder o : {LibraryItemsSortOrder::ascending, LibraryItemsSortOrder::descending})
        if (serverKey(o).toLower() == t)
            return o;
    return std::nullopt;
}

// Every field of the struct goes into the text, in one fixed order. A field added to the struct
// but not here would make two different queries compare equal. Lists are written in the order they
// have, so the caller sorts the genres beforehand.
QString LibraryItemsServerQuery::key() const
{
    QJsonArray yearArray;
    for (int y : years)
        yearArray.append(y);
    OrderedJsonObject o;
    o.insert(u"types"_qs, itemTypes);
    o.insert(u"genres"_qs, textsOrNull(genres));
    o.insert(u"years"_qs, years.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(yearArray));
    o.insert(u"minRating"_qs, optionalNumber(minRating));
    o.insert(u"isPlayed"_qs, optionalBool(isPlayed));
    o.insert(u"isFavorite"_qs, optionalBool(isFavorite));
    o.insert(u"seriesStatus"_qs, textsOrNull(seriesStatus));
    o.insert(u"sortBy"_qs, sortBy);
    o.insert(u"sortOrder"_qs, sortOrder);
    return o.toCompactJson();
}

// A status filter narrows the request to series, in step with matchesSeriesStatus, which rejects
// every other type once a status is chosen.
QString libraryItemTypes(SeriesStatusFilter status)
{
    return status == SeriesStatusFilter::all ? u"Series,Movie"_qs : u"Series"_qs;
}

// The query may let through more than the filters allow but should not be narrower, because
// matchesAllFilters can drop received items but cannot bring back ones the server left out.
LibraryItemsServerQuery libraryServerQuery(const LibraryItemsFilters &f)
{
    LibraryItemsServerQuery q;
    q.itemTypes = libraryItemTypes(f.seriesStatus);
    q.genres = f.selectedGenres;
    // Sorting makes the key independent of selection order: choosing Drama then Action gives the
    // same query as Action then Drama.
    sortLowered(q.genres);
    // A single selected year wins over a range, the same precedence as in matchesYear.
    if (f.selectedYear) {
        q.years = {*f.selectedYear};
    } else if (f.yearFrom && f.yearTo) {
        const int lo = std::min(*f.yearFrom, *f.yearTo);
        const int hi = std::max(*f.yearFrom, *f.yearTo);
        // The range is sent as a list of single years, so its length is capped. 1900 to 2000
        // differs by 100 and sends 101 years; 1899 to 2000 sends none and leaves the range to
        // matchesYear, as does a range with one open end.
        if (hi - lo <= 100)
            for (int y = lo; y <= hi; ++y)
                q.years.append(y);
    }
    // The bounds may be entered in either order, so the lower one is sent: a minimum of 8 with a
    // maximum of 6 sends 6. A maximum alone sends nothing.
    if (f.minRating)
        q.minRating = (f.maxRating && *f.maxRating < *f.minRating) ? *f.maxRating : *f.minRating;
    if (f.played != PlayedFilter::all)
        q.isPlayed = f.played == PlayedFilter::played;
    if (f.favorite != FavoriteFilter::all)
        q.isFavorite = f.favorite == FavoriteFilter::favorite;
    if (f.seriesStatus == SeriesStatusFilter::continuing)
        q.seriesStatus = {u"Continuing"_qs};
    else if (f.seriesStatus == SeriesStatusFilter::ended)
        q.seriesStatus = {u"Ended"_qs};
    q.sortBy = serverKey(f.sortBy);
    q.sortOrder = serverKey(f.sortOrder);
    return q;
}

namespace {

// Bounds are inclusive and may be swapped, so 8 and 6 accept a rating of 7. With either bound set,
// an item without a rating is rejected.
bool matchesRating(const MediaItem &item, const LibraryItemsFilters &f)
{
    if (!f.minRating && !f.maxRating)
        return true;
    if (!item.communityRating)
        return false;
    const double r = *item.communityRating;
    if (f.minRating && f.maxRating)
        return r >= std::min(*f.minRating, *f.maxRating) && r <= std::max(*f.minRating, *f.maxRating);
    if (f.minRating)
        return r >= *f.minRating;
    // The maximum is surely set here, since the cases of no bound, both bounds and a minimum alone
    // have returned above.
    return r <= *f.maxRating;
}

// An item whose year cannot be determined passes only while no year filter is set.
bool matchesYear(const MediaItem &item, const LibraryItemsFilters &f)
{
    if (!f.selectedYear && !f.yearFrom && !f.yearTo)
        return true;
    const std::optional<int> year = itemYear(item);
    if (!year)
        return false;
    if (f.selectedYear)
        return *year == *f.selectedYear;
    if (f.yearFrom && f.yearTo)
        return *year >= std::min(*f.yearFrom, *f.yearTo) && *year <= std::max(*f.yearFrom, *f.yearTo);
    if (f.yearFrom)
        return *year >= *f.yearFrom;
    return *year <= *f.yearTo;
}

// One shared genre is enough; the item need not carry all the selected ones.
bool matchesGenres(const MediaItem &item, const LibraryItemsFilters &f)
{
    if (f.selectedGenres.isEmpty())
        return true;
    return std::any_of(item.genres.begin(), item.genres.end(),
                       [&](const QString &g) { return f.selectedGenres.contains(g); });
}

bool matchesSeriesStatus(const MediaItem &item, const LibraryItemsFilters &f)
{
    if (f.seriesStatus == SeriesStatusFilter::all)
        return true;
    if (item.type != u"Series")
        return false;
    const QString status = item.status.value_or(QString()).trimmed().toLower();
    if (status.isEmpty())
        return false;
    // The test is for part of the word, so a status such as "Continuing" matches through
    // "continu".
    return status.contains(f.seriesStatus == SeriesStatusFilter::continuing ? u"continu"_qs : u"ended"_qs);
}

// Every selection with a non-blank value has to be found, while one entry among the genres or tags
// is enough for each. A selection of "region" with "Japan" is met by "region:Japan" and also by
// "region : Japan", since both halves are trimmed. Blank prefixes or values do not restrict
// anything.
bool matchesCustomPrefixes(const MediaItem &item, const LibraryItemsFilters &f)
{
    for (auto it = f.customPrefixSelections.begin(); it != f.customPrefixSelections.end(); ++it) {
        const QString prefix = it.key().trimmed();
        const QString value = it.value().value_or(QString()).trimmed();
        if (prefix.isEmpty() || value.isEmpty())
            continue;
        bool found = false;
        for (const QStringList *list : {&item.genres, &item.tags}) {
            for (const QString &entry : *list) {
                const auto parsed = parseCustomPrefix(entry);
                if (parsed && parsed->first == prefix && parsed->second == value) {
                    found = true;
                    break;
                }
            }
            // The inner break leaves just the entry loop, so this one skips the tags once a genre
            // has matched.
            if (found)
                break;
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// All tests must pass. They run on the client even for filters already in the request, because the
// request can be broader than the filters.
bool matchesAllFilters(const MediaItem &item, const LibraryItemsFilters &f, bool customPrefixes)
{
    if (!matchesRating(item, f) || !matchesYear(item, f) || !matchesGenres(item, f)
        || !matchesSeriesStatus(item, f))
        return false;
    if (f.played == PlayedFilter::played && !item.played)
        return false;
    if (f.played == PlayedFilter::unplayed && item.played)
        return false;
    if (f.favorite == FavoriteFilter::favorite && !item.isFavorite)
        return false;
    if (f.favorite == FavoriteFilter::notFavorite && item.isFavorite)
        return false;
    return !customPrefixes || matchesCustomPrefixes(item, f);
}

// Counts filters rather than values: two rating bounds are one, and so are a year or range and any
// number of genres, but each filled custom prefix counts separately. A rating range, three genres
// and two prefixes give 1 + 1 + 2 = 4. Sorting is not counted.
int activeFilterCount(const LibraryItemsFilters &f, bool customPrefixes)
{
    int count = 0;
    count += (f.minRating || f.maxRating) ? 1 : 0;
    count += (f.selectedYear || f.yearFrom || f.yearTo) ? 1 : 0;
    count += f.played != PlayedFilter::all ? 1 : 0;
    count += f.seriesStatus != SeriesStatusFilter::all ? 1 : 0;
    count += f.selectedGenres.isEmpty() ? 0 : 1;
    count += f.favorite != FavoriteFilter::all ? 1 : 0;
    if (customPrefixes)
        for (const auto &value : f.customPrefixSelections)
            if (!value.value_or(QString()).trimmed().isEmpty())
                ++count;
    return count;
}

std::optional<std::pair<QString, QString>> parseCustomPrefix(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype sep = -1;
    for (QChar colon : {QChar(u':'), QChar(u'：')}) {
        const qsizetype at = text.indexOf(colon);
        // The smaller position of the two colon kinds wins, so "a：b:c" splits into "a" and "b:c".
        // Position 0 is refused because it would leave no prefix.
        if (at > 0 && (sep < 0 || at < sep))
            sep = at;
    }
    // A colon in last place leaves no value, so "a:" is not a custom prefix.
    if (sep < 0 || sep >= text.size() - 1)
        return std::nullopt;
    const QString prefix = text.left(sep).trimmed();
    const QString value = text.mid(sep + 1).trimmed();
    if (prefix.isEmpty() || value.isEmpty())
        return std::nullopt;
    return std::pair{prefix, value};
}

std::optional<double> parseRating(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(v))
        return std::nullopt;
    return std::clamp(v, 0.0, 10.0);
}

std::optional<int> parseYear(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Parsing in 64 bits and clamping before the cast keeps a large number from overflowing int:
    // 99999999999 becomes 3000. A short entry such as 20 becomes 1800.
    return int(std::clamp<qlonglong>(v, 1800, 3000));
}

QString ratingFieldText(std::optional<double> value)
{
    if (!value)
        return {};
    QString text = QString::number(*value, 'g', 15);
    // 'g' drops a zero fraction, so 7 comes out as "7" and gets ".0" added. The test for 'e' keeps
    // the suffix off exponent forms such as "1e-05".
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_qs;
    return text;
}

std::optional<int> itemYear(const MediaItem &item)
{
    // A production year of zero or less counts as missing and falls through to the premiere date.
    if (item.productionYear && *item.productionYear > 0)
        return int(*item.productionYear);
    if (item.premiereDate)
        return yearOfDateText(*item.premiereDate);
    return std::nullopt;
}

QString itemYearText(const MediaItem &item)
{
    if (item.productionYear && *item.productionYear > 0)
        return QString::number(*item.productionYear);
    const QString premiere = item.premiereDate.value_or(QString()).trimmed();
    if (const auto year = yearOfDateText(premiere))
        return QString::number(*year);
    // Text that holds no readable date still yields its start: "2019 spring" shows as "2019".
    // Three characters or fewer show nothing.
    return premiere.size() > 3 ? premiere.left(4) : QString();
}

QString itemBadgeText(const MediaItem &item)
{
    if (item.type == u"Movie")
        return u"电影"_qs;
    if (item.type == u"Series")
        return u"剧集"_qs;
    return {};
}

QStringList uniqueSortedGenres(const QStringList &genres)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &g : genres)
        addGenreOnce(out, seen, g);
    sortLowered(out);
    return out;
}

QStringList genreOptions(const QList<MediaItem> &items, const std::optional<QStringList> &available,
                         const QStringList &selected, bool customPrefixes)
{
    QStringList source;
    // An empty available list is treated like a missing one, so the options then come from the
    // loaded items.
    if (available && !available->isEmpty()) {
        source = *available;
    } else {
        for (const MediaItem &item : items)
            source.append(item.genres);
    }
    QStringList out;
    QSet<QString> seen;
    // While custom prefixes are enabled, "prefix:value" genres are left out of the plain list,
    // since those are matched through the prefix selections instead.
    for (const QString &g : source)
        if (!customPrefixes || !parseCustomPrefix(g.trimmed()))
            addGenreOnce(out, seen, g);
    // Selected genres skip the prefix test and are added even when the source lacks them, so a
    // chosen genre stays in the list and can be unselected.
    for (const QString &g : selected)
        addGenreOnce(out, seen, g);
    sortLowered(out);
    return out;
}

QList<int> yearOptions(const QList<MediaItem> &items, const std::optional<QList<int>> &available,
                       std::optional<int> selectedYear)
{
    QList<int> source;
    if (available && !available->isEmpty()) {
        source = *available;
    } else {
        for (const MediaItem &item : items)
            if (const auto y = itemYear(item))
                source.append(*y);
    }
    QList<int> out;
    // Drops years below 1 and repeats, keeping the first of each before the final sort.
    for (int y : source)
        if (y >= 1 && !out.contains(y))
            out.append(y);
    // The chosen year stays on offer even when neither source contains it; adding it before the
    // sort puts it in its place.
    if (selectedYear && *selectedYear > 0 && !out.contains(*selectedYear))
        out.append(*selectedYear);
    std::sort(out.begin(), out.end(), std::greater<int>());
    return out;
}

} // namespace tavimo
