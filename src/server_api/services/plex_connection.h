#pragma once

#include <QJsonObject>
#include <QString>

namespace tavimo {

// One address under which a Plex resource answers.
struct PlexConnection
{
    QString uri;
    bool local = false;
    bool relay = false;

    bool isHttps() const;
    static PlexConnection fromJson(const QJsonObject &json);
    bool operator==(const PlexConnection &other) const = default;
};

} // namespace tavimo
