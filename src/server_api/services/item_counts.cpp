/*
 * Reads three library counts through the strict whole-number reader, so a missing or null count
 * becomes 0 and another kind of value throws FormatError.
 */
#include "server_api/services/item_counts.h"

#include "server_api/services/json_fields.h"

namespace tavimo {

ItemCounts ItemCounts::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("ItemCounts");
    return ItemCounts{
        json::whole(json, QLatin1StringView("MovieCount"), record),
        json::whole(json, QLatin1StringView("SeriesCount"), record),
        json::whole(json, QLatin1StringView("EpisodeCount"), record),
    };
}

} // namespace tavimo
