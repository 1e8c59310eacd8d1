#pragma once

#include "player/player_track.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo {

class MpvPlayer;

// What the dynamic-range checks read of an open stream. The player-backed reader is the real
// one; the checks take any reader so that streams libmpv cannot describe here can be decided.
class DynamicRangeReader
{
public:
    virtual ~DynamicRangeReader() = default;
    virtual QVariantMap videoParams() const = 0;
    virtual QList<PlayerTrack> tracks() const = 0;
    // True when the video parameters changed within the time.
    virtual QCoro::Task<bool> waitForVideoParamsUpdate(std::chrono::milliseconds timeout) = 0;
    // True when the track list changed within the time.
    virtual QCoro::Task<bool> waitForTracksUpdate(std::chrono::milliseconds timeout) = 0;
    // The property as text; none when it cannot be read.
    virtual QCoro::Task<std::optional<QString>> property(QString name) = 0;

    static std::unique_ptr<DynamicRangeReader> forPlayer(MpvPlayer *player);
};

} // namespace tavimo
