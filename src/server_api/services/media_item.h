#pragma once

#include "core/ordered_json_object.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// One person of an item's cast and crew.
struct MediaPerson
{
    QString name;
    QString role;
    QString type;
    QString id;
    std::optional<QString> primaryImageTag;

    static MediaPerson fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
};

// An item as the server describes it; toJson writes the server's own keys, in a fixed order, so
// that cached items read back through fromJson unchanged.
struct MediaItem
{
    QString id;
    QString name;
    QString type;
    QString overview;
    std::optional<double> communityRating;
    std::optional<QString> premiereDate;
    std::optional<qint64> productionYear;
    std::optional<QString> status;
    QStringList genres;
    QStringList tags;
    std::optional<qint64> runTimeTicks;
    std::optional<qint64> size;
    std::optional<QString> container;
    QMap<QString, QString> providerIds;
    std::optional<QString> seriesId;
    QString seriesName;
    QString seasonName;
    std::optional<qint64> parentIndexNumber;
    std::optional<qint64> indexNumber;
    bool hasImage = false;
    std::optional<QString> parentId;
    qint64 playbackPositionTicks = 0;
    bool played = false;
    bool isFavorite = false;
    QList<MediaPerson> people;

    // Throws FormatError when a key holds a value of the wrong kind.
    static MediaItem fromJson(const QJsonObject &json);
    OrderedJsonObject toJson() const;
};

} // namespace tavimo
