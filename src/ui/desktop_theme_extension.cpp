/*
 * Supplies the desktop palette: two constant sets, a lookup by place in the view tree, a blend and
 * the conversion to an app theme. A table of member pointers lets make and lerp treat the colours
 * as an indexed list, so the value lists must keep the table's order. The lookup prefers the
 * nearest DesktopPaletteScope and registers the asking widget there, which is how setPalette
 * reaches it; without a scope the theme's brightness decides.
 */
#include "ui/desktop_theme_extension.h"

#include "ui/app_theme.h"
#include "ui/theme_scope.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavimo {

namespace {

using Field = QColor DesktopThemeExtension::*;
// Declaration order, for lerp.
constexpr std::array<Field, 24> fields{
    &DesktopThemeExtension::background,
    &DesktopThemeExtension::backgroundGradientStart,
    &DesktopThemeExtension::backgroundGradientEnd,
    &DesktopThemeExtension::sidebarBackground,
    &DesktopThemeExtension::surface,
    &DesktopThemeExtension::surfaceRaised,
    &DesktopThemeExtension::border,
    &DesktopThemeExtension::textPrimary,
    &DesktopThemeExtension::textSecondary,
    &DesktopThemeExtension::textMuted,
    &DesktopThemeExtension::link,
    &DesktopThemeExtension::accent,
    &DesktopThemeExtension::topBarTranslucent,
    &DesktopThemeExtension::topBarBackground,
    &DesktopThemeExtension::controlBackground,
    &DesktopThemeExtension::controlSelected,
    &DesktopThemeExtension::tabInactiveText,
    &DesktopThemeExtension::imageScrim,
    &DesktopThemeExtension::posterOverlay,
    &DesktopThemeExtension::overlayButtonBackground,
    &DesktopThemeExtension::badge,
    &DesktopThemeExtension::shadow,
    &DesktopThemeExtension::hoverOutline,
    &DesktopThemeExtension::focusOutline,
};

// Matches by position alone: in dark(), index 6 is 0x33474747 and lands in border with alpha 0x33,
// or 20%. A new colour needs the same place in the table and in both value lists.
DesktopThemeExtension make(const std::array<QRgb, 24> &values)
{
    DesktopThemeExtension e;
    for (size_t i = 0; i < fields.size(); ++i)
        e.*fields[i] = QColor::fromRgba(values[i]);
    return e;
}

// Rounds to nearest and does not clamp t, so t must lie in 0 to 1 for the result to stay between a
// and b.
int mix(int a, int b, double t) { return int(std::lround(a + (b - a) * t)); }

} // namespace

const DesktopThemeExtension &DesktopThemeExtension::dark()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const DesktopThemeExtension palette = make({
        0xFF070707, 0xFF0B0B0B, 0xFF020202, 0xF0111111, 0xFF161616, 0xFF1E1E1E, 0x33474747, 0xFFFFFFFF,
        0xFFD0D0D0, 0xFF7F7F7F, 0xFFA7A7A7, 0xFF4CAF50, 0x66000000, 0xF0000000, 0x331A1A1A, 0xFF232323,
        0xAAFFFFFF, 0xAA000000, 0xBF000000, 0xA8000000, 0xFF4CAF50, 0x8A000000, 0x424CAF50, 0xFF78D37C,
    });
    return palette;
}

const DesktopThemeExtension &DesktopThemeExtension::light()
{
    static const DesktopThemeExtension palette = make({
        0xFFF4F6FA, 0xFFF8FAFD, 0xFFEFF3F8, 0xF7FFFFFF, 0xFFFFFFFF, 0xFFF6F9FD, 0x1F3B4A5A, 0xFF1A2433,
        0xFF4F5F73, 0xFF76859A, 0xFF2C5FB8, 0xFF3D8B40, 0xCFFFFFFF, 0xEEFFFFFF, 0xDDE9F0F8, 0xFFFFFFFF,
        0xFF6B7B90, 0x3DFFFFFF, 0x52000000, 0xD6FFFFFF, 0xFF3D8B40, 0x1A000000, 0x1A2C5FB8, 0xFF2563EB,
    });
    return palette;
}

const DesktopThemeExtension &DesktopThemeExtension::of(const AppTheme &theme, const DesktopThemeExtension *own)
{
    if (own)
        return *own;
    return theme.isDark() ? dark() : light();
}

const DesktopThemeExtension &DesktopThemeExtension::of(const QWidget *context)
{
    // The reference points into the scope, so it changes with setPalette and ends with the scope;
    // copy it to keep it longer.
    if (auto *scope = InheritedScope::nearest<DesktopPaletteScope>(context)) {
        scope->addDependant(context);
        return scope->palette();
    }
    return of(ThemeScope::of(context), nullptr);
}

DesktopPaletteScope::DesktopPaletteScope(QWidget *host, DesktopThemeExtension palette)
    : InheritedScope(host), m_palette(std::move(palette))
{
}

void DesktopPaletteScope::setPalette(DesktopThemeExtension palette)
{
    // An equal palette returns early, which spares the dependants a needless notification.
    if (palette == m_palette)
        return;
    // Stored before notifying, so a dependant that asks again at once gets the new colours.
    m_palette = std::move(palette);
    notifyDependants();
}

DesktopThemeExtension DesktopThemeExtension::lerp(const DesktopThemeExtension *other, double t) const
{
    if (!other)
        return *this;
    DesktopThemeExtension out;
    for (Field f : fields) {
        const QColor a = this->*f;
        const QColor b = other->*f;
        // Blends 8-bit channels without premultiplying by alpha. Dark to light at t = 0.5 takes
        // the red of background from 7 towards 244: 125.5, rounded to 126.
        out.*f = QColor(mix(a.red(), b.red(), t), mix(a.green(), b.green(), t), mix(a.blue(), b.blue(), t),
                        mix(a.alpha(), b.alpha(), t));
    }
    return out;
}

AppTheme withDesktopTheme(const AppTheme &theme, const DesktopThemeExtension &palette)
{
    const Brightness brightness = theme.scheme.brightness;
    AppTheme out = theme;
    // Replaces the whole scheme, so it has to come before the primary and surface set below.
    out.scheme = ColorScheme::fromSeed(palette.accent.rgba(), brightness);
    out.scheme.primary = palette.accent;
    out.scheme.surface = palette.surface;
    out.pageBackground = palette.background;
    out.cardColor = palette.surface;
    // Refers to the copy's text theme; the caller's theme stays as it was.
    TextTheme &t = out.text;
    for (TextStyle *style : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
                             &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge,
                             &t.bodyMedium, &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
        style->underline = false;
    return out;
}

QColor desktopAlpha(const QColor &color, double alpha)
{
    QColor c = color;
    // 0.5 gives half opacity even to a colour that was at 20%. The clamp keeps the value in the
    // range setAlphaF accepts.
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace tavimo
