/*
 * Maps server kinds to lower-case ids and display labels, and ids back to kinds. An id made by
 * toId() reads back as the same kind, so a new kind needs a case in both switches and a line in
 * mediaServerTypeFromId(), or its id would come back as Emby.
 */
#include "core/media_server_type.h"

#include "core/trim_text.h"

namespace tavimo {

QString toId(MediaServerType type)
{
    switch (type) {
    case MediaServerType::Emby: return QStringLiteral("emby");
    case MediaServerType::Jellyfin: return QStringLiteral("jellyfin");
    case MediaServerType::Brolt: return QStringLiteral("brolt");
    case MediaServerType::Plex: return QStringLiteral("plex");
    case MediaServerType::WebDav: return QStringLiteral("webdav");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. Without a
    // default case, compilers can warn about a kind the switch leaves out.
    return QStringLiteral("emby");
}

QString label(MediaServerType type)
{
    switch (type) {
    case MediaServerType::Emby: return QStringLiteral("Emby");
    case MediaServerType::Jellyfin: return QStringLiteral("Jellyfin");
    case MediaServerType::Brolt: return QStringLiteral("BROLT");
    case MediaServerType::Plex: return QStringLiteral("Plex");
    case MediaServerType::WebDav: return QStringLiteral("WebDAV");
    }
    return QStringLiteral("Emby");
}

bool isEmbyLike(MediaServerType type)
{
    return type == MediaServerType::Emby || type == MediaServerType::Jellyfin
        || type == MediaServerType::Brolt;
}

MediaServerType mediaServerTypeFromId(QStringView id)
{
    // Folding case here lets the comparisons below use lower-case ids only: "WebDAV" becomes
    // "webdav". The id "emby" has no line of its own and takes the final return.
    const QString v = trimText(id).toLower();
    if (v == u"jellyfin") return MediaServerType::Jellyfin;
    if (v == u"brolt") return MediaServerType::Brolt;
    if (v == u"plex") return MediaServerType::Plex;
    if (v == u"webdav") return MediaServerType::WebDav;
    return MediaServerType::Emby;
}

} // namespace tavimo
