#pragma once

namespace tavimo {

// The platform whose installer the update flow fetches; the releases carry Windows installers.
enum class AppUpdatePlatform { Windows };

} // namespace tavimo
