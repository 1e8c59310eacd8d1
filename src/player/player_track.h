#pragma once

#include <QString>
#include <QVariantMap>

namespace tavimo {

// One entry of the player's track list.
struct PlayerTrack
{
    qint64 id = 0;
    QString type; // "video", "audio" or "sub"
    QString lang;
    QString title;
    QString codec;
    QString decoderDesc;
    bool selected = false;
    bool external = false;

    static PlayerTrack fromNode(const QVariantMap &node);
    bool operator==(const PlayerTrack &) const = default;
};

} // namespace tavimo
