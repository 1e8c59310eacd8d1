#pragma once

#include <QCoroTask>

class QWidget;

namespace tavimo {

class LocalDanmakuController;
class LocalPlayerState;
class LocalPlaylist;
class LocalTrackPanels;

// The phone layout's bottom sheets of the local screen. They work on the screen's state; the
// danmaku sheet's switch and opacity change only the screen's copies, never the settings.
namespace LocalPhoneSheets {

void showSubtitleSheet(QWidget *context, LocalTrackPanels &panels);
void showAudioSheet(QWidget *context, LocalTrackPanels &panels);
QCoro::Task<> showAnime4kSheet(QWidget *context, const LocalPlayerState &state, LocalTrackPanels &panels);
QCoro::Task<> showDanmakuSheet(QWidget *context, LocalDanmakuController &danmaku, const LocalPlaylist &playlist);

// Where the sheet's opacity slider (0.2 to 1) shows a stored opacity: values below its range sit
// at its left end until dragged, so the sheet can never set 0.
double sheetOpacitySliderValue(double opacity);

} // namespace LocalPhoneSheets

} // namespace tavimo
