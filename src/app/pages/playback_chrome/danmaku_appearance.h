#pragma once

#include "player/danmaku/danmaku_stage_params.h"

namespace tavimo {

struct AppSettings;

// How the danmaku look on either playback screen: copied from the settings when the screen
// sets up, then changed by its panels and sheets only.
struct DanmakuAppearance
{
    double opacity = 1.0;
    double scale = 1.0;
    double speed = 1.0;
    bool bold = true;
    int maxLines = 30;
    int topMaxLines = 30;
    int bottomMaxLines = 30;
    bool preventOverlap = true;

    static DanmakuAppearance fromSettings(const AppSettings &settings);
    // What the stage is built with; `timeScale` is the player's rate. The opacity goes as stored.
    DanmakuStageParams stageParams(bool enabled, double timeScale) const;
};

} // namespace tavimo
