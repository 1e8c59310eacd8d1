#pragma once

namespace tavimo {

// What the page passes to the danmaku stage at every build, copied from the danmaku settings and
// the player's rate. Values are clamped where they are used, never stored clamped.
struct DanmakuStageParams
{
    bool enabled = true;
    double opacity = 1.0;   // 0..1
    double fontScale = 1.0; // 0.1..3; font size 18 x fontScale
    double speed = 1.0;     // 0.1..3
    double timeScale = 1.0; // playback rate, 0.25..4
    bool bold = false;
    int maxLines = 10;       // scrolling lanes, 0..200
    int topMaxLines = 5;     // 0..200
    int bottomMaxLines = 5;  // 0..200
    bool preventOverlap = false;

    bool operator==(const DanmakuStageParams &) const = default;
};

} // namespace tavimo
