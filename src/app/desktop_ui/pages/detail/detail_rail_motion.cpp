/*
 * Works out scroll targets and durations from a rail's extent without touching any widget.
 */
#include "app/desktop_ui/pages/detail/detail_rail_motion.h"

#include <algorithm>
#include <cmath>

namespace tavimo::rail_motion {

bool canScrollForward(const Extent &e) { return e.offset < e.maximum - 0.5; }
bool canScrollBack(const Extent &e) { return e.offset > e.minimum + 0.5; }

double slideStep(double viewport, double minimumStep) { return std::max(viewport * 0.85, minimumStep); }

// std::clamp requires its lower bound not to exceed the upper one, hence the inner max.
double clampOffset(const Extent &e, double target) { return std::clamp(target, e.minimum, std::max(e.minimum, e.maximum)); }

std::optional<Move> wheelMove(const Extent &e, QPointF scrollDelta)
{
    const double delta = std::abs(scrollDelta.y()) > std::abs(scrollDelta.x()) ? scrollDelta.y() : scrollDelta.x();
    if (delta == 0)
        return std::nullopt;
    const double target = clampOffset(e, e.offset + delta);
    const double distance = std::abs(target - e.offset);
    if (distance < 0.5)
        return std::nullopt;
    // The time grows with the distance: 90 pixels take 60 ms, and from 330 pixels on it stays at
    // 220.
    const int duration = std::clamp(int(std::lround(distance / 1.5)), 1, 220);
    return Move{target, duration};
}

double episodeCentreTarget(const Extent &e, int index)
{
    // At index 3 in a viewport of 800 this gives 648 + 100 - 400 = 348; index 0 gives -300, which
    // is clamped.
    return clampOffset(e, double(index) * episodePitch + episodeCardWidth / 2.0 - e.viewport / 2.0);
}

} // namespace tavimo::rail_motion
