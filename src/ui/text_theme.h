#pragma once

#include <optional>

namespace tavimo {

struct TextStyle
{
    // Unset: the size of the surrounding text applies.
    std::optional<double> fontSize;
    int weight = 400;
    double letterSpacing = 0;
    bool underline = false;

    TextStyle withWeight(int w) const
    {
        TextStyle s = *this;
        s.weight = w;
        return s;
    }
    bool operator==(const TextStyle &) const = default;
};

// The fifteen text styles of the Material 3 type scale.
struct TextTheme
{
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    static TextTheme material3();
    // Every style with a font size gets it multiplied by the factor; every style loses its
    // decoration.
    TextTheme apply(double fontSizeFactor) const;

    bool operator==(const TextTheme &) const = default;
};

} // namespace tavimo
