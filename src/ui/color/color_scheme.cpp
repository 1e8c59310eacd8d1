/*
 * Derives an interface colour scheme from one seed colour. The seed's hue shapes the tonal
 * palettes, and a spec for each role names its palette, its starting tones for light and dark and,
 * for many roles, the contrast it needs against another role. TonalSpotScheme looks up the spec,
 * works out the background's tone first by recursion, and moves the role's own tone only where
 * contrast, pair distance or the 50 to 59 band demands it. The palette then turns the tone into a
 * colour. ColorScheme::fromSeed() collects these colours, and ColorScheme::roles() lists them by
 * name.
 */
#include "ui/color/color_scheme.h"

#include "ui/color/color_math.h"
#include "ui/color/hct.h"
#include "ui/color/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace tavimo {

using namespace color_math;

namespace {

// --- Contrast ratios between tones (WCAG ratios of the tones' relative luminance). ---

double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2);
    // The order of the arguments does not matter, and equal values give 1. White on black gives
    // (100 + 5) / (0 + 5) = 21, the largest ratio for Y between 0 and 100.
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double a, double b)
{
    return ratioOfYs(yFromLstar(std::clamp(a, 0.0, 100.0)), yFromLstar(std::clamp(b, 0.0, 100.0)));
}

// -1 when no tone reaches the ratio.
double lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // Solves (lightY + 5) / (darkY + 5) = ratio for the lighter side. The result may exceed 100,
    // which the range check on the tone catches below.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    // The 0.4 puts the tone slightly past the exact solution. It also means that a ratio met only
    // by pure white counts as unreachable: tone 0 with ratio 21 gives 100.4 and so -1.
    const double out = lstarFromY(lightY) + 0.4;
    return out < 0 || out > 100 ? -1.0 : out;
}

// Mirror of lighterTone: solves for the darker Y and steps 0.4 further down, with -1 when no tone
// fits. For tone 40 and ratio 4.5, Y is about 11.25, so darkY is 16.25 / 4.5 - 5, below zero, and
// the result is -1.
double darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1.0;
    const double out = lstarFromY(darkY) - 0.4;
    return out < 0 || out > 100 ? -1.0 : out;
}

// Rounds before comparing, so 59.4 still prefers a light foreground while 59.5 counts as 60 and
// does not.
bool tonePrefersLightForeground(double tone)
{
    return roundHalfUp(tone) < 60;
}

// The tone nearest to reaching the ratio against a background tone, on the background's
// preferred side.
double foregroundTone(double bgTone, double ratio)
{
    const double lighterSafe = lighterTone(bgTone, ratio);
    const double darkerSafe = darkerTone(bgTone, ratio);
    // An unreachable side falls back to its extreme, white or black, so there are two usable
    // candidates to compare even when neither meets the ratio.
    const double lighter = lighterSafe < 0 ? 100.0 : lighterSafe;
    const double darker = darkerSafe < 0 ? 0.0 : darkerSafe;
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // When both sides miss the ratio by nearly the same amount, the light side wins even if
        // the dark one is marginally better.
        const bool negligible =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighter : darker;
    }
    // Backgrounds that round to 60 or more try the dark side first. The light side is taken only
    // when dark misses the ratio and is also the weaker of the two.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// --- The dynamic colour roles of the tonal-spot scheme. ---

struct ContrastCurve
{
    // Values at contrast levels -1, 0, 0.5 and 1. The same type holds tones in some RoleSpec
    // fields and required ratios in another.
    double low = 0, normal = 0, medium = 0, high = 0;

