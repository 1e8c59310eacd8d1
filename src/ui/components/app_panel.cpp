/*
 * Draws the frame around a settings section in one of three surfaces picked by the theme's
 * template. One BoxDecoration computed from the theme supplies the fill, outline, radius and
 * shadows, but painting is split: the panel paints fill and outline inside its own rect, and the
 * underlay paints the shadows outside it. paintEvent works the decoration out anew each time,
 * while the underlay has to be handed its shadows, so applyGlow runs at construction, at each
 * showing and at each change of theme.
 */
#include "ui/components/app_panel.h"

#include "ui/components/frosted_card.h"
#include "ui/components/shadow_underlay.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tavimo {

AppPanel::AppPanel(QWidget *child, QMarginsF padding, bool enableBlur, QWidget *parent)
    : ThemedWidget(parent), m_layout(new QVBoxLayout(this)), m_padding(padding), m_enableBlur(enableBlur)
{
    if (child)
        m_layout->addWidget(child);
    // The box's frame stands on the panel's edge, around its rows; its shadow or glow reaches
    // beyond the panel, so the underlay paints it in the panel's parent, under every section.
    m_glow = new ShadowUnderlay(this, nullptr, ShadowUnderlay::Stacking::Lowest);
    applyMargins();
    // This uses m_glow, so it has to come after the underlay is created.
    applyGlow();
}

void AppPanel::applyGlow()
{
    const BoxDecoration d = decoration();
    // Frosted and card surfaces pass an empty list, so a switch from NeonHud to ProTool also takes
    // the old glow away.
    m_glow->setShadows(surface() == Surface::Box ? d.shadows : QList<BoxShadow>(), d.radius);
}

AppPanel::Surface AppPanel::surfaceFor(UiTemplate look)
{
    // A template without a case here counts as a box, and so may have a shadow.
    switch (look) {
    case UiTemplate::CandyGlass:
    case UiTemplate::WashiWatercolor: return Surface::Frosted;
    case UiTemplate::MinimalCovers:
    case UiTemplate::ProTool: return Surface::Card;
    default: return Surface::Box;
    }
}

AppPanel::Surface AppPanel::surface() const
{
    return surfaceFor(styleOf(this).templ);
}

BoxDecoration AppPanel::decorationFor(const AppTheme &theme, bool enableBlur)
{
    const AppStyle style = theme.styleOrDefault();
    const ColorScheme &c = theme.scheme;
    const bool dark = theme.isDark();
    const double r = style.panelRadius, s = style.strokeWidth;
    BoxDecoration d;
    // The panel radius is the starting value; the card templates replace it with the card shape's
    // radius, and the frosted ones return a decoration built elsewhere.
    d.radius = r;
    switch (style.templ) {
    case UiTemplate::CandyGlass:
    case UiTemplate::WashiWatercolor: return FrostedCard::decorationFor(theme, std::nullopt, enableBlur);
    case UiTemplate::MinimalCovers:
    case UiTemplate::ProTool:
        d.fill = theme.cardColor;
        d.radius = theme.cardShape.radius;
        d.outline = theme.cardShape.side;
        return d;
    case UiTemplate::StickerJournal:
        d.fill = opacityPair(c.surfaceContainerHigh, 0.96, 0.92, dark);
        d.outline = BorderSide{opacityPair(c.secondary, 0.55, 0.35, dark), s};
        d.shadows = {{opacityPair(shadowColorOf(theme), 0.12, 0.28, dark), QPointF(0, 10), 18, 0}};
        return d;
    case UiTemplate::NeonHud:
        d.fill = opacityPair(c.surfaceContainerHigh, 0.92, 0.78, dark);
        // Outlines grow from the style's stroke width: with a width of 1, NeonHud draws 1.4,
        // PixelArcade 1.8 and MangaStoryboard 2.
        d.outline = BorderSide{opacityPair(c.primary, 0.75, 0.60, dark), s + 0.4};
        // With no offset the glow is centred on the panel, unlike StickerJournal's shadow, which
        // falls 10 lower.
        d.shadows = {{opacityPair(c.primary, 0.14, 0.22, dark), QPointF(0, 0), 24, 1}};
        return d;
    case UiTemplate::PixelArcade:
        d.fill = c.surfaceContainerHigh;
        d.outline = BorderSide{opacityPair(c.secondary, 0.72, 0.55, dark), s + 0.8};
        return d;
    case UiTemplate::MangaStoryboard:
        d.fill = c.surface;
        d.outline = BorderSide{opacityPair(c.onSurface, 0.80, 0.55, dark), s + 1.0};
        return d;
    }
    return d;
}

BoxDecoration AppPanel::decoration() const
{
    return decorationFor(ThemeScope::of(this), m_enableBlur);
}

void AppPanel::applyMargins()
{
    // The layout takes whole pixels, so fractional padding is rounded here.
    m_layout->setContentsMargins(m_padding.toMargins());
}

void AppPanel::showEvent(QShowEvent *event)
{
    // A section built before its page joined the window's scope learns the scope's template
    // only here: the page's move into it reaches the page, not the sections inside.
    applyGlow();
    ThemedWidget::showEvent(event);
}

void AppPanel::themeChanged()
{
    applyMargins();
    applyGlow();
    ThemedWidget::themeChanged();
}

void AppPanel::paintEvent(QPaintEvent *)
{
    const BoxDecoration d = decoration();
    QPainter p(this);
    if (surface() == Surface::Frosted) {
        FrostedCard::paintFrosted(p, this, d, m_enableBlur);
        return;
    }
    // The shadows lie under the panel, painted by the underlay.
    p.setRenderHint(QPainter::Antialiasing);
    // Both calls take the full rect: paintOutline insets its stroke by half the width, so the
    // outline is not cut at the widget's edge.
    d.paintFill(p, QRectF(rect()));
    d.paintOutline(p, QRectF(rect()));
}

} // namespace tavimo
