/*
 * Clamps a seek position into an item's length, working only from its two arguments.
 */
#include "app/pages/network_playback/safe_seek_target.h"

namespace tavimo {

std::chrono::microseconds safeSeekTarget(std::chrono::microseconds target, std::chrono::microseconds duration)
{
    using Micros = std::chrono::microseconds;
    if (target.count() <= 0)
        return Micros(0);
    if (duration.count() <= 0 || target < duration)
        return target;
    // For a 60 s item, 60 s becomes 55 s; for a 3 s item the result is -2 s, hence the zero.
    const Micros backed = duration - std::chrono::duration_cast<Micros>(safeSeekMargin);
    return backed.count() > 0 ? backed : Micros(0);
}

} // namespace tavimo
