#pragma once

#include <QString>

namespace tavimo {

// One progress report of the playing item, as the server's "Sessions/Playing/Progress" takes it.
struct PlaybackProgressReport
{
    bool isPaused = false;
    QString itemId;
    QString mediaSourceId;
    QString playSessionId;
    qint64 positionTicks = 0;
};

} // namespace tavimo
