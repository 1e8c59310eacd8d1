#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tavimo {

// A sign-in PIN of the Plex account service; authToken appears once the user has approved it.
struct PlexPin
{
    qint64 id = 0;
    QString code;
    std::optional<QString> authToken;
    std::optional<QDateTime> expiresAt;

    // Throws FormatError when id is not a number or authToken is not text.
    static PlexPin fromJson(const QJsonObject &json);
    bool operator==(const PlexPin &other) const = default;
};

} // namespace tavimo
