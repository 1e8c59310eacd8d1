#pragma once

#include <QString>
#include <QtGlobal>

namespace tavimo {

// One file of a local playback hand-off: display name, a URL the player can open, size in bytes
// (0 when unknown).
struct LocalPlaybackItem
{
    QString name;
    QString url;
    qint64 size = 0;

    bool operator==(const LocalPlaybackItem &) const = default;
};

} // namespace tavimo
