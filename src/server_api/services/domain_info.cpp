/*
 * Reads an advertised address from JSON. Both values are texts set by position, so swapping them
 * would still compile.
 */
#include "server_api/services/domain_info.h"

#include "server_api/services/json_fields.h"

namespace tavimo {

DomainInfo DomainInfo::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("DomainInfo");
    return DomainInfo{
        json::text(json, QLatin1StringView("name"), record),
        json::text(json, QLatin1StringView("url"), record),
    };
}

} // namespace tavimo
