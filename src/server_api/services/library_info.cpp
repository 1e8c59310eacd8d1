/*
 * Converts a library record between JSON and LibraryInfo; toJson writes the same three keys that
 * fromJson reads, so a record written by one can be read back by the other.
 */
#include "server_api/services/library_info.h"

#include "server_api/services/json_fields.h"

namespace tavimo {

LibraryInfo LibraryInfo::fromJson(const QJsonObject &json)
{
    constexpr QLatin1StringView record("LibraryInfo");
    return LibraryInfo{
        json::text(json, QLatin1StringView("Id"), record),
        json::text(json, QLatin1StringView("Name"), record),
        json::text(json, QLatin1StringView("CollectionType"), record),
    };
}

OrderedJsonObject LibraryInfo::toJson() const
{
    OrderedJsonObject o;
    o.insert(QStringLiteral("Id"), id);
    o.insert(QStringLiteral("Name"), name);
    o.insert(QStringLiteral("CollectionType"), collectionType);
    return o;
}

} // namespace tavimo
