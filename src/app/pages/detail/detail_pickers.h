#pragma once

#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

class QWidget;

namespace tavimo::detail_pickers {

enum class Page { Show, Episode };

// The version sheet in quality order; the chosen source's id (the show page's reading, else the
// trimmed text form), none when closed without a choice or when there are no sources.
QCoro::Task<std::optional<QString>> pickMediaSource(QWidget *parent, PlaybackInfoResult info,
                                                    std::optional<QString> current, Page page);

// What a track sheet gave: nothing happens when it was not shown; otherwise the new choice
// (none = default, also when the sheet was closed without a choice).
struct TrackPick
{
    bool shown = false;
    std::optional<int> choice;
};
QCoro::Task<TrackPick> pickAudioStream(QWidget *parent, QJsonObject source, std::optional<int> current);
QCoro::Task<TrackPick> pickSubtitleStream(QWidget *parent, QJsonObject source, std::optional<int> current);

} // namespace tavimo::detail_pickers
