/*
 * Holds the id, name and collection type of one library, with conversions from and to JSON.
 */
#pragma once

#include "core/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

namespace tavimo {

struct LibraryInfo
{
    QString id;
    QString name;
    QString collectionType; // such as "movies", "tvshows"

    static LibraryInfo fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
};

} // namespace tavimo
