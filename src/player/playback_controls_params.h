#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tavimo {

using PlaybackAction = std::function<QCoro::Task<>()>;
using PlaybackThumbnailSource = std::function<QCoro::Task<std::optional<QByteArray>>(std::chrono::microseconds)>;

// What a page hands the transport bar at every rebuild: playback values and actions. An empty
// std::function is an absent action.
struct PlaybackControlsParams
{
    std::chrono::microseconds position{0};
    std::chrono::microseconds buffered{0};
    std::chrono::microseconds duration{0};
    bool isPlaying = false;
    // The player is ready; buttons, the speed menu and the seek bar act only while it is set.
    bool enabled = false;
    double rate = 1.0;
    std::function<QCoro::Task<>(double)> onRateSelected;
    std::function<QCoro::Task<>(std::chrono::microseconds)> onSeek;
    PlaybackAction onPlay;
    PlaybackAction onPause;
    PlaybackAction onSeekBackward;
    PlaybackAction onSeekForward;
    QList<double> heatmap;
    bool showHeatmap = false;
    int seekBackSeconds = 10;
    int seekForwardSeconds = 10;
    bool showSystemTime = false;
    bool showBattery = false;
    bool showBufferSpeed = false;
    bool buffering = false;
    std::optional<double> bufferRate; // seconds of media per second
    std::optional<double> netSpeed;   // bytes per second
    std::function<void()> onScrubStart;
    std::function<void()> onScrubEnd;
    PlaybackThumbnailSource thumbnailAt;
    PlaybackAction onEpisodeList;
    QString episodeListLabel = QStringLiteral("选集");
    PlaybackAction onSwitchCore;
};

} // namespace tavimo
