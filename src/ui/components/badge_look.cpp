/*
 * Chooses a poster badge's colours from the theme's template and the badge's kind. Three templates
 * build them from the colour scheme with an outline, and the rest share one fixed dark look
 * without an outline.
 */
#include "ui/components/badge_look.h"

#include "ui/components/style_colors.h"

namespace tavimo {

BadgeLook BadgeLook::of(const AppTheme &theme, Kind kind)
{
    const AppStyle style = theme.styleOrDefault();
    const ColorScheme &c = theme.scheme;
    const bool dark = theme.isDark();
    const bool rating = kind == Kind::Rating;
    const double s = style.strokeWidth;
    switch (style.templ) {
    case UiTemplate::NeonHud:
        // In the three outlined templates the rating's star takes the colour role of its outline,
        // while a label leaves the star colour unset.
        return rating ? BadgeLook{opacityPair(c.surface, 0.60, 0.42, dark), c.onSurface,
                                  BorderSide{opacityPair(c.primary, 0.85, 0.70, dark), s}, c.primary}
                      : BadgeLook{opacityPair(c.surface, 0.55, 0.40, dark), c.onSurface,
                                  BorderSide{opacityPair(c.primary, 0.80, 0.65, dark), s}, {}};
    case UiTemplate::PixelArcade:
        // The outline widens by template: from a stroke width of 1, NeonHud keeps 1, PixelArcade
        // has 1.4 and MangaStoryboard 1.6.
        return rating ? BadgeLook{opacityPair(c.surface, 0.80, 0.55, dark), c.onSurface,
                                  BorderSide{opacityPair(c.secondary, 0.85, 0.70, dark), s + 0.4}, c.secondary}
                      : BadgeLook{opacityPair(c.surface, 0.75, 0.55, dark), c.onSurface,
                                  BorderSide{opacityPair(c.secondary, 0.80, 0.65, dark), s + 0.4}, {}};
    case UiTemplate::MangaStoryboard:
        return rating ? BadgeLook{opacityPair(c.surface, 0.85, 0.60, dark), c.onSurface,
                                  BorderSide{opacityPair(c.onSurface, 0.90, 0.70, dark), s + 0.6}, c.onSurface}
                      : BadgeLook{opacityPair(c.surface, 0.80, 0.55, dark), c.onSurface,
                                  BorderSide{opacityPair(c.onSurface, 0.85, 0.60, dark), s + 0.6}, {}};
    default:
        // Neither the kind nor the brightness counts here, so a label carries the amber star
        // colour too.
        return BadgeLook{withOpacity(Qt::black, 0.55), Qt::white, std::nullopt, QColor::fromRgba(amber)};
    }
}

} // namespace tavimo
