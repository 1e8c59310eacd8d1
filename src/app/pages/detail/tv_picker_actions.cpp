/*
 * Runs the version, audio and subtitle pickers as coroutines and hands the answer to the show or
 * episode controller. startPickerFor turns an action into one of the pick functions and starts it
 * without waiting. Those functions share two templates, one for tracks and one for versions, which
 * build the entries from the controller's state and then wait for the dialog. The page and the
 * controller are held in QPointers across that wait, so a choice is applied only while both still
 * exist.
 */
#include "app/pages/detail/tv_picker_actions.h"

#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/detail/tv_picker.h"
#include "core/guarded_task.h"

#include <QPointer>
#include <QWidget>

namespace tavimo::tv_picker {

namespace {

template<typename Controller>
QCoro::Task<> pickStream(QWidget *context, Controller *controller, bool subtitles)
{
    QPointer<QWidget> page(context);
    QPointer<Controller> self(controller);
    // This reference points into the controller, so it is read only before the wait; afterwards
    // the controller is reached through `self` alone.
    const auto &s = controller->state();
    const std::optional<QJsonObject> source = media_source_choice::findMediaSource(s.playbackInfo, s.selectedMediaSourceId);
    if (!source)
        co_return;
    // Entries and title are locals of the coroutine and so stay alive until the dialog has
    // answered.
    QList<TvPickerEntry> entries = subtitles ? subtitleEntries(*source, s.selectedSubtitleStreamIndex)
                                             : audioEntries(*source, s.selectedAudioStreamIndex);
    QString title = subtitles ? u"字幕选择"_qs : u"音轨选择"_qs;
    const std::optional<QVariant> value = co_await TvPickerDialog::ask(context, entries, title);
    if (!value || !page || !self)
        co_return;
    // An empty selection is still passed on to the controller; only a dialog that gave no answer
    // ends above.
    const std::optional<int> selection = streamSelection(value->toInt());
    if (subtitles)
        self->chooseSubtitle(selection);
    else
        self->chooseAudio(selection);
}

// Folds missing playback info, no answer and an empty id into nullopt, so callers test one case.
// Neither pointer is touched after the wait, which leaves the lifetime checks to the callers.
template<typename Controller>
QCoro::Task<std::optional<QString>> askMediaSource(QWidget *context, Controller *controller, bool episodePage)
{
    const auto &s = controller->state();
    if (!s.playbackInfo)
        co_return std::nullopt;
    QList<TvPickerEntry> entries = mediaSourceEntries(*s.playbackInfo, s.selectedMediaSourceId, episodePage);
    QString title = u"视频版本"_qs;
    const std::optional<QVariant> value = co_await TvPickerDialog::ask(context, entries, title);
    if (!value || value->toString().isEmpty())
        co_return std::nullopt;
    co_return value->toString();
}

// True means the action belongs to a picker, even when that picker then ends without a dialog for
// want of a media source. The controller's type selects the overload that is started.
template<typename Controller>
bool startPicker(tv_detail::Action action, QWidget *view, Controller *controller)
{
    // The page, not the layout, outlives the rebuilds that may come while a picker is open.
    QWidget *page = view->parentWidget() ? view->parentWidget() : view;
    switch (action) {
    case tv_detail::Action::Video:
        startGuarded(pickMediaSource(page, controller));
        return true;
    case tv_detail::Action::Audio:
        startGuarded(pickAudioStream(page, controller));
        return true;
    case tv_detail::Action::Subtitle:
        startGuarded(pickSubtitleStream(page, controller));
        return true;
    default:
        return false;
    }
}

} // namespace

QCoro::Task<> pickMediaSource(QWidget *context, ShowDetailController *controller)
{
    QPointer<QWidget> page(context);
    QPointer<ShowDetailController> self(controller);
    const std::optional<QString> id = co_await askMediaSource(context, controller, false);
    // The selection is read after the wait, so the id is compared with the version in force now;
    // choosing it again changes nothing. `self` has to be tested before it is dereferenced.
    if (!id || !page || !self || *id == self->state().selectedMediaSourceId)
        co_return;
    self->chooseMediaSource(*id);
}

QCoro::Task<> pickAudioStream(QWidget *context, ShowDetailController *controller)
{
    co_await pickStream(context, controller, false);
}

QCoro::Task<> pickSubtitleStream(QWidget *context, ShowDetailController *controller)
{
    co_await pickStream(context, controller, true);
}

// Same steps as for the show page, but the entries are built with the episode flag set and the id
// goes to a different controller method.
QCoro::Task<> pickMediaSource(QWidget *context, EpisodeDetailController *controller)
{
    QPointer<QWidget> page(context);
    QPointer<EpisodeDetailController> self(controller);
    const std::optional<QString> id = co_await askMediaSource(context, controller, true);
    if (!id || !page || !self || *id == self->state().selectedMediaSourceId)
        co_return;
    self->chooseMediaSourceResettingTracks(*id);
}

QCoro::Task<> pickAudioStream(QWidget *context, EpisodeDetailController *controller)
{
    co_await pickStream(context, controller, false);
}

QCoro::Task<> pickSubtitleStream(QWidget *context, EpisodeDetailController *controller)
{
    co_await pickStream(context, controller, true);
}

bool startPickerFor(tv_detail::Action action, QWidget *view, ShowDetailController *controller)
{
    return startPicker(action, view, controller);
}

bool startPickerFor(tv_detail::Action action, QWidget *view, EpisodeDetailController *controller)
{
    return startPicker(action, view, controller);
}

} // namespace tavimo::tv_picker
