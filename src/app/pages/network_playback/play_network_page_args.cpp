#include "app/pages/network_playback/play_network_page_args.h"

#include <cmath>

namespace tavimo {

std::optional<std::chrono::microseconds> PlayNetworkPageArgs::startFromTicks(qint64 ticks)
{
    if (ticks <= 0)
        return std::nullopt;
    return std::chrono::microseconds(std::llround(static_cast<double>(ticks) / 10.0));
}

} // namespace tavimo
