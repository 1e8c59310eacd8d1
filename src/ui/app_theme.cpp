/*
 * Derives a complete theme from a template, a brightness and, if given, the system's colours.
 * light() and dark() first settle the colour scheme in resolveScheme(), then build() combines it
 * with the template's style and density to fill the component values. scaledMetrics(), palette()
 * and font() later turn a finished theme into scaled sizes and Qt objects without changing it.
 * Font lookup shares answers that are computed once per process or remembered per thread, so the
 * installed fonts should be in place before the first font is requested.
 */
#include "ui/app_theme.h"

#include "ui/ui_template_theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

namespace tavimo {

namespace {

inline constexpr QStringView fontFamilyName = u"Noto Sans SC";

// The order is the order of preference; heldFallbacks() may drop entries but keeps it.
QStringList fallbackFamilies()
{
    return {QStringLiteral("Segoe UI"),         QStringLiteral("Microsoft YaHei UI"),
            QStringLiteral("Microsoft YaHei"),  QStringLiteral("Microsoft JhengHei UI"),
            QStringLiteral("Microsoft JhengHei"), QStringLiteral("Segoe UI Emoji"),
            QStringLiteral("Segoe UI Symbol")};
}

// Debian ships the design's family inside its CJK collection under another name.
inline constexpr QStringView installedFontFamilyName = u"Noto Sans CJK SC";

// The substitution table belongs to the whole process, so one insertion is enough. The static
// initialiser runs once even when several threads arrive together.
void substituteInstalledFamily()
{
    static const bool done = [] {
        QFont::insertSubstitution(fontFamilyName.toString(), installedFontFamilyName.toString());
        return true;
    }();
    Q_UNUSED(done);
}

// False both without an application object and with a plain QCoreApplication, as in a command-line
// program or test.
bool hasGuiApplication() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// The families the font database holds, case-folded, read once (the list asks fontconfig nothing
// more: hasFamily would resolve aliases first). Only with a GUI application, which has the database.
const QSet<QString> &heldFamilies()
{
    // Families added to the database after the first call are not seen. Names are case-folded
    // here, so lookups have to fold theirs too.
    static const QSet<QString> held = [] {
        QSet<QString> out;
        for (const QString &family : QFontDatabase::families())
            out.insert(family.toCaseFolded());
        return out;
    }();
    return held;
}

// The design's family under the name the font database holds it by. A family the database does
// not hold costs a fontconfig query and a search through the fallbacks at every font load, before
// the substitution above is tried; without a GUI application there is no database to ask.
QString familyToRequest()
{
    // This test stands outside the static below, so a call made before the GUI application exists
    // does not fix the answer for the rest of the process.
    if (!hasGuiApplication())
        return fontFamilyName.toString();
    static const QString family = [] {
        const QString design = fontFamilyName.toString();
        const QString installed = installedFontFamilyName.toString();
        const QSet<QString> &held = heldFamilies();
        // The installed name is used only when it is held and the design's is not. With both or
        // neither present, the design's name is kept.
        return !held.contains(design.toCaseFolded()) && held.contains(installed.toCaseFolded()) ? installed : design;
    }();
    return family;
}

// The fallback families the font database holds. Naming one it lacks changes nothing in what is
// drawn, yet any fallback named makes each font load sort every installed font for the script's
// fallbacks at once, which the toolkit otherwise does only when a glyph is missing. Fonts are
// made in paint events, nearly always with the same list: the last answer is kept per thread.
QStringList heldFallbacks(const QStringList &families)
{
    if (!hasGuiApplication())
        return families;
    // Both start empty, so an empty first request matches at once and correctly gets an empty
    // list. Being per thread, they need no lock.
    thread_local QStringList lastAsked;
    thread_local QStringList lastHeld;
    if (families == lastAsked)
        return lastHeld;
    QStringList out;
    for (const QString &family : families) {
        if (heldFamilies().contains(family.toCaseFolded()))
            out.append(family);
    }
    // The request and its answer are replaced together; updating only one would return the wrong
    // families for the next equal list.
    lastAsked = families;
    lastHeld = out;
    return out;
}

// What a font of the family with these fallbacks asks the font database for.
QStringList askedFamilies(const QString &family, const QStringList &fallbacks)
{
    // The substitution is registered before any family is named, so that it is already in force
    // when a font is made from the list. Only the design's own family is exchanged for its
    // installed name; another family is requested as given.
    substituteInstalledFamily();
    return QStringList{family == fontFamilyName ? familyToRequest() : family} + heldFallbacks(fallbacks);
}

// Replaces the colour's opacity instead of multiplying it, so a colour that was already
// translucent does not get fainter.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A role at a light / dark opacity.
QColor at(const QColor &c, bool dark, double light, double darkAlpha)
{
    return withAlpha(c, dark ? darkAlpha : light);
}

// QMarginsF takes left, top, right, bottom, so symmetric(12, 4) means 12 at the sides and 4 above
// and below.
QMarginsF symmetric(double horizontal, double vertical)
{
    return {horizontal, vertical, horizontal, vertical};
}

QMarginsF scaleInsets(const QMarginsF &m, double s)
{
    return {m.left() * s, m.top() * s, m.right() * s, m.bottom() * s};
}

} // namespace

// The brightness goes into the scheme only; build() reads it back from there, so the two cannot
// disagree.
AppTheme AppTheme::light(bool compactHint, const std::optional<ColorScheme> &systemScheme, UiTemplate look)
{
    return build(resolveScheme(Brightness::Light, systemScheme, look), compactHint, look);
}

AppTheme AppTheme::dark(bool compactHint, const std::optional<ColorScheme> &systemScheme, UiTemplate look)
{
    return build(resolveScheme(Brightness::Dark, systemScheme, look), compactHint, look);
}

// Two seeds make one scheme: the first supplies everything, then the second's primary group takes
// the place of the secondary group. With a system scheme the result starts from that one instead,
// and the accents are copied over it.
ColorScheme AppTheme::resolveScheme(Brightness brightness, const std::optional<ColorScheme> &systemScheme,
                                    UiTemplate look)
{
    const UiTemplateTheme &t = UiTemplateTheme::of(look);
    const ColorScheme a = ColorScheme::fromSeed(t.seedA, brightness);
    const ColorScheme b = ColorScheme::fromSeed(t.seedB, brightness);

    ColorScheme scheme = a;
    scheme.secondary = b.primary;
    scheme.onSecondary = b.onPrimary;
    scheme.secondaryContainer = b.primaryContainer;
    scheme.onSecondaryContainer = b.onPrimaryContainer;
    if (!systemScheme)
        return scheme;

    // The system keeps its neutrals; every template keeps its own accents.
    ColorScheme out = *systemScheme;
    // The requested brightness replaces the one carried by the system scheme, matching the accents
    // generated for it.
    out.brightness = brightness;
    out.primary = scheme.primary;
    out.onPrimary = scheme.onPrimary;
    out.primaryContainer = scheme.primaryContainer;
    out.onPrimaryContainer = scheme.onPrimaryContainer;
    out.secondary = scheme.secondary;
    out.onSecondary = scheme.onSecondary;
    out.secondaryContainer = scheme.secondaryContainer;
    out.onSecondaryContainer = scheme.onSecondaryContainer;
    out.tertiary = scheme.tertiary;
    out.onTertiary = scheme.onTertiary;
    out.tertiaryContainer = scheme.tertiaryContainer;
    out.onTertiaryContainer = scheme.onTertiaryContainer;
    out.surfaceTint = scheme.surfaceTint;
    out.inversePrimary = scheme.inversePrimary;
    return out;
}

// The values are listed in the order in which AppStyle declares its fields; reordering that struct
// without this list would mix them up. The template has a single radius, used for both cards and
// panels.
AppStyle AppTheme::styleFor(UiTemplate look, bool compact, bool dark)
{
    const UiTemplateTheme &t = UiTemplateTheme::of(look);
    return {look,
            compact,
            t.radius,
            t.radius,
            t.strokeWidth,
            t.backgroundKind,
            t.patternKind,
            t.backgroundIntensity,
            dark ? t.patternOpacityDark : t.patternOpacityLight};
}

// The order of the sections matters. Shared colours come first because the outline helper and the
// components read them from the theme under construction.
AppTheme AppTheme::build(const ColorScheme &scheme, bool compactHint, UiTemplate look)
{
    const UiTemplateTheme &t = UiTemplateTheme::of(look);
    const bool dark = scheme.isDark();
    // The ProTool template is always compact, whatever the caller asks for.
    const bool compact = compactHint || look == UiTemplate::ProTool;
    const AppStyle style = styleFor(look, compact, dark);
    const double s = style.strokeWidth;

    AppTheme theme;
    theme.scheme = scheme;
    theme.compact = compact;
    theme.fontFamily = fontFamilyName.toString();
    theme.fontFallbacks = fallbackFamilies();
    // Text shrinks a little even at normal density: 0.92 of the base sizes, and 0.9 when compact.
    theme.text = TextTheme::material3().apply(compact ? 0.9 : 0.92);
    theme.style = style;

    // Shared colours.
    theme.barFill = t.glass ? at(scheme.surfaceContainerHigh, dark, 0.82, 0.70) : scheme.surfaceContainerHigh;
    // Glass templates get translucent fills, more so in the dark, where this one has 0.62 instead
    // of 0.78. Other templates use the opaque colour.
    theme.fill = t.glass ? at(scheme.surfaceContainerHigh, dark, 0.78, 0.62) : scheme.surfaceContainerHigh;
    theme.appBarFill = t.glass ? at(scheme.surface, dark, 0.82, 0.64) : scheme.surface;
    theme.dividerColor = at(scheme.outlineVariant, dark, 0.70, 0.42);
    theme.outlineColor = at(scheme.outlineVariant, dark, 0.55, 0.36);
    theme.softOutline = at(scheme.outlineVariant, dark, 0.48, 0.30);
    theme.indicatorColor = t.glass ? at(scheme.primary, dark, 0.18, 0.22) : at(scheme.primary, dark, 0.14, 0.18);
    const bool glassShowsThrough =
        style.backgroundKind != AppBackgroundKind::None || style.patternKind != AppPatternKind::None;
    // A background or pattern has to show through the page, so the page paints nothing itself;
    // without either it is a solid surface.
    theme.pageBackground = glassShowsThrough ? QColor(Qt::transparent) : scheme.surface;

    // Turns a template's outline rule into a border, or none when the rule has no source. The
    // three shared colours keep the opacity set above; the rule's own opacities apply only to the
    // primary, secondary and on-surface colours. A stroke of 1.0 with an extra width of 0.2 gives
    // 1.2.
    const auto outline = [&](const OutlineRule &r) -> std::optional<BorderSide> {
        using S = OutlineRule::Source;
        QColor base;
        switch (r.source) {
        case S::None: return std::nullopt;
        case S::SoftOutline: base = theme.softOutline; break;
        case S::OutlineColor: base = theme.outlineColor; break;
        case S::DividerColor: base = theme.dividerColor; break;
        case S::Primary: base = at(scheme.primary, dark, r.lightAlpha, r.darkAlpha); break;
        case S::Secondary: base = at(scheme.secondary, dark, r.lightAlpha, r.darkAlpha); break;
        case S::OnSurface: base = at(scheme.onSurface, dark, r.lightAlpha, r.darkAlpha); break;
        }
        return BorderSide{base, s + r.extraWidth};
    };

    // Sizes by density.
    theme.appBarToolbarHeight = compact ? 44 : 48;
    theme.navigationBarHeight = compact ? 50 : 54;
    theme.listTileContentPadding = compact ? symmetric(10, 2) : symmetric(12, 4);
    theme.chipPadding = compact ? symmetric(8, 4) : symmetric(10, 6);
    theme.inputContentPadding = compact ? symmetric(12, 10) : symmetric(14, 12);
    theme.dividerSpace = compact ? 12 : 16;

    // Components.
    theme.appBarBackground = theme.appBarFill;
    theme.appBarTitleStyle = theme.text.titleMedium.withWeight(700);
    if (t.appBarBottomLine)
        theme.appBarBottomLine = BorderSide{theme.dividerColor, s};
    theme.navigationBarBackground = theme.barFill;
    theme.navigationIndicatorShape = {t.navigationIndicatorRadius, outline(t.navigationIndicatorOutline)};
    theme.navigationLabelsAlwaysShown = true;
    theme.navigationRailBackground = theme.barFill;
    theme.cardColor = theme.fill;
    theme.cardShape = {style.cardRadius, outline(t.cardOutline)};
    theme.listTileHorizontalTitleGap = 12;
    theme.listTileIconColor = scheme.onSurfaceVariant;
    theme.chipBackground = theme.fill;
    theme.chipSelectedColor = withAlpha(scheme.primary, 0.2);
    theme.chipLabelStyle = theme.text.labelLarge.withWeight(600);
    theme.chipShape = {t.chipRadius, outline(t.chipOutline)};
    theme.inputFill = theme.fill;
    // The base border carries a radius but no line. Lines for the enabled and focused states are
    // added only for templates that outline their inputs.
    theme.inputBorder = {style.cardRadius, std::nullopt};
    if (t.inputOutlines) {
        // The enabled line is 1.0 wide whatever the template's stroke, while the focused one
        // follows the stroke and adds 0.2.
        theme.inputEnabledBorder = RoundedShape{style.cardRadius, BorderSide{theme.outlineColor, 1.0}};
        theme.inputFocusedBorder =
            RoundedShape{style.cardRadius, BorderSide{at(scheme.primary, dark, 1.0, 0.95), s + 0.2}};
    }
    theme.fabBackground = scheme.primary;
    theme.fabForeground = scheme.onPrimary;
    theme.fabShape = {style.cardRadius, std::nullopt};
    theme.dividerThemeColor = theme.dividerColor;
    theme.dividerThickness = t.dividerThickness;
    return theme;
}

// Scales icon, bar, padding and divider sizes in a copy; text sizes, corner radii and outline
// widths keep their values. Factors accumulate when applied to an already scaled theme: 1.5 twice
// gives 2.25, so start from the unscaled one.
AppTheme AppTheme::scaledMetrics(double s) const
{
    // Besides saving work, this leaves an unset icon size unset. Any other factor fixes it: 1.5
    // gives 24 * 1.5 = 36.
    if (s == 1.0)
        return *this;
    AppTheme out = *this;
    out.iconSize = iconSize.value_or(24) * s;
    out.appBarToolbarHeight = appBarToolbarHeight * s;
    out.navigationBarHeight = navigationBarHeight * s;
    out.listTileContentPadding = scaleInsets(listTileContentPadding, s);
    out.listTileHorizontalTitleGap = listTileHorizontalTitleGap * s;
    // An unset optional stays unset, so a reader can still tell that the theme gives no value; the
    // other optional sizes below are treated alike.
    if (listTileMinVerticalPadding)
        out.listTileMinVerticalPadding = *listTileMinVerticalPadding * s;
    out.chipPadding = scaleInsets(chipPadding, s);
    if (chipLabelPadding)
        out.chipLabelPadding = scaleInsets(*chipLabelPadding, s);
    out.inputContentPadding = scaleInsets(inputContentPadding, s);
    out.dividerThickness = dividerThickness * s;
    out.dividerSpace = dividerSpace * s;
    if (dividerIndent)
        out.dividerIndent = *dividerIndent * s;
    if (dividerEndIndent)
        out.dividerEndIndent = *dividerEndIndent * s;
    return out;
}

// Maps the scheme onto Qt's palette roles for widgets that draw from a QPalette instead of the
// theme.
QPalette AppTheme::palette() const
{
    const ColorScheme &c = scheme;
    QPalette p;
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surfaceContainerHigh);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.onInverseSurface);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.tertiary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(QPalette::Light, c.surfaceBright);
    p.setColor(QPalette::Midlight, c.outlineVariant);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Dark, c.onSurfaceVariant);
    p.setColor(QPalette::Shadow, c.shadow);
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    // The calls above set a role for every colour group, the disabled one included. This loop
    // therefore has to come last, or the faded text colour would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Gives code without a theme at hand the same family list that font() uses for a theme from
// build().
QStringList AppTheme::defaultFontFamilies()
{
    return askedFamilies(fontFamilyName.toString(), fallbackFamilies());
}

// A style without a size takes the one of bodyMedium, and 14 if that has none either. The factor
// 0.75 converts pixels to points: 14 becomes 10.5 points, which is 14 pixels at 96 dpi.
QFont AppTheme::font(const TextStyle &style) const
{
    QFont f;
    f.setFamilies(askedFamilies(fontFamily, fontFallbacks));
    // Logical pixels at 96 dpi, the unit the design's sizes are given in.
    f.setPointSizeF(style.fontSize.value_or(text.bodyMedium.fontSize.value_or(14)) * 0.75);
    f.setWeight(QFont::Weight(style.weight));
    // AbsoluteSpacing adds the value in pixels between letters; it is not a percentage of the
    // letter width.
    f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    f.setUnderline(style.underline);
    return f;
}

} // namespace tavimo
