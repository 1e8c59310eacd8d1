/*
 * Turns an app theme into the colours, corner radius and border of the transport bar. The factory
 * first settles the colour of the track's rest, then branches on the visual template for accent
 * and panel, and for radius and border where the template departs from the struct's defaults.
 * Relative luminance is the shared measure: it picks the lighter container colour in the factory
 * and later decides how a finished look's accent adapts to its surroundings.
 */
#include "player/playback_controls_look.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

double linear(double channel)
{
    // Undoes the sRGB transfer curve, so that the luminance weights apply to light and not to
    // encoded values. Dark channels lie on a straight segment, the rest on a power curve: 0.5
    // comes out near 0.214.
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

QColor PlaybackControlsLook::lerp(const QColor &a, const QColor &b, double t)
{
    // t is not clamped here; 0 gives a and 1 gives b.
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

double PlaybackControlsLook::relativeLuminance(const QColor &color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double PlaybackControlsLook::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero for black. White against black gives 1.05 / 0.05 = 21,
    // equal colours give 1, and the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor PlaybackControlsLook::ringColor() const
{
    return relativeLuminance(accent) > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

QColor PlaybackControlsLook::accentOn(bool lightGround, const ColorScheme &scheme) const
{
    return lightGround && relativeLuminance(accent) > 0.3 ? scheme.primary : accent;
}

PlaybackControlsLook PlaybackControlsLook::of(const AppTheme &theme)
{
    const AppStyle style = theme.styleOrDefault();
    const ColorScheme &s = theme.scheme;
    // Black at alpha 0x66, which is 102 / 255 = 0.4: the ground that the tinted panels start from.
    const QColor base = QColor::fromRgba(0x66000000);
    const QColor tertiary = s.tertiary.isValid() ? s.tertiary : s.secondary;

    PlaybackControlsLook look;
    look.templ = style.templ;
    // The bars stand dark over the picture in either brightness: the track's rest takes the light
    // one of the theme's secondary container pair, which the dark scheme gives as the "on" colour.
    if (s.secondaryContainer.isValid() && s.onSecondaryContainer.isValid())
        look.inactiveTrack = relativeLuminance(s.secondaryContainer) >= relativeLuminance(s.onSecondaryContainer)
                                 ? s.secondaryContainer
                                 : s.onSecondaryContainer;
    else
        look.inactiveTrack = QColor(255, 255, 255, 77);
    switch (style.templ) {
    case UiTemplate::CandyGlass:
        look.accent = s.primary;
        // The alpha is mixed along with the colour: 0.4 + (0.7 - 0.4) * 0.1 = 0.43, so the tint
        // also makes the panel slightly more opaque.
        look.panel = lerp(base, withAlpha(s.primary, 0.7), 0.1);
        break;
    case UiTemplate::StickerJournal:
        look.accent = s.secondary;
        look.panel = lerp(base, withAlpha(s.secondary, 0.75), 0.1);
        break;
    case UiTemplate::NeonHud:
        look.accent = s.primary;
        look.panel = lerp(base, withAlpha(s.primary, 0.85), 0.18);
        look.border = BorderSide{withAlpha(s.primary, 0.75), std::max(1.0, style.strokeWidth)};
        break;
    case UiTemplate::MinimalCovers:
        look.accent = Qt::white;
        look.panel = QColor::fromRgba(0x70000000);
        break;
    case UiTemplate::WashiWatercolor:
        look.accent = s.primary;
        look.panel = lerp(base, withAlpha(tertiary, 0.7), 0.08);
        break;
    case UiTemplate::PixelArcade:
        look.accent = s.secondary;
        look.panel = lerp(base, withAlpha(s.secondary, 0.85), 0.14);
        look.radius = 10;
        // The lower bound keeps the border visible in styles with thin strokes: a strokeWidth of
        // 0.4 gives max(1.2, 1.0) = 1.2, one of 1 gives 1.6.
        look.border = BorderSide{withAlpha(s.secondary, 0.75), std::max(1.2, style.strokeWidth + 0.6)};
        break;
    case UiTemplate::MangaStoryboard:
        look.accent = Qt::white;
        look.panel = QColor::fromRgba(0x78000000);
        look.radius = 10;
        look.border = BorderSide{withAlpha(Qt::white, 0.55), std::max(1.1, style.strokeWidth + 0.6)};
        break;
    case UiTemplate::ProTool:
        look.accent = Qt::white;
        look.panel = base;
        break;
    }
    return look;
}

} // namespace tavimo