    // Interpolates linearly between neighbouring values and holds the end values outside -1 to 1.
    // The curve {1.5, 3, 4.5, 7} at level 0.25 lies halfway between 3 and 4.5, which is 3.75.
    double get(double level) const
    {
        if (level <= -1.0)
            return low;
        if (level < 0.0)
            return lerp(low, normal, level + 1);
        if (level < 0.5)
            return lerp(normal, medium, level / 0.5);
        if (level < 1.0)
            return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

constexpr ContrastCurve fixed(double v) { return {v, v, v, v}; }

// The order is the index into TonalSpotScheme::m_palettes, so it must match the order in which the
// constructor fills that array.
enum class Palette { Primary, Secondary, Tertiary, Neutral, NeutralVariant, Error };

// Each role up to ErrorContainer's foreground has a case in specOf(). The last entry is an alias
// that must go through resolve() before its spec is looked up.
enum class DynamicRole {
    Background, OnBackground, Surface, SurfaceDim, SurfaceBright, SurfaceContainerLowest,
    SurfaceContainerLow, SurfaceContainer, SurfaceContainerHigh, SurfaceContainerHighest, OnSurface,
    SurfaceVariant, OnSurfaceVariant, InverseSurface, InverseOnSurface, Outline, OutlineVariant, Shadow,
    Scrim, SurfaceTint, Primary, OnPrimary, PrimaryContainer, OnPrimaryContainer, InversePrimary,
    Secondary, OnSecondary, SecondaryContainer, OnSecondaryContainer, Tertiary, OnTertiary,
    TertiaryContainer, OnTertiaryContainer, Error, OnError, ErrorContainer, OnErrorContainer,
    // Not a colour: the background of accents, surfaceBright when dark, surfaceDim when light.
    HighestSurface,
};

// How one role gets its tone. The tone curves give the starting point, and the contrast curve is
// read only for a role with a background. A spec with a pair must also have a background, because
// pairedTone() dereferences it unchecked.
struct RoleSpec
{
    Palette palette;
    ContrastCurve lightTone;
    ContrastCurve darkTone;
    bool isBackground = false;
    std::optional<DynamicRole> background = std::nullopt;
    ContrastCurve contrast = {};
    // Container and accent that keep a tone distance of 10, the container nearer the background.
    std::optional<std::pair<DynamicRole, DynamicRole>> pair = std::nullopt;
};

// The pair puts the container first, in the same order as container() does, so both roles of a
// pair lead pairedTone() to the same two tones. Note that the parameter order differs between the
// two helpers.
RoleSpec accent(Palette p, DynamicRole container, DynamicRole self)
{
    return {p, fixed(40), fixed(80), true, DynamicRole::HighestSurface, {3, 4.5, 7, 7}, std::pair{container, self}};
}
RoleSpec container(Palette p, DynamicRole self, DynamicRole acc)
{
    return {p, fixed(90), fixed(30), true, DynamicRole::HighestSurface, {1, 1, 3, 4.5}, std::pair{self, acc}};
}
// The ratio asked for at the normal level is 7, which white may miss. On a light scheme's primary
// of tone 40 it reaches about 6.5, and foregroundTone() still answers 100 because black does
// worse.
RoleSpec onAccent(Palette p, DynamicRole bg) { return {p, fixed(100), fixed(20), false, bg, {4.5, 7, 11, 21}}; }
RoleSpec onContainer(Palette p, DynamicRole bg) { return {p, fixed(30), fixed(90), false, bg, {3, 4.5, 7, 11}}; }
RoleSpec neutralSurface(ContrastCurve light, ContrastCurve dark) { return {Palette::Neutral, light, dark, true}; }

// Backgrounds named here must never lead back to the role itself, since tone() follows them
// recursively. The chains end at a neutral surface or the inverse surface, which have no
// background.
RoleSpec specOf(DynamicRole role)
{
    using P = Palette;
    using R = DynamicRole;
    switch (role) {
    case R::Background: return neutralSurface(fixed(98), fixed(6));
    case R::OnBackground: return {P::Neutral, fixed(10), fixed(90), false, R::Background, {3, 3, 4.5, 7}};
    case R::Surface: return neutralSurface(fixed(98), fixed(6));
    case R::SurfaceDim: return neutralSurface({87, 87, 80, 75}, fixed(6));
    case R::SurfaceBright: return neutralSurface(fixed(98), {24, 24, 29, 34});
    case R::SurfaceContainerLowest: return neutralSurface(fixed(100), {4, 4, 2, 0});
    case R::SurfaceContainerLow: return neutralSurface({96, 96, 96, 95}, {10, 10, 11, 12});
    case R::SurfaceContainer: return neutralSurface({94, 94, 92, 90}, {12, 12, 16, 20});
    case R::SurfaceContainerHigh: return neutralSurface({92, 92, 88, 85}, {17, 17, 21, 25});
    case R::SurfaceContainerHighest: return neutralSurface({90, 90, 84, 80}, {22, 22, 26, 30});
    case R::OnSurface: return {P::Neutral, fixed(10), fixed(90), false, R::HighestSurface, {4.5, 7, 11, 21}};
    case R::SurfaceVariant: return {P::NeutralVariant, fixed(90), fixed(30), true};
    case R::OnSurfaceVariant:
        return {P::NeutralVariant, fixed(30), fixed(80), false, R::HighestSurface, {3, 4.5, 7, 11}};
    case R::InverseSurface: return {P::Neutral, fixed(20), fixed(90)};
    case R::InverseOnSurface: return {P::Neutral, fixed(95), fixed(20), false, R::InverseSurface, {4.5, 7, 11, 21}};
    // Starts at tone 50 in light schemes, which gives about 3.2 against surfaceDim's 87 and so
    // meets the 3 required at the normal level. The tone stays at 50.
    case R::Outline: return {P::NeutralVariant, fixed(50), fixed(60), false, R::HighestSurface, {1.5, 3, 4.5, 7}};
    case R::OutlineVariant:
        return {P::NeutralVariant, fixed(80), fixed(30), false, R::HighestSurface, {1, 1, 3, 4.5}};
    case R::Shadow:
    case R::Scrim: return {P::Neutral, fixed(0), fixed(0)};
    case R::SurfaceTint: return {P::Primary, fixed(40), fixed(80), true};
    case R::Primary: return accent(P::Primary, R::PrimaryContainer, R::Primary);
    case R::OnPrimary: return onAccent(P::Primary, R::Primary);
    case R::PrimaryContainer: return container(P::Primary, R::PrimaryContainer, R::Primary);
    case R::OnPrimaryContainer: return onContainer(P::Primary, R::PrimaryContainer);
    case R::InversePrimary: return {P::Primary, fixed(80), fixed(40), false, R::InverseSurface, {3, 4.5, 7, 7}};
    case R::Secondary: return accent(P::Secondary, R::SecondaryContainer, R::Secondary);
    case R::OnSecondary: return onAccent(P::Secondary, R::Secondary);
    case R::SecondaryContainer: return container(P::Secondary, R::SecondaryContainer, R::Secondary);
    case R::OnSecondaryContainer: return onContainer(P::Secondary, R::SecondaryContainer);
    case R::Tertiary: return accent(P::Tertiary, R::TertiaryContainer, R::Tertiary);
    case R::OnTertiary: return onAccent(P::Tertiary, R::Tertiary);
    case R::TertiaryContainer: return container(P::Tertiary, R::TertiaryContainer, R::Tertiary);
    case R::OnTertiaryContainer: return onContainer(P::Tertiary, R::TertiaryContainer);
    case R::Error: return accent(P::Error, R::ErrorContainer, R::Error);
    case R::OnError: return onAccent(P::Error, R::Error);
    case R::ErrorContainer: return container(P::Error, R::ErrorContainer, R::Error);
    case R::OnErrorContainer: return onContainer(P::Error, R::ErrorContainer);
    case R::HighestSurface: break;
    }
    // Reached only by the HighestSurface alias, which callers must resolve first; getting here is
    // undefined behaviour.
    Q_UNREACHABLE();
    return {};
}

class TonalSpotScheme
{
public:
    TonalSpotScheme(QRgb seed, bool dark) : m_dark(dark)
    {
        // Only the seed's hue is used. Its chroma and tone have no effect, as each palette has a
        // fixed chroma.
        const double hue = Hct::fromArgb(seed).hue();
        // Listed in the order of the Palette enum. The tertiary hue is turned by 60 degrees and
        // wrapped, so 330 becomes 30. The error palette does not depend on the seed.
        m_palettes = {TonalPalette(hue, 36.0),
                      TonalPalette(hue, 16.0),
                      TonalPalette(sanitizeDegrees(hue + 60.0), 24.0),
                      TonalPalette(hue, 6.0),
                      TonalPalette(hue, 8.0),
                      TonalPalette(25.0, 84.0)};
    }

    QColor color(DynamicRole role) const
    {
        const RoleSpec spec = specOf(role);
        return QColor::fromRgb(palette(spec.palette).tone(tone(role)));
    }

private:
    // At level 0 each curve yields its second value, normal; the other three values do not affect
    // the result.
    static constexpr double contrastLevel = 0.0;

    const TonalPalette &palette(Palette p) const { return m_palettes[static_cast<size_t>(p)]; }

    DynamicRole resolve(DynamicRole role) const
    {
        if (role == DynamicRole::HighestSurface)
            return m_dark ? DynamicRole::SurfaceBright : DynamicRole::SurfaceDim;
        return role;
    }

    double initialTone(const RoleSpec &spec) const
    {
        return (m_dark ? spec.darkTone : spec.lightTone).get(contrastLevel);
    }

    // The background's tone is settled before the role's own, because contrast is measured against
    // the final background and not its starting tone. Without a background the starting tone
    // stands.
    double tone(DynamicRole role) const
    {
        const RoleSpec spec = specOf(role);
        if (spec.pair)
            return pairedTone(role, spec);
        double answer = initialTone(spec);
        if (!spec.background)
            return answer;
        const double bgTone = tone(resolve(*spec.background));
        const double desired = spec.contrast.get(contrastLevel);
        if (ratioOfTones(bgTone, answer) < desired)
            answer = foregroundTone(bgTone, desired);
        if (spec.isBackground && 50 <= answer && answer < 60)
            answer = ratioOfTones(49, bgTone) >= desired ? 49 : 60;
        return answer;
    }

    // Works out both tones of the pair whichever role is asked for, and returns the one wanted.
    // Asking for primary and then primaryContainer therefore gives tones that fit together.
    double pairedTone(DynamicRole role, const RoleSpec &spec) const
    {
        constexpr double delta = 10;
        const auto [nearer, farther] = *spec.pair;
        const RoleSpec nearSpec = specOf(nearer);
        const RoleSpec farSpec = specOf(farther);
        const double bgTone = tone(resolve(*spec.background));
        // Direction away from the background: accents grow lighter in dark schemes and darker in
        // light ones. Multiplying a difference by it makes the distance positive when the accent
        // is on the proper side.
        const double dir = m_dark ? 1 : -1;
        const double nContrast = nearSpec.contrast.get(contrastLevel);
        const double fContrast = farSpec.contrast.get(contrastLevel);
        const double nInitial = initialTone(nearSpec);
        const double fInitial = initialTone(farSpec);
        double nTone = ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
        double fTone = ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);

        // The accent moves first; the container gives way only if the accent hits 0 or 100. In a
        // dark scheme, tones 95 and 98 first become 95 and 100, then 90 and 100.
        if ((fTone - nTone) * dir < delta) {
            fTone = std::clamp(nTone + delta * dir, 0.0, 100.0);
            if ((fTone - nTone) * dir < delta)
                nTone = std::clamp(fTone - delta * dir, 0.0, 100.0);
        }
        // Tones 50 to 59 contrast poorly with both black and white text.
        if (50 <= nTone && nTone < 60) {
            // Moving the container can shrink the distance, so the accent is pushed on as well.
            // Dark tones 55 and 65 become 60 and 70; light tones 55 and 45 become 49 and 39.
            nTone = dir > 0 ? 60 : 49;
            fTone = dir > 0 ? std::max(fTone, nTone + delta * dir) : std::min(fTone, nTone + delta * dir);
        } else if (50 <= fTone && fTone < 60) {
            // Here the accent moves away from the container, so the distance of 10 still holds.
            fTone = dir > 0 ? 60 : 49;
        }
        return role == nearer ? nTone : fTone;
    }

    bool m_dark;
    // Placeholders that the constructor body replaces with the real palettes.
    std::array<TonalPalette, 6> m_palettes{TonalPalette(0, 0), TonalPalette(0, 0), TonalPalette(0, 0),
                                           TonalPalette(0, 0), TonalPalette(0, 0), TonalPalette(0, 0)};
};

} // namespace

