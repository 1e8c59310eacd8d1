#pragma once

#include "prefs/preferences.h"

#include <QString>

namespace tavimo {

enum class AppBackgroundKind { None, Gradient };
enum class AppPatternKind { None, DotsSparkles, Grid, Halftone, Pixels };
// "AppBackgroundKind.gradient", "AppPatternKind.grid", ...
QString toEnumString(AppBackgroundKind kind);
QString toEnumString(AppPatternKind kind);

// The template-specific part of a theme that components, the glass background and pages read.
struct AppStyle
{
    UiTemplate templ = UiTemplate::MinimalCovers;
    bool compact = false;
    double cardRadius = 18;
    double panelRadius = 18;
    double strokeWidth = 1.0;
    AppBackgroundKind backgroundKind = AppBackgroundKind::None;
    AppPatternKind patternKind = AppPatternKind::None;
    double backgroundIntensity = 0;
    double patternOpacity = 0;

    // What a reader uses when its theme carries no style.
    static AppStyle defaultStyle() { return {}; }

    // Blend towards other during a theme animation. Without another style the result is this
    // style; discrete values switch at t >= 0.5 (and for a t that is not a number).
    AppStyle lerp(const AppStyle *other, double t) const;

    bool operator==(const AppStyle &other) const = default;
};

} // namespace tavimo
