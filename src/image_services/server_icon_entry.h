#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tavimo {

// One icon of an icon library: a name to show and the picture's address.
struct ServerIconEntry
{
    QString name;
    QString url;

    // name from "name", "title", "label" or "text"; url from "url", "icon", "image", "img",
    // "src" or "href" (the first present and not null, as text). A blank name is derived from
    // the address; none without a name or an address.
    static std::optional<ServerIconEntry> fromJson(const QJsonObject &json);
    // The last path segment of an address, else its host, else the trimmed text itself.
    static QString deriveNameFromUrl(QStringView text);
    // A JSON value as text: "" when missing or null; numbers and truth values as written.
    static QString textOf(const QJsonValue &value);

    bool operator==(const ServerIconEntry &) const = default;
};

} // namespace tavimo
