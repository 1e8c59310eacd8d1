/*
 * Turns two settings, the double-tap action and the behaviour on going inactive, into stored ids,
 * labels and text forms, and reads stored ids back. The writing side picks a table row by the enum
 * value's index, while the double-tap reader searches the id column. Both readers trim first and
 * return a value for any text.
 */
#include "prefs/interaction_preferences.h"

#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "prefs/enum_table.h"

namespace tavimo {

using detail::EnumRow;

namespace {

// Rows must keep the order of the enum, because rowOf uses the value as an index: SeekBackward is
// 2 and takes the third row.
constexpr EnumRow<DoubleTapAction> doubleTapActions[] = {
    {DoubleTapAction::None, u"none", u"none", u"无"},
    {DoubleTapAction::PlayPause, u"playPause", u"playPause", u"播放/暂停"},
    {DoubleTapAction::SeekBackward, u"seekBackward", u"seekBackward", u"快退"},
    {DoubleTapAction::SeekForward, u"seekForward", u"seekForward", u"快进"},
};

constexpr EnumRow<ReturnHomeBehavior> returnHomeBehaviors[] = {
    {ReturnHomeBehavior::Pause, u"pause", u"pause", u"暂停视频"},
    {ReturnHomeBehavior::KeepPlaying, u"keepPlaying", u"keepPlaying", u"继续播放"},
};

} // namespace

QString toId(DoubleTapAction action) { return detail::rowOf(doubleTapActions, action).id.toString(); }
QString label(DoubleTapAction action) { return detail::rowOf(doubleTapActions, action).label.toString(); }
QString textForm(DoubleTapAction action)
{
    return detail::textFormOf(u"DoubleTapAction", doubleTapActions, action);
}
DoubleTapAction doubleTapActionFromId(QStringView id)
{
    const QString trimmed = trimText(id);
    // Case counts: " playPause " gives PlayPause, but "playpause" gives None.
    return detail::findById(doubleTapActions, trimmed).value_or(DoubleTapAction::None);
}

QString toId(ReturnHomeBehavior behavior) { return detail::rowOf(returnHomeBehaviors, behavior).id.toString(); }
QString label(ReturnHomeBehavior behavior)
{
    return detail::rowOf(returnHomeBehaviors, behavior).label.toString();
}
QString textForm(ReturnHomeBehavior behavior)
{
    return detail::textFormOf(u"ReturnHomeBehavior", returnHomeBehaviors, behavior);
}
ReturnHomeBehavior returnHomeBehaviorFromId(QStringView id)
{
    // An empty id gives Pause although the platform default is KeepPlaying, so a caller has to
    // tell a setting that was never stored from one stored empty.
    return trimText(id) == u"keepPlaying" ? ReturnHomeBehavior::KeepPlaying : ReturnHomeBehavior::Pause;
}

// Desktop playback goes on in the background; only touch devices pause by default.
ReturnHomeBehavior defaultReturnHomeBehaviorForPlatform() { return ReturnHomeBehavior::KeepPlaying; }

} // namespace tavimo
