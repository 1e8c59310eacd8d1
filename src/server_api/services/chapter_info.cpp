/*
 * Builds a chapter from a JSON object with the shared field readers. The initialiser is
 * positional, so its values must follow the field order, name before ticks.
 */
#include "server_api/services/chapter_info.h"

#include "server_api/services/json_fields.h"
#include "server_api/services/ticks.h"

namespace tavimo {

std::chrono::microseconds ChapterInfo::start() const { return ticksToDuration(startPositionTicks); }

ChapterInfo ChapterInfo::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("ChapterInfo");
    return ChapterInfo{
        json::text(json, QLatin1StringView("Name"), record),
        json::whole(json, QLatin1StringView("StartPositionTicks"), record),
    };
}

} // namespace tavimo
