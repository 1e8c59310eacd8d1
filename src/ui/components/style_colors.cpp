/*
 * Small helpers that derive colours and style choices from a theme, shared by the widgets'
 * painting code.
 */
#include "ui/components/style_colors.h"

#include "ui/theme_scope.h"

#include <algorithm>

namespace tavimo {

QColor withOpacity(QColor color, double opacity)
{
    // Replaces the alpha rather than scaling it: a half-transparent colour given 0.14 ends at
    // 0.14. Values outside 0 to 1 are clamped, as setAlphaF() expects that range.
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor opacityPair(QColor color, double light, double dark, bool isDark)
{
    return withOpacity(color, isDark ? dark : light);
}

bool isGlassTemplate(UiTemplate look)
{
    switch (look) {
    case UiTemplate::CandyGlass:
    case UiTemplate::StickerJournal:
    case UiTemplate::NeonHud:
    case UiTemplate::WashiWatercolor: return true;
    default: return false;
    }
}

AppStyle styleOf(const QWidget *context)
{
    return ThemeScope::of(context).styleOrDefault();
}

QColor shadowColorOf(const AppTheme &theme)
{
    return theme.scheme.shadow.isValid() ? theme.scheme.shadow : QColor(Qt::black);
}

} // namespace tavimo
