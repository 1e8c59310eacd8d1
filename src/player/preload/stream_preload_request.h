#pragma once

#include "prefs/preferences.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

// What a page asks to preload: an item, the version and tracks it will play, and where.
struct StreamPreloadRequest
{
    QString itemId;
    std::optional<int> audioStreamIndex;
    std::optional<int> subtitleStreamIndex;
    // Always false on this platform; would ask for the transcoding URL.
    bool exoPlayer = false;
    VideoVersionPreference preference = VideoVersionPreference::DefaultVersion;
    // Zero or negative: the start of the stream.
    std::chrono::microseconds startPosition{0};
    std::optional<QString> selectedMediaSourceId;
    // The player's HTTP proxy; none keeps the global configuration's proxy choice.
    std::optional<QString> httpProxyUrl;
};

} // namespace tavimo
