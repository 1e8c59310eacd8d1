#pragma once

#include "ui/app_style.h"
#include "ui/color/color_scheme.h"
#include "ui/text_theme.h"

#include <QFont>
#include <QMarginsF>
#include <QPalette>
#include <QStringList>

#include <optional>

namespace tavimo {

struct BorderSide
{
    QColor color;
    double width = 1.0;
    bool operator==(const BorderSide &) const = default;
};

// A rounded rectangle, optionally outlined.
struct RoundedShape
{
    double radius = 0;
    std::optional<BorderSide> side;
    bool operator==(const RoundedShape &) const = default;
};

// The interface theme of one brightness: colour scheme, type scale, shared colours, component
// settings and the template's AppStyle. Pages read it at paint time; QPalette and QFont carry
// the parts that stock widgets understand.
struct AppTheme
{
    ColorScheme scheme;
    bool compact = false;
    QString fontFamily;
    QStringList fontFallbacks;
    TextTheme text;

    // Shared colours.
    QColor barFill, fill, appBarFill;
    QColor dividerColor, outlineColor, softOutline;
    QColor indicatorColor;
    // Transparent when the glass background shows through.
    QColor pageBackground;

    // Component settings; unset values take the toolkit's default.
    std::optional<double> iconSize;
    double appBarToolbarHeight = 56;
    QColor appBarBackground;
    TextStyle appBarTitleStyle;
    // A bottom border line, or no shape at all.
    std::optional<BorderSide> appBarBottomLine;
    double navigationBarHeight = 80;
    QColor navigationBarBackground;
    RoundedShape navigationIndicatorShape;
    bool navigationLabelsAlwaysShown = true;
    QColor navigationRailBackground;
    RoundedShape cardShape;
    QColor cardColor;
    QMarginsF listTileContentPadding;
    double listTileHorizontalTitleGap = 16;
    std::optional<double> listTileMinVerticalPadding;
    QColor listTileIconColor;
    QMarginsF chipPadding;
    std::optional<QMarginsF> chipLabelPadding;
    QColor chipBackground;
    QColor chipSelectedColor;
    TextStyle chipLabelStyle;
    // No side: the toolkit's own chip outline applies.
    RoundedShape chipShape;
    QColor inputFill;
    QMarginsF inputContentPadding;
    RoundedShape inputBorder;
    std::optional<RoundedShape> inputEnabledBorder;
    std::optional<RoundedShape> inputFocusedBorder;
    QColor fabBackground, fabForeground;
    RoundedShape fabShape;
    QColor dividerThemeColor;
    double dividerThickness = 1.0;
    double dividerSpace = 16;
    std::optional<double> dividerIndent;
    std::optional<double> dividerEndIndent;

    // Empty only for a theme that was not built by AppTheme.
    std::optional<AppStyle> style;

    bool isDark() const { return scheme.isDark(); }
    // The style, or the default style when the theme carries none.
    AppStyle styleOrDefault() const { return style.value_or(AppStyle::defaultStyle()); }

    static AppTheme light(bool compactHint, const std::optional<ColorScheme> &systemScheme, UiTemplate look);
    static AppTheme dark(bool compactHint, const std::optional<ColorScheme> &systemScheme, UiTemplate look);

    // The template's scheme for a brightness, with a system scheme's neutrals when one is given.
    static ColorScheme resolveScheme(Brightness brightness, const std::optional<ColorScheme> &systemScheme,
                                     UiTemplate look);
    static AppStyle styleFor(UiTemplate look, bool compact, bool dark);
    static AppTheme build(const ColorScheme &scheme, bool compactHint, UiTemplate look);

    // The metrics of the theme multiplied by an interface scale; the theme itself when s is 1.
    AppTheme scaledMetrics(double s) const;

    QPalette palette() const;
    // Family with fallbacks at the style's size (body medium when the style has none).
    QFont font(const TextStyle &style) const;
    // The families every built theme's fonts ask for: the design's family, then the fallbacks
    // the font database holds.
    static QStringList defaultFontFamilies();

    bool operator==(const AppTheme &) const = default;
};

} // namespace tavimo
