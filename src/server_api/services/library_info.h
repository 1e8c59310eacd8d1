#pragma once

#include <QJsonObject>
#include <QString>

namespace tavimo {

struct LibraryInfo
{
    QString id;
    QString name;
    QString collectionType; // such as "movies", "tvshows"

    static LibraryInfo fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

} // namespace tavimo
