#pragma once

#include "server_api/services/media_item.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavimo {

// Sort fields in menu order; the server key doubles as the stored id.
enum class LibraryItemsSortBy {
    communityRating,
    dateLastContentAdded,
    dateCreated,
    productionYear,
    premiereDate,
    officialRating,
    runtime,
};
enum class LibraryItemsSortOrder { ascending, descending };
enum class SeriesStatusFilter { all, continuing, ended };
enum class PlayedFilter { all, unplayed, played };
enum class FavoriteFilter { all, notFavorite, favorite };

QList<LibraryItemsSortBy> libraryItemsSortFields();
QString serverKey(LibraryItemsSortBy sortBy);
QString label(LibraryItemsSortBy sortBy);
QString serverKey(LibraryItemsSortOrder order);
QString label(LibraryItemsSortOrder order);
QString label(SeriesStatusFilter value);
QString label(PlayedFilter value);
QString label(FavoriteFilter value);
// The filters' stored ids; an unknown id reads as "all".
QString toId(SeriesStatusFilter value);
QString toId(PlayedFilter value);
QString toId(FavoriteFilter value);
SeriesStatusFilter seriesStatusFromId(QStringView id);
PlayedFilter playedFromId(QStringView id);
FavoriteFilter favoriteFromId(QStringView id);
// Trimmed; the sort field by its exact server key, the order by its key in any case.
std::optional<LibraryItemsSortBy> parseSortBy(const std::optional<QString> &text);
std::optional<LibraryItemsSortOrder> parseSortOrder(const std::optional<QString> &text);

// The sort and filters of one library items page; the stored preferences hold exactly these.
struct LibraryItemsFilters
{
    LibraryItemsSortBy sortBy = LibraryItemsSortBy::dateCreated;
    LibraryItemsSortOrder sortOrder = LibraryItemsSortOrder::descending;
    std::optional<double> minRating;
    std::optional<double> maxRating;
    std::optional<int> selectedYear;
    std::optional<int> yearFrom;
    std::optional<int> yearTo;
    QStringList selectedGenres; // a set kept in the order of selection
    SeriesStatusFilter seriesStatus = SeriesStatusFilter::all;
    PlayedFilter played = PlayedFilter::all;
    FavoriteFilter favorite = FavoriteFilter::all;
    QMap<QString, std::optional<QString>> customPrefixSelections;

    bool operator==(const LibraryItemsFilters &) const = default;
};

// What one items request sends besides paging; the filters the server can apply.
struct LibraryItemsServerQuery
{
    QString itemTypes;
    QStringList genres;
    QList<int> years;
    std::optional<double> minRating;
    std::optional<bool> isPlayed;
    std::optional<bool> isFavorite;
    QStringList seriesStatus;
    QString sortBy;
    QString sortOrder;

    // JSON text; two queries are the same when their keys are equal.
    QString key() const;
};

QString libraryItemTypes(SeriesStatusFilter status);
LibraryItemsServerQuery libraryServerQuery(const LibraryItemsFilters &filters);

// Client matching of every filter, the custom prefixes only while they are enabled.
bool matchesAllFilters(const MediaItem &item, const LibraryItemsFilters &filters, bool customPrefixes);
int activeFilterCount(const LibraryItemsFilters &filters, bool customPrefixes);

// "prefix:value" with an ASCII or a full-width colon, whichever comes first after position 0.
std::optional<std::pair<QString, QString>> parseCustomPrefix(const QString &text);
std::optional<double> parseRating(const QString &text);
std::optional<int> parseYear(const QString &text);
// The decimal text of a rating bound, always with a fraction (7 shows as 7.0).
QString ratingFieldText(std::optional<double> value);

// The production year, else the premiere date's year.
std::optional<int> itemYear(const MediaItem &item);
// The tile's subtitle: the year, or the premiere text's first four characters.
QString itemYearText(const MediaItem &item);
QString itemBadgeText(const MediaItem &item);

QStringList genreOptions(const QList<MediaItem> &items, const std::optional<QStringList> &available,
                         const QStringList &selected, bool customPrefixes);
QList<int> yearOptions(const QList<MediaItem> &items, const std::optional<QList<int>> &available,
                       std::optional<int> selectedYear);

// Genres trimmed, blanks dropped, one per lower-case form (the first stays), sorted by it.
QStringList uniqueSortedGenres(const QStringList &genres);

} // namespace tavimo
