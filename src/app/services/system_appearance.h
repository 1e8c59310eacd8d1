#pragma once

#include "state/app_state.h"
#include "ui/color/color_scheme.h"

#include <optional>

namespace tavimo {

// The OS accent colour as light and dark colour schemes; either may be missing.
struct SystemAccentSchemes
{
    std::optional<ColorScheme> light;
    std::optional<ColorScheme> dark;
};

class SystemAppearance
{
public:
    // Light or dark, from the brightness of the platform's window colour.
    static SystemBrightness brightness();
    // This platform publishes no accent colour, so both schemes are missing.
    static SystemAccentSchemes accentSchemes();
};

} // namespace tavimo
