#pragma once

#include "prefs/anime4k_preferences.h"

#include <QString>

namespace tavimo {

// The line under an Anime4K preset in the playback screens' choosers: what the preset suits.
QString anime4kDescription(Anime4kPreset preset);

} // namespace tavimo
