#pragma once

#include "state/local_playback_item.h"

#include <QList>

#include <chrono>

namespace tavimo {

// A playlist parked by the WebDAV browser and taken once by the local playback screen.
struct LocalPlaybackHandoff
{
    QList<LocalPlaybackItem> items;
    int startIndex = 0;
    std::chrono::milliseconds startPosition{0};
    bool autoPlay = true;

    bool operator==(const LocalPlaybackHandoff &) const = default;
};

} // namespace tavimo
