#pragma once

#include "app/pages/detail/tv_detail_layout.h"

#include <QCoroTask>

class QWidget;

namespace tavimo {

class EpisodeDetailController;
class ShowDetailController;

// The version, audio and subtitle pickers of the TV layouts. Each completes once its dialog has
// closed and the choice, if any, has been applied; a page closed meanwhile drops the result. The
// episode page also remembers the choice for its series.
namespace tv_picker {

QCoro::Task<> pickMediaSource(QWidget *context, ShowDetailController *controller);
QCoro::Task<> pickAudioStream(QWidget *context, ShowDetailController *controller);
QCoro::Task<> pickSubtitleStream(QWidget *context, ShowDetailController *controller);
QCoro::Task<> pickMediaSource(QWidget *context, EpisodeDetailController *controller);
QCoro::Task<> pickAudioStream(QWidget *context, EpisodeDetailController *controller);
QCoro::Task<> pickSubtitleStream(QWidget *context, EpisodeDetailController *controller);

// Starts the picker a layout's version, audio or subtitle action asks for, over the page that
// holds `view`; false for any other action.
bool startPickerFor(tv_detail::Action action, QWidget *view, ShowDetailController *controller);
bool startPickerFor(tv_detail::Action action, QWidget *view, EpisodeDetailController *controller);

} // namespace tv_picker

} // namespace tavimo
