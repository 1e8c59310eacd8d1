#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

namespace tavimo {

// The choices the page's next open asks the server for: the item's versions as last read, the
// version chosen, and the audio and subtitle streams. The tracks, versions and routes change
// them; a version or route switch sets them all and opens again.
struct StreamSelection
{
    QJsonArray mediaSources;
    std::optional<QString> selectedMediaSourceId;
    std::optional<int> audioStreamIndex;
    // -1 means subtitles off.
    std::optional<int> subtitleStreamIndex;
    // A switch seeks back to its own position, so its open leaves the stored ones alone.
    bool skipHistoryResumeOnce = false;
};

} // namespace tavimo
