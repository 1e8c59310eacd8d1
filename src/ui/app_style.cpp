/*
 * Names the style enums as text and blends two styles during a theme change, with no state of its
 * own.
 */
#include "ui/app_style.h"

#include <cmath>

namespace tavimo {

QString toEnumString(AppBackgroundKind kind)
{
    return kind == AppBackgroundKind::Gradient ? QStringLiteral("AppBackgroundKind.gradient")
                                               : QStringLiteral("AppBackgroundKind.none");
}

QString toEnumString(AppPatternKind kind)
{
    switch (kind) {
    case AppPatternKind::None: return QStringLiteral("AppPatternKind.none");
    case AppPatternKind::DotsSparkles: return QStringLiteral("AppPatternKind.dotsSparkles");
    case AppPatternKind::Grid: return QStringLiteral("AppPatternKind.grid");
    case AppPatternKind::Halftone: return QStringLiteral("AppPatternKind.halftone");
    case AppPatternKind::Pixels: return QStringLiteral("AppPatternKind.pixels");
    }
    return {};
}

// Five numbers are mixed: a radius of 18 towards 10 at t = 0.25 gives 13.5 + 2.5 = 16. t is not
// clamped, so values outside 0 to 1 extrapolate.
AppStyle AppStyle::lerp(const AppStyle *other, double t) const
{
    if (!other)
        return *this;
    const auto mix = [t](double a, double b) { return a * (1 - t) + b * t; };
    const bool takeOther = std::isnan(t) || t >= 0.5;
    // Starting from a full copy lets the fields not mixed below come from one side together.
    AppStyle out = takeOther ? *other : *this;
    out.cardRadius = mix(cardRadius, other->cardRadius);
    out.panelRadius = mix(panelRadius, other->panelRadius);
    out.strokeWidth = mix(strokeWidth, other->strokeWidth);
    out.backgroundIntensity = mix(backgroundIntensity, other->backgroundIntensity);
    out.patternOpacity = mix(patternOpacity, other->patternOpacity);
    return out;
}

} // namespace tavimo
