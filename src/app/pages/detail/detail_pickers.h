#pragma once

#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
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

// The season sheet with the selected season marked; the chosen season's id, none when closed
// without a choice.
QCoro::Task<std::optional<QString>> pickSeason(QWidget *parent, QList<MediaItem> seasons,
                                               std::optional<QString> selectedId);
// The season sheet of a detail page's controller; the choice goes to the controller while it stands.
template <typename Controller>
QCoro::Task<> pickSeasonFor(QWidget *parent, QPointer<Controller> controller)
{
    if (!controller || controller->state().seasons.isEmpty())
        co_return;
    QCoro::Task<std::optional<QString>> picking =
        pickSeason(parent, controller->state().seasons, controller->state().selectedSeasonId);
    const std::optional<QString> seasonId = co_await std::move(picking);
    if (!controller || !seasonId)
        co_return;
    co_await controller->chooseSeason(*seasonId);
}

} // namespace tavimo::detail_pickers
