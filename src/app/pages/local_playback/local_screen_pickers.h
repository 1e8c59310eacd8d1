#pragma once

#include "app/pages/local_playback/local_playlist_entry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavimo {

// The file and folder choosers the local screen opens; an empty one leaves its action doing nothing.
struct LocalScreenPickers
{
    // A single video, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>()> pickVideo;
    std::function<QCoro::Task<std::optional<QString>>()> pickFolder;
    // Several videos for the phone layout's open button; empty when cancelled.
    std::function<QCoro::Task<QList<LocalPlaylistEntry>>()> pickVideos;
    // One danmaku XML file, or none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>()> pickDanmakuXml;
    // One subtitle file, or none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>()> pickSubtitle;
};

} // namespace tavimo
