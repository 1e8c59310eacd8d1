#pragma once

#include <QJsonObject>
#include <QString>

namespace tavimo {

// An access address that a server advertises for itself.
struct DomainInfo
{
    QString name;
    QString url;

    static DomainInfo fromJson(const QJsonObject &json); // lower-case keys "name", "url"
};

} // namespace tavimo
