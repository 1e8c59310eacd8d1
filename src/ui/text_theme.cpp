/*
 * Supplies the default type scale and derives resized copies of it by walking a list of member
 * pointers.
 */
#include "ui/text_theme.h"

#include <array>

namespace tavimo {

namespace {

std::array<TextStyle TextTheme::*, 15> allStyles()
{
    using T = TextTheme;
    // Must name each style once: a missing one would leave a null member pointer for apply to use,
    // and a duplicate would be scaled twice.
    return {&T::displayLarge, &T::displayMedium, &T::displaySmall, &T::headlineLarge, &T::headlineMedium,
            &T::headlineSmall, &T::titleLarge,   &T::titleMedium,  &T::titleSmall,    &T::bodyLarge,
            &T::bodyMedium,    &T::bodySmall,    &T::labelLarge,   &T::labelMedium,   &T::labelSmall};
}

} // namespace

TextTheme TextTheme::material3()
{
    // Filled by position in the declaration order of TextTheme; each entry is size, weight, letter
    // spacing.
    return {
        {57, 400, -0.25}, {45, 400, 0}, {36, 400, 0},     {32, 400, 0},    {28, 400, 0},
        {24, 400, 0},     {22, 400, 0}, {16, 500, 0.15},  {14, 500, 0.1},  {16, 400, 0.5},
        {14, 400, 0.25},  {12, 400, 0.4}, {14, 500, 0.1}, {12, 500, 0.5},  {11, 500, 0.5},
    };
}

TextTheme TextTheme::apply(double fontSizeFactor) const
{
    TextTheme out = *this;
    for (TextStyle TextTheme::*member : allStyles()) {
        TextStyle &s = out.*member;
        // An unset size stays unset, so it still follows the surrounding text.
        if (s.fontSize)
            s.fontSize = *s.fontSize * fontSizeFactor;
        s.underline = false;
    }
    return out;
}

} // namespace tavimo
