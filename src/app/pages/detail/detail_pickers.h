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

// The same sheets for a detail page's controller; a choice goes to the controller while it stands.
template <typename Controller>
QCoro::Task<> pickMediaSourceFor(QWidget *parent, QPointer<Controller> controller, Page page)
{
    if (!controller || !controller->state().playbackInfo)
        co_return;
    QCoro::Task<std::optional<QString>> picking = pickMediaSource(
        parent, *controller->state().playbackInfo, controller->state().selectedMediaSourceId, page);
    const std::optional<QString> id = co_await std::move(picking);
    if (!controller || !id)
        co_return;
    controller->chooseMediaSource(*id);
}

template <typename Controller>
QCoro::Task<> pickAudioStreamFor(QWidget *parent, QPointer<Controller> controller, std::optional<QJsonObject> source)
{
    if (!controller || !source)
        co_return;
    QCoro::Task<TrackPick> picking = pickAudioStream(parent, *source, controller->state().selectedAudioStreamIndex);
    const TrackPick result = co_await std::move(picking);
    if (!controller || !result.shown)
        co_return;
    controller->chooseAudio(result.choice);
}

template <typename Controller>
QCoro::Task<> pickSubtitleStreamFor(QWidget *parent, QPointer<Controller> controller, std::optional<QJsonObject> source)
{
    if (!controller || !source)
        co_return;
    QCoro::Task<TrackPick> picking =
        pickSubtitleStream(parent, *source, controller->state().selectedSubtitleStreamIndex);
    const TrackPick result = co_await std::move(picking);
    if (!controller || !result.shown)
        co_return;
    controller->chooseSubtitle(result.choice);
}

} // namespace tavimo::detail_pickers
