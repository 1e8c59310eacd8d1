#pragma once

#include "app/pages/library/library_items_query.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavimo {

// Settings-store keys of one library; a missing server id reads "none".
QString libraryItemsPrefsKey(const std::optional<QString> &serverId, const QString &parentId);
// What every key of the genres and years cache begins with.
inline constexpr QStringView libraryGenresCachePrefix = u"libraryGenresCache_v1:";
QString libraryGenresCacheKey(const std::optional<QString> &serverId, const QString &parentId,
                              const QString &itemTypes);
// Names the library and item types that a genre and year list belongs to.
QString libraryServerGenresKey(const std::optional<QString> &serverId, const QString &parentId,
                               const QString &itemTypes);

QString encodeLibraryItemsPrefs(const LibraryItemsFilters &filters);
// The stored preferences applied over `current` (whose sort stays when the stored one is
// unknown); none when the text is blank, not an object, or any member has the wrong type.
std::optional<LibraryItemsFilters> decodeLibraryItemsPrefs(const QString &text, const LibraryItemsFilters &current);

// One genre and year cache entry; every member optional, written only when known.
struct LibraryGenresCache
{
    std::optional<QStringList> genres;
    std::optional<QList<int>> years; // newest first
    std::optional<qint64> fetchedAt;
    std::optional<qint64> yearsFetchedAt;
    std::optional<qint64> libraryTotal;
    std::optional<QString> libraryLatestItemId;
    std::optional<qint64> librarySignatureAt;

    bool operator==(const LibraryGenresCache &) const = default;
};

// None when the text does not decode to an object with a "genres" or "years" array.
std::optional<LibraryGenresCache> decodeLibraryGenresCache(const QString &text);
// The stored text with the known values of `update` set over it; other members are kept.
QString mergeLibraryGenresCache(const QString &stored, const LibraryGenresCache &update);

inline constexpr qint64 genresCacheTtlMs = 31'536'000'000; // 365 days
inline constexpr qint64 yearsCacheTtlMs = 86'400'000;      // 1 day

bool isGenresCacheFresh(std::optional<qint64> fetchedAtMs, bool hasYears, qint64 nowMs);
bool isYearsCacheFresh(std::optional<qint64> yearsFetchedAtMs, qint64 nowMs);

} // namespace tavimo
