#pragma once

#include <QJsonObject>
#include <QString>

namespace tavimo {

// A route (alternative base URL) that the user added to a saved server.
struct CustomDomain
{
    QString name;
    QString url;

    // "name" and "url" are a string or null (null or missing gives ""); throws FormatError otherwise.
    static CustomDomain fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const CustomDomain &) const = default;
};

} // namespace tavimo
