/*
 * Turns one map from the player's track list into a typed record; a key that is missing or does
 * not convert leaves 0, an empty string or false, so no key is required.
 */
#include "player/player_track.h"

namespace tavimo {

PlayerTrack PlayerTrack::fromNode(const QVariantMap &node)
{
    PlayerTrack t;
    t.id = node.value(QStringLiteral("id")).toLongLong();
    t.type = node.value(QStringLiteral("type")).toString();
    t.lang = node.value(QStringLiteral("lang")).toString();
    t.title = node.value(QStringLiteral("title")).toString();
    t.codec = node.value(QStringLiteral("codec")).toString();
    t.decoderDesc = node.value(QStringLiteral("decoder-desc")).toString();
    t.selected = node.value(QStringLiteral("selected")).toBool();
    t.external = node.value(QStringLiteral("external")).toBool();
    return t;
}

} // namespace tavimo
