/*
 * Copies the danmaku look out of the settings and turns that copy into stage parameters. The copy
 * is a snapshot: later changes to the settings do not reach it unless fromSettings() is called
 * again.
 */
#include "app/pages/playback_chrome/danmaku_appearance.h"

#include "state/app_settings.h"

namespace tavimo {

DanmakuAppearance DanmakuAppearance::fromSettings(const AppSettings &s)
{
    DanmakuAppearance a;
    a.opacity = s.danmakuOpacity;
    a.scale = s.danmakuScale;
    a.speed = s.danmakuSpeed;
    a.bold = s.danmakuBold;
    a.maxLines = s.danmakuMaxLines;
    a.topMaxLines = s.danmakuTopMaxLines;
    a.bottomMaxLines = s.danmakuBottomMaxLines;
    a.preventOverlap = s.danmakuPreventOverlap;
    return a;
}

// Only the enabled flag and the time scale come from the caller; the other values pass on as
// stored, without clamping.
DanmakuStageParams DanmakuAppearance::stageParams(bool enabled, double timeScale) const
{
    DanmakuStageParams p;
    p.enabled = enabled;
    p.opacity = opacity;
    p.fontScale = scale;
    p.speed = speed;
    p.timeScale = timeScale;
    p.bold = bold;
    p.maxLines = maxLines;
    p.topMaxLines = topMaxLines;
    p.bottomMaxLines = bottomMaxLines;
    p.preventOverlap = preventOverlap;
    return p;
}

} // namespace tavimo