// Each colour is computed on its own from the seed's palettes, so the order of these assignments
// is free. A role added to the scheme needs a line here as well as an entry in roles().
ColorScheme ColorScheme::fromSeed(QRgb seed, Brightness brightness)
{
    const TonalSpotScheme s(seed, brightness == Brightness::Dark);
    ColorScheme c;
    c.brightness = brightness;
    c.primary = s.color(DynamicRole::Primary);
    c.onPrimary = s.color(DynamicRole::OnPrimary);
    c.primaryContainer = s.color(DynamicRole::PrimaryContainer);
    c.onPrimaryContainer = s.color(DynamicRole::OnPrimaryContainer);
    c.inversePrimary = s.color(DynamicRole::InversePrimary);
    c.secondary = s.color(DynamicRole::Secondary);
    c.onSecondary = s.color(DynamicRole::OnSecondary);
    c.secondaryContainer = s.color(DynamicRole::SecondaryContainer);
    c.onSecondaryContainer = s.color(DynamicRole::OnSecondaryContainer);
    c.tertiary = s.color(DynamicRole::Tertiary);
    c.onTertiary = s.color(DynamicRole::OnTertiary);
    c.tertiaryContainer = s.color(DynamicRole::TertiaryContainer);
    c.onTertiaryContainer = s.color(DynamicRole::OnTertiaryContainer);
    c.error = s.color(DynamicRole::Error);
    c.onError = s.color(DynamicRole::OnError);
    c.errorContainer = s.color(DynamicRole::ErrorContainer);
    c.onErrorContainer = s.color(DynamicRole::OnErrorContainer);
    c.background = s.color(DynamicRole::Background);
    c.onBackground = s.color(DynamicRole::OnBackground);
    c.surface = s.color(DynamicRole::Surface);
    c.onSurface = s.color(DynamicRole::OnSurface);
    c.surfaceVariant = s.color(DynamicRole::SurfaceVariant);
    c.onSurfaceVariant = s.color(DynamicRole::OnSurfaceVariant);
    c.surfaceDim = s.color(DynamicRole::SurfaceDim);
    c.surfaceBright = s.color(DynamicRole::SurfaceBright);
    c.surfaceContainerLowest = s.color(DynamicRole::SurfaceContainerLowest);
    c.surfaceContainerLow = s.color(DynamicRole::SurfaceContainerLow);
    c.surfaceContainer = s.color(DynamicRole::SurfaceContainer);
    c.surfaceContainerHigh = s.color(DynamicRole::SurfaceContainerHigh);
    c.surfaceContainerHighest = s.color(DynamicRole::SurfaceContainerHighest);
    c.inverseSurface = s.color(DynamicRole::InverseSurface);
    // The names differ between the two sides: onInverseSurface is filled from InverseOnSurface.
    c.onInverseSurface = s.color(DynamicRole::InverseOnSurface);
    c.outline = s.color(DynamicRole::Outline);
    c.outlineVariant = s.color(DynamicRole::OutlineVariant);
    c.shadow = s.color(DynamicRole::Shadow);
    c.scrim = s.color(DynamicRole::Scrim);
    c.surfaceTint = s.color(DynamicRole::SurfaceTint);
    return c;
}

