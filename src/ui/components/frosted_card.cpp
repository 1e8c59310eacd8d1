/*
 * Derives a BoxDecoration from the theme and paints it, over a blurred backdrop when blur is on.
 * decorationFor and paintFrosted are static, so other widgets can draw the same surface without
 * being a FrostedCard; paintEvent joins the two for this one. The decoration is worked out afresh
 * at each paint, so a repaint is enough to follow a changed theme.
 */
#include "ui/components/frosted_card.h"

#include "ui/components/backdrop_blur.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavimo {

namespace {
constexpr double defaultRadius = 18;
} // namespace

FrostedCard::FrostedCard(QWidget *child, QMarginsF padding, std::optional<double> radius, bool enableBlur,
                         QWidget *parent)
    : ThemedWidget(parent), m_radius(radius), m_enableBlur(enableBlur)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding.toMargins());
    if (child)
        layout->addWidget(child);
}

BoxDecoration FrostedCard::decoration() const
{
    return decorationFor(ThemeScope::of(this), m_radius, m_enableBlur);
}

BoxDecoration FrostedCard::decorationFor(const AppTheme &theme, std::optional<double> radius, bool enableBlur)
{
    const bool dark = theme.isDark();
    // The theme may carry no style; the outline is then 1 wide.
    const double s = theme.style ? theme.style->strokeWidth : 1.0;
    BoxDecoration d;
    d.radius = radius ? *radius : theme.style ? theme.style->panelRadius : defaultRadius;
    const QColor base = theme.scheme.surfaceContainerHigh;
    // With blur the fill stays translucent, so the blurred backdrop shows through. Without it the
    // fill is nearly opaque, as the content behind would show through sharp, and no shadow is set.
    if (enableBlur) {
        d.fill = withOpacity(base, dark ? 0.62 : 0.78);
        d.fillTo = withOpacity(base, dark ? 0.48 : 0.68);
        d.shadows = {{opacityPair(shadowColorOf(theme), 0.12, 0.18, dark), QPointF(0, 10), 18, 0}};
    } else {
        d.fill = withOpacity(base, dark ? 0.98 : 1.0);
        d.fillTo = withOpacity(base, dark ? 0.92 : 0.96);
    }
    d.outline = BorderSide{opacityPair(theme.scheme.outlineVariant, 0.70, 0.42, dark), s};
    return d;
}

void FrostedCard::paintFrosted(QPainter &p, const QWidget *widget, const BoxDecoration &d, bool enableBlur)
{
    const QRectF box = widget->rect();
    const QPainterPath clip = BoxDecoration::roundedPath(box, d.radius);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    if (enableBlur)
        BackdropBlur::paint(p, widget, clip, BackdropBlur::defaultSigma);
    // The whole card is clipped, the shadow included, so it only darkens under the fill.
    d.paint(p, box);
}

void FrostedCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFrosted(p, this, decoration(), m_enableBlur);
}

} // namespace tavimo
