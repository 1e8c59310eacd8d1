#pragma once

#include <chrono>

namespace tavimo {

// How far before the end a seek at or past the end lands.
inline constexpr std::chrono::seconds safeSeekMargin{5};

// Where a seek to `target` lands in an item of that duration: zero for a negative target, and a
// target at or past the end backs off by the margin (to zero for a shorter item), so a seek
// never ends the item at once. Without a duration the target stands.
std::chrono::microseconds safeSeekTarget(std::chrono::microseconds target, std::chrono::microseconds duration);

} // namespace tavimo
