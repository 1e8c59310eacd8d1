#pragma once

#include "state/server_profile.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;

// What the opener of a network playback page decides; never changed afterwards.
struct PlayNetworkPageArgs
{
    QString title;
    QString itemId;
    // The server to play from; none plays from the active server.
    std::optional<ServerProfile> server;
    bool isTv = false;
    std::optional<QString> seriesId;
    // Where to start; none when the opener's ticks were 0.
    std::optional<std::chrono::microseconds> startPosition;
    std::optional<QString> mediaSourceId;
    std::optional<int> audioStreamIndex;
    // -1 means subtitles off.
    std::optional<int> subtitleStreamIndex;

    // Ticks of 100 ns as the opener's start position: none for 0 or less.
    static std::optional<std::chrono::microseconds> startFromTicks(qint64 ticks);
    // The audio and subtitle choices not made yet take the ones remembered for the series on
    // `serverId`, when both are known.
    void restoreSeriesStreams(const AppState &appState, const QString &serverId, std::optional<int> &audio,
                              std::optional<int> &subtitle) const;
};

} // namespace tavimo
