#pragma once

#include "image_services/server_icon_entry.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <exception>
#include <optional>

namespace tavimo {

// An icon library: a JSON document at an http(s) address listing pictures suitable as server
// icons. Loads are remembered per address for the life of the process (failures included)
// until a load with refresh asks again.
struct ServerIconLibrary
{
    static constexpr std::chrono::seconds fetchTimeout{8};
    // Largest library document read; a list of icon links is far smaller.
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    QString name;
    QString description;
    QList<ServerIconEntry> icons;

    bool operator==(const ServerIconLibrary &) const = default;

    // Name from "name" (else "title"), description from "description" (else "desc"), icons
    // from the icon-array search; the name may stay empty.
    static ServerIconLibrary fromJson(const QJsonObject &json);
    // Object or array at the top level; anything else fails.
    static ServerIconLibrary parseDecoded(const QJsonValue &decoded, const QString &fallbackName);
    // "icons", "data", "list", "items", "result" in this order, one level deep.
    static std::optional<QJsonArray> extractIconsRaw(const QJsonObject &json);
    static QList<ServerIconEntry> parseIconsRawList(const QJsonValue &raw);

    static QCoro::Task<struct ServerIconLibraries> loadAll(QStringList urls, bool refresh = false);
    static QCoro::Task<ServerIconLibrary> loadFromUrl(QString url, bool refresh = false);
};

// The outcome of loading one address: the library or the failure.
struct ServerIconLibrarySource
{
    QString id;
    QString url;
    std::optional<ServerIconLibrary> library;
    std::exception_ptr error;

    // The library's trimmed name, else the address.
    QString displayName() const;
    QString errorText() const;
};

struct ServerIconLibraries
{
    QList<ServerIconLibrarySource> sources;
};

} // namespace tavimo
