#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// What a double tap in one zone of the player does.
enum class DoubleTapAction { None, PlayPause, SeekBackward, SeekForward };
QString toId(DoubleTapAction action);
QString label(DoubleTapAction action);
QString textForm(DoubleTapAction action);
// Trimmed, then exact; anything else None.
DoubleTapAction doubleTapActionFromId(QStringView id);

// What playback does when the application goes inactive.
enum class ReturnHomeBehavior { Pause, KeepPlaying };
QString toId(ReturnHomeBehavior behavior);
QString label(ReturnHomeBehavior behavior);
QString textForm(ReturnHomeBehavior behavior);
// Trimmed; exactly "keepPlaying" gives KeepPlaying, anything else Pause.
ReturnHomeBehavior returnHomeBehaviorFromId(QStringView id);
// Used while the setting was never stored.
ReturnHomeBehavior defaultReturnHomeBehaviorForPlatform();

} // namespace tavimo
