#pragma once

#include "player/playback_progress_report.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace tavimo {

// The server calls of the progress sync; the playback page binds them to its server adapter.
struct ProgressSyncServer
{
    QString baseUrl;
    QString token;
    QString userId;
    std::function<QCoro::Task<>(PlaybackProgressReport)> reportPlaybackProgress;
    std::function<QCoro::Task<>(QString itemId, qint64 positionTicks)> updatePlaybackPosition;
    // The item's resume position on the server, in ticks.
    std::function<QCoro::Task<qint64>(QString itemId)> fetchPlaybackPositionTicks;

    bool hasCredentials() const
    {
        return !baseUrl.trimmed().isEmpty() && !token.trimmed().isEmpty() && !userId.trimmed().isEmpty();
    }
};

} // namespace tavimo