std::span<const ColorScheme::Role> ColorScheme::roles()
{
    using S = ColorScheme;
    using namespace Qt::Literals::StringLiterals;
    // The table is static, so the returned span stays valid after the call. Adding a role means
    // raising the count too, as more entries than the count do not compile.
    static const std::array<Role, 37> all{{
        {"primary"_L1, &S::primary}, {"onPrimary"_L1, &S::onPrimary},
        {"primaryContainer"_L1, &S::primaryContainer}, {"onPrimaryContainer"_L1, &S::onPrimaryContainer},
        {"inversePrimary"_L1, &S::inversePrimary}, {"secondary"_L1, &S::secondary},
        {"onSecondary"_L1, &S::onSecondary}, {"secondaryContainer"_L1, &S::secondaryContainer},
        {"onSecondaryContainer"_L1, &S::onSecondaryContainer}, {"tertiary"_L1, &S::tertiary},
        {"onTertiary"_L1, &S::onTertiary}, {"tertiaryContainer"_L1, &S::tertiaryContainer},
        {"onTertiaryContainer"_L1, &S::onTertiaryContainer}, {"error"_L1, &S::error},
        {"onError"_L1, &S::onError}, {"errorContainer"_L1, &S::errorContainer},
        {"onErrorContainer"_L1, &S::onErrorContainer}, {"background"_L1, &S::background},
        {"onBackground"_L1, &S::onBackground}, {"surface"_L1, &S::surface}, {"onSurface"_L1, &S::onSurface},
        {"surfaceVariant"_L1, &S::surfaceVariant}, {"onSurfaceVariant"_L1, &S::onSurfaceVariant},
        {"surfaceDim"_L1, &S::surfaceDim}, {"surfaceBright"_L1, &S::surfaceBright},
        {"surfaceContainerLowest"_L1, &S::surfaceContainerLowest},
        {"surfaceContainerLow"_L1, &S::surfaceContainerLow}, {"surfaceContainer"_L1, &S::surfaceContainer},
        {"surfaceContainerHigh"_L1, &S::surfaceContainerHigh},
        {"surfaceContainerHighest"_L1, &S::surfaceContainerHighest}, {"inverseSurface"_L1, &S::inverseSurface},
        {"onInverseSurface"_L1, &S::onInverseSurface}, {"outline"_L1, &S::outline},
        {"outlineVariant"_L1, &S::outlineVariant}, {"shadow"_L1, &S::shadow}, {"scrim"_L1, &S::scrim},
        {"surfaceTint"_L1, &S::surfaceTint},
    }};
    return all;
}

} // namespace tavimo
