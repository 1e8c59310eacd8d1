#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tavimo {

// Declared order matters: pages list server kinds in it and flag hashes sort by it.
enum class MediaServerType { Emby, Jellyfin, Brolt, Plex, WebDav };

inline constexpr MediaServerType allMediaServerTypes[] = {
    MediaServerType::Emby, MediaServerType::Jellyfin, MediaServerType::Brolt,
    MediaServerType::Plex, MediaServerType::WebDav};

QString toId(MediaServerType type);
QString label(MediaServerType type);
bool isEmbyLike(MediaServerType type);
// Trimmed and case-insensitive; anything unknown (or empty) reads as Emby.
MediaServerType mediaServerTypeFromId(QStringView id);

} // namespace tavimo
