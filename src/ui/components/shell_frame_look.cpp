#include "ui/components/shell_frame_look.h"

#include "ui/components/app_panel.h"
#include "ui/components/style_colors.h"

#include <QPainter>

#include <algorithm>

namespace tavimo {

namespace {

// The status chip's quiet tint of the ink colour.
constexpr double chipTintLight = 0.05;
constexpr double chipTintDark = 0.08;
// The HUD template writes its labels spaced out, as on its tiles.
constexpr double hudLetterSpacing = 0.15;
// The frame's own corners (the panel's and the floating tab bar's) and tab colours, the same in every template: the blue selected tab
// with white ink and the grey unselected ink stay readable over every template's bar.
constexpr double panelRadius = 30;
constexpr double barRadius = 28;
constexpr QRgb selectedTabFill = 0xFF3B82F6;
constexpr QRgb selectedTabBorderDark = 0xFF60A5FA;
constexpr QRgb selectedTabBorderLight = 0xFF2563EB;
constexpr double selectedTabBorderAlphaDark = 0.65;
constexpr double selectedTabBorderAlphaLight = 0.45;
constexpr QRgb tabInkDark = 0xFFB6BDC8;
constexpr QRgb tabInkLight = 0xFF4B5563;
constexpr double tabRadius = 18;
// The content panel's hairline where the template's own panel has no edge that reads on it.
constexpr double panelEdgeAlphaDark = 0.1;
constexpr double panelEdgeAlphaLight = 0.08;

} // namespace

ShellFrameLook ShellFrameLook::of(const AppTheme &theme, bool enableBlur)
{
    const AppStyle style = theme.styleOrDefault();
    const ColorScheme &c = theme.scheme;
    const bool dark = theme.isDark();
    const double s = style.strokeWidth;

    ShellFrameLook look;
    look.pageFill = theme.pageBackground;
    look.panel = AppPanel::decorationFor(theme, enableBlur);
    look.panel.radius = panelRadius;
    if (style.templ == UiTemplate::MangaStoryboard || style.templ == UiTemplate::ProTool)
        look.panel.outline = BorderSide{withOpacity(dark ? Qt::white : Qt::black, dark ? panelEdgeAlphaDark : panelEdgeAlphaLight), 1.0};

    // The bar is a panel of the template in the bar colour: translucent for glass templates.
    look.bar = look.panel;
    look.bar.fill = theme.barFill;
    look.bar.fillTo.reset();
    look.bar.radius = barRadius;
    if (!look.bar.outline)
        look.bar.outline = theme.cardShape.side;

    look.selectedTab.fill = QColor::fromRgba(selectedTabFill);
    look.selectedTab.radius = tabRadius;
    QColor tabBorder = QColor::fromRgba(dark ? selectedTabBorderDark : selectedTabBorderLight);
    tabBorder.setAlphaF(dark ? selectedTabBorderAlphaDark : selectedTabBorderAlphaLight);
    look.selectedTab.outline = BorderSide{tabBorder, 1.0};

    look.chip.fill = opacityPair(c.onSurface, chipTintLight, chipTintDark, dark);
    look.chip.radius = theme.chipShape.radius;
    // Without an outline of its own the chip keeps the toolkit's thin chip outline.
    look.chip.outline = theme.chipShape.side ? theme.chipShape.side : BorderSide{theme.outlineColor, 1.0};

    look.titleInk = c.onSurface;
    look.selectedInk = Qt::white;
    look.ink = QColor::fromRgba(dark ? tabInkDark : tabInkLight);
    look.labelLetterSpacing = style.templ == UiTemplate::NeonHud ? hudLetterSpacing : 0;

    switch (style.templ) {
    case UiTemplate::NeonHud:
        look.hudFrame = HudFramePainter{opacityPair(c.primary, 1.0, 0.9, dark), std::max(1.0, s + 0.4)};
        break;
    case UiTemplate::PixelArcade:
        look.pixelFrame = PixelFramePainter{opacityPair(c.secondary, 0.80, 0.60, dark), std::max(1.2, s + 0.8)};
        break;
    case UiTemplate::StickerJournal:
        look.tape = TapeDecoration{c.secondaryContainer.isValid() ? c.secondaryContainer : c.secondary};
        break;
    default: break;
    }
    return look;
}

void ShellFrameLook::paintOrnaments(QPainter &painter, const QRectF &panelBox) const
{
    if (!hudFrame && !pixelFrame && !tape)
        return;
    painter.save();
    painter.translate(panelBox.topLeft());
    if (hudFrame)
        hudFrame->paint(painter, panelBox.size());
    if (pixelFrame)
        pixelFrame->paint(painter, panelBox.size());
    if (tape)
        tape->paint(painter, panelBox.size());
    painter.restore();
}

} // namespace tavimo
