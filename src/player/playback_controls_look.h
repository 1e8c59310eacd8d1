#pragma once

#include "ui/app_theme.h"

#include <QColor>

#include <optional>

namespace tavimo {

// The transport bar's colours by visual template: accent (also the seek bar's colour), panel
// colour, corner radius and border.
struct PlaybackControlsLook
{
    UiTemplate templ = UiTemplate::MinimalCovers;
    QColor accent;
    QColor panel;
    double radius = 12;
    std::optional<BorderSide> border;
    // The seek track's remaining part.
    QColor inactiveTrack;
    // The seek track's buffered part beyond the position, laid over the remaining part.
    QColor bufferedTrack = QColor(255, 255, 255, 77);

    // The default style's template applies when the theme carries no AppStyle.
    static PlaybackControlsLook of(const AppTheme &theme);

    // Black on a light accent (relative luminance above 0.6), else white.
    QColor ringColor() const;
    // The accent as it stands on a light or dark ground: on a light one a light accent (white in
    // the minimal template) would vanish, and the scheme's primary takes its place.
    QColor accentOn(bool lightGround, const ColorScheme &scheme) const;
    static double relativeLuminance(const QColor &color);
    static double contrastRatio(const QColor &a, const QColor &b);
    // Mixes every channel, alpha included, from a towards b by t.
    static QColor lerp(const QColor &a, const QColor &b, double t);
};

} // namespace tavimo
