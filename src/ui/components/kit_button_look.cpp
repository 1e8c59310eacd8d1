/*
 * Holds three colours and a kind, and derives from them the fill, border, label and state layers
 * of a button. The colours come from a scheme or from a palette, and both ways end in the private
 * constructor, so paintFrame works the same for either. schemeFor picks the scheme beforehand and
 * is separate from the painting.
 */
#include "ui/components/kit_button_look.h"

#include "ui/app_theme.h"
#include "ui/theme_scope.h"

#include <QPainter>

namespace tavimo {

namespace {

constexpr double hoverLayer = 0.08;
constexpr double pressLayer = 0.12;

QColor withAlpha(QColor c, double alpha)
{
    // Scales the alpha the colour already has instead of replacing it.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

} // namespace

KitButtonLook::KitButtonLook(QColor primary, QColor onPrimary, QColor outline, Kind kind)
    : m_primary(primary), m_onPrimary(onPrimary), m_outline(outline), m_kind(kind)
{
}

KitButtonLook::KitButtonLook(const ColorScheme &scheme, Kind kind)
    : KitButtonLook(scheme.primary, scheme.onPrimary, scheme.outline, kind)
{
}

KitButtonLook KitButtonLook::fromPalette(const QPalette &palette, Kind kind)
{
    // The Active group is named outright, so the colours do not change when the window loses
    // focus.
    return KitButtonLook(palette.color(QPalette::Active, QPalette::Highlight),
                         palette.color(QPalette::Active, QPalette::HighlightedText),
                         palette.color(QPalette::Active, QPalette::Mid), kind);
}

ColorScheme KitButtonLook::schemeFor(const QWidget *button, bool onDarkSurface)
{
    const AppTheme &theme = ThemeScope::of(button);
    // A theme that is already dark serves as it is; only a light one needs a dark scheme built
    // from its template.
    if (!onDarkSurface || theme.isDark())
        return theme.scheme;
    const AppStyle style = theme.styleOrDefault();
    return AppTheme::dark(style.compact, std::nullopt, style.templ).scheme;
}

QFont KitButtonLook::labelFont(QFont base)
{
    base.setWeight(QFont::DemiBold);
    return base;
}

QColor KitButtonLook::fill() const
{
    return m_kind == Kind::Filled ? m_primary : QColor(Qt::transparent);
}

QColor KitButtonLook::border() const
{
    return m_kind == Kind::Outlined ? m_outline : QColor(Qt::transparent);
}

QColor KitButtonLook::label() const
{
    return m_kind == Kind::Filled ? m_onPrimary : m_primary;
}

void KitButtonLook::paintFrame(QPainter &p, const QRectF &rect, State state) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied, so that a fade the caller has already set still counts.
    if (!state.enabled)
        p.setOpacity(p.opacity() * disabledOpacity);
    // The inset leaves room for the outline's stroke. A rect 40 high gives a box of 38 and a
    // radius of 19, which makes the ends half circles.
    const QRectF box = rect.adjusted(1, 1, -1, -1);
    const double radius = box.height() / 2;
    p.setPen(m_kind == Kind::Outlined ? QPen(m_outline, 1) : QPen(Qt::NoPen));
    p.setBrush(m_kind == Kind::Filled ? QBrush(m_primary) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(box, radius, radius);
    // Press wins over hover, and a disabled button shows neither.
    if (state.enabled && (state.pressed || state.hovered)) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(label(), state.pressed ? pressLayer : hoverLayer));
        p.drawRoundedRect(box, radius, radius);
    }
    if (state.focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(label(), 2));
        // Box and radius shrink by the same 3, so the ring runs parallel to the pill's edge.
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
    p.restore();
}

} // namespace tavimo
