/*
 * Works out how a field looks on the surface it stands on, then paints its box. The palette's
 * window colour decides whether the widget's own theme applies or a twin of it in the other
 * brightness. The look is copied out of that theme, with palette colours standing in for theme
 * colours that are not set. Painting then uses only the copied values, so a caller may change a
 * look before painting it.
 */
#include "ui/components/kit_field_look.h"

#include "ui/theme_scope.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tavimo {

namespace {

constexpr double fieldDarkSurfaceLightness = 0.5;
constexpr double fieldDisabledOpacity = 0.38;

} // namespace

const AppTheme &themeOnSurface(const QWidget *widget, const QPalette &palette)
{
    const AppTheme &theme = ThemeScope::of(widget);
    const bool darkSurface = palette.color(QPalette::Active, QPalette::Window).lightnessF() < fieldDarkSurfaceLightness;
    if (darkSurface == theme.isDark())
        return theme;
    // Built once per template and brightness: the twin is asked for on every paint of such a panel.
    static AppTheme twin;
    // The single slot keeps the theme of the last key. Another key overwrites it in place, so a
    // reference returned earlier then shows the new theme's values; read it before looking up
    // another surface.
    static std::optional<std::tuple<UiTemplate, bool, bool>> twinOf;
    const AppStyle style = theme.styleOrDefault();
    const auto key = std::tuple{style.templ, style.compact, darkSurface};
    if (twinOf != key) {
        twin = darkSurface ? AppTheme::dark(style.compact, std::nullopt, style.templ)
                           : AppTheme::light(style.compact, std::nullopt, style.templ);
        twinOf = key;
    }
    return twin;
}

KitFieldLook KitFieldLook::of(const QWidget *widget, const QPalette &palette)
{
    const AppTheme &theme = themeOnSurface(widget, palette);
    KitFieldLook look;
    look.fill = theme.inputFill.isValid() ? theme.inputFill : palette.color(QPalette::Base);
    look.radius = theme.inputBorder.radius;
    if (theme.inputEnabledBorder)
        look.outline = theme.inputEnabledBorder->side;
    if (theme.inputFocusedBorder)
        look.focusedOutline = theme.inputFocusedBorder->side;
    const QMarginsF p = theme.inputContentPadding;
    // Rounded to the nearest pixel, where a plain cast would cut: 11.6 gives 12, not 11.
    look.padding = QMargins(int(std::lround(p.left())), int(std::lround(p.top())), int(std::lround(p.right())),
                            int(std::lround(p.bottom())));
    look.ink = theme.scheme.onSurface.isValid() ? theme.scheme.onSurface : palette.color(QPalette::Text);
    look.mutedInk = theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant
                                                             : palette.color(QPalette::PlaceholderText);
    return look;
}

void KitFieldLook::paint(QPainter &painter, const QRectF &rect, bool focused, bool enabled) const
{
    // A focused field without a focus outline keeps its normal one.
    const std::optional<BorderSide> side = focused && focusedOutline ? focusedOutline : outline;
    // A pen straddles its path, so moving the path in by half the width keeps the stroke inside
    // rect. The radius shrinks by the same amount: width 2 and radius 12 give a path of radius 11
    // whose stroke has an outer radius of 12.
    const double inset = side ? side->width / 2 : 0;
    const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
    const double r = std::clamp(radius - inset, 0.0, box.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the painter's opacity, so a fade already set by the caller still counts.
    if (!enabled)
        painter.setOpacity(painter.opacity() * fieldDisabledOpacity);
    painter.setBrush(fill);
    painter.setPen(side ? QPen(side->color, side->width) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, r, r);
    painter.restore();
}

} // namespace tavimo
