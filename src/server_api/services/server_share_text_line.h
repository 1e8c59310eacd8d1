#pragma once

#include <QJsonObject>
#include <QString>

namespace tavimo {

// One candidate server address found in a share text.
struct ServerShareTextLine
{
    QString name;
    QString url;
    bool selectedByDefault = false;

    QJsonObject toJson() const;
    bool operator==(const ServerShareTextLine &other) const = default;
};

} // namespace tavimo
