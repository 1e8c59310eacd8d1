#pragma once

#include <QPointF>

#include <optional>

namespace tavimo::rail_motion {

// Card geometry the episode centring relies on: pitch = card width + gap.
inline constexpr int episodeCardWidth = 200;
inline constexpr int episodeCardGap = 16;
inline constexpr int episodePitch = episodeCardWidth + episodeCardGap;
inline constexpr int slideDurationMs = 240;
inline constexpr int centreDurationMs = 260;

struct Extent
{
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    double viewport = 0;
};

struct Move
{
    double target = 0;
    int durationMs = 0;
};

// Within half a pixel of an end counts as that end.
bool canScrollForward(const Extent &e);
bool canScrollBack(const Extent &e);

double slideStep(double viewport, double minimumStep);
double clampOffset(const Extent &e, double target);

// One wheel or trackpad signal in scroll units (positive moves the list forward). The larger
// component wins; equal magnitudes take the horizontal one. None when nothing would move.
std::optional<Move> wheelMove(const Extent &e, QPointF scrollDelta);

double episodeCentreTarget(const Extent &e, int index);

} // namespace tavimo::rail_motion
