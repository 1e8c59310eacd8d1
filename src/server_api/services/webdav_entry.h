#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// One listed child of a WebDAV folder.
struct WebDavEntry
{
    QString name; // never empty
    QUrl uri;     // absolute
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified; // local time
    std::optional<QString> contentType;

    bool operator==(const WebDavEntry &) const = default;
};

} // namespace tavimo
