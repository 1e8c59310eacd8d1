#pragma once

#include <chrono>

namespace tavimo {

// How long signing in or refreshing a server waits for its domains and its libraries.
inline constexpr std::chrono::seconds domainsLimit{8};
inline constexpr std::chrono::seconds librariesLimit{12};

} // namespace tavimo
