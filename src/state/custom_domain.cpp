/*
 * Converts a route to and from a JSON object under the same two keys, passing the record name
 * along with each field it reads.
 */
#include "state/custom_domain.h"

#include "server_api/services/json_fields.h"

namespace tavimo {

CustomDomain CustomDomain::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("CustomDomain");
    return CustomDomain{json::text(json, QLatin1StringView("name"), record),
                        json::text(json, QLatin1StringView("url"), record)};
}

QJsonObject CustomDomain::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
}

} // namespace tavimo
