/*
 * Checks the values AppTheme and AppStyle derive from a UiTemplate, a brightness, a compact hint
 * and an optional system colour scheme. Most slots build themes through AppTheme::light and
 * AppTheme::dark, then compare their fields with literals or with other fields of the same theme.
 * Table slots take their rows from a partner slot ending in _data. Other slots cover the scheme
 * resolution, interpolation between styles, lookup by id, metric scaling and the conversion to
 * QPalette and QFont. Slots share no state, so they can run alone or in any order.
 */
#include "ui/app_theme.h"
#include "ui/ui_template_theme.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tavimo;

// Lets a UiTemplate be stored as a test data column and read back with QFETCH. The macro
// specialises a template in the global namespace, so it stays outside the blocks below and uses
// the qualified name.
Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace QTest {
// QCOMPARE uses these overloads to print readable values when a comparison fails. QTest frees the
// returned text with delete[], so it has to be a qstrdup copy; the buffer behind qPrintable dies
// at the end of the statement.
template<> char *toString(const AppBackgroundKind &k) { return qstrdup(qPrintable(tavimo::toEnumString(k))); }
template<> char *toString(const AppPatternKind &k) { return qstrdup(qPrintable(tavimo::toEnumString(k))); }
template<> char *toString(const UiTemplate &t) { return qstrdup(qPrintable(tavimo::textForm(t))); }
} // namespace QTest

namespace {

constexpr UiTemplate CandyGlass = UiTemplate::CandyGlass;
constexpr UiTemplate StickerJournal = UiTemplate::StickerJournal;
constexpr UiTemplate NeonHud = UiTemplate::NeonHud;
constexpr UiTemplate MinimalCovers = UiTemplate::MinimalCovers;
constexpr UiTemplate WashiWatercolor = UiTemplate::WashiWatercolor;
constexpr UiTemplate PixelArcade = UiTemplate::PixelArcade;
constexpr UiTemplate MangaStoryboard = UiTemplate::MangaStoryboard;
constexpr UiTemplate ProTool = UiTemplate::ProTool;

// Absolute tolerance for products such as 14 * 0.92, which may differ in the last bits. A NaN on
// either side makes the comparison false, so the check fails.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// Alpha as it is stored (8-bit precision through QColor).
bool alphaIs(const QColor &c, double alpha) { return std::abs(c.alphaF() - alpha) < 0.003; }

// QColor::rgb() leaves the alpha out, so a translucent fill still matches the opaque scheme colour
// it comes from. Pair it with alphaIs where the opacity matters too.
bool sameRgb(const QColor &a, const QColor &b) { return a.rgb() == b.rgb(); }

} // namespace

// QTest runs the private slots as tests, except those ending in _data, which fill the table for
// the slot of the same name. A failed QVERIFY or QCOMPARE returns from the slot at once, so the
// checks after it don't run for that row.
class TestAppTheme : public QObject
{
    Q_OBJECT
private slots:
    void styleValues_data()
    {
        // Columns are matched to the row values by position and type: the values streamed below
        // must follow this order, and a whole number needs its decimal part (22.0) to fit a double
        // column.
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("stroke");
        // The enum columns hold only the part after the dot; styleValues puts the type name in
        // front. QTest converts the streamed literals to QString.
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("opacityLight");
        QTest::addColumn<double>("opacityDark");
        QTest::newRow("candyGlass") << CandyGlass << 22.0 << 1.0 << "gradient" << "dotsSparkles" << 1.0 << 0.075 << 0.06;
        QTest::newRow("stickerJournal") << StickerJournal << 20.0 << 1.0 << "gradient" << "dotsSparkles" << 0.9 << 0.06 << 0.045;
        QTest::newRow("neonHud") << NeonHud << 14.0 << 1.2 << "gradient" << "grid" << 0.9 << 0.075 << 0.065;
        QTest::newRow("minimalCovers") << MinimalCovers << 18.0 << 1.0 << "none" << "none" << 0.0 << 0.0 << 0.0;
        QTest::newRow("washiWatercolor") << WashiWatercolor << 20.0 << 1.0 << "gradient" << "none" << 0.85 << 0.0 << 0.0;
        QTest::newRow("pixelArcade") << PixelArcade << 10.0 << 1.4 << "none" << "pixels" << 0.8 << 0.085 << 0.06;
        QTest::newRow("mangaStoryboard") << MangaStoryboard << 16.0 << 1.0 << "none" << "halftone" << 0.8 << 0.075 << 0.045;
        QTest::newRow("proTool") << ProTool << 14.0 << 1.0 << "none" << "grid" << 0.35 << 0.04 << 0.03;
    }
    void styleValues()
    {
        QFETCH(UiTemplate, look);
        QFETCH(double, radius);
        QFETCH(double, stroke);
        QFETCH(QString, background);
        QFETCH(QString, pattern);
        QFETCH(double, intensity);
        QFETCH(double, opacityLight);
        QFETCH(double, opacityDark);

        const AppTheme light = AppTheme::light(false, std::nullopt, look);
        const AppTheme dark = AppTheme::dark(false, std::nullopt, look);
        // The style is optional, so both are checked before the dereferences below.
        QVERIFY(light.style && dark.style);
        const AppStyle &s = *light.style;
        QCOMPARE(s.templ, look);
        // Cards and panels share one radius, which is why the table has a single column for both.
        QCOMPARE(s.cardRadius, radius);
        QCOMPARE(s.panelRadius, radius);
        QCOMPARE(s.strokeWidth, stroke);
        // For candyGlass this expects "AppBackgroundKind.gradient", so the check also fixes the
        // text form of the enum.
        QCOMPARE(toEnumString(s.backgroundKind), u"AppBackgroundKind." + background);
        QCOMPARE(toEnumString(s.patternKind), u"AppPatternKind." + pattern);
        // QCOMPARE on doubles allows a relative error, so an expected 0.0 is met only by exactly
        // zero.
        QCOMPARE(s.backgroundIntensity, intensity);
        QCOMPARE(s.patternOpacity, opacityLight);
        QCOMPARE(dark.style->patternOpacity, opacityDark);

        // Light and dark styles differ only in the pattern's opacity.
        AppStyle darkWithLightOpacity = *dark.style;
        // Works on a copy: once the one permitted difference is evened out, comparing the whole
        // struct catches any other field that depends on brightness.
        darkWithLightOpacity.patternOpacity = s.patternOpacity;
        QCOMPARE(darkWithLightOpacity, s);
        QVERIFY(!light.isDark());
        QVERIFY(dark.isDark());

        // Page background: transparent wherever the glass background has something to show.
        const bool plain = look == MinimalCovers;
        // MinimalCovers is the one row with neither background nor pattern, so it needs an opaque
        // surface. Washi still has its gradient, and the pixel, manga and pro templates still have
        // a pattern, so their pages must let it through.
        QCOMPARE(light.pageBackground, plain ? light.scheme.surface : QColor(Qt::transparent));
        QCOMPARE(dark.pageBackground, plain ? dark.scheme.surface : QColor(Qt::transparent));
    }

    void densityFollowsCompactFlag_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("compact");
        QTest::newRow("candyGlass roomy") << CandyGlass << false << false;
        QTest::newRow("candyGlass compact hint") << CandyGlass << true << true;
        // The hint can only ask for compact: this row passes false and still expects a compact
        // theme.
        QTest::newRow("proTool is always compact") << ProTool << false << true;
    }
    void densityFollowsCompactFlag()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, hint);
        QFETCH(bool, compact);
        // The hint goes in here, but the checks below use the resulting flag, which differs from
        // it for ProTool.
        const AppTheme t = AppTheme::light(hint, std::nullopt, look);
        QCOMPARE(t.compact, compact);
        QCOMPARE(t.style->compact, compact);
        QCOMPARE(t.appBarToolbarHeight, compact ? 44.0 : 48.0);
        QCOMPARE(t.navigationBarHeight, compact ? 50.0 : 54.0);
        QCOMPARE(t.listTileContentPadding, compact ? QMarginsF(10, 2, 10, 2) : QMarginsF(12, 4, 12, 4));
        QCOMPARE(t.chipPadding, compact ? QMarginsF(8, 4, 8, 4) : QMarginsF(10, 6, 10, 6));
        QCOMPARE(t.inputContentPadding, compact ? QMarginsF(12, 10, 12, 10) : QMarginsF(14, 12, 14, 12));
        QCOMPARE(t.dividerSpace, compact ? 12.0 : 16.0);
        // Text shrinks in both densities. A body size of 14 becomes 12.88 in the roomy layout and
        // 12.6 in the compact one.
        const double factor = compact ? 0.9 : 0.92;
        QVERIFY(near(*t.text.bodyMedium.fontSize, 14 * factor));
        QVERIFY(near(*t.text.displayLarge.fontSize, 57 * factor));
        QVERIFY(near(*t.appBarTitleStyle.fontSize, 16 * factor));
        // Weights, font family and fallbacks are expected to be the same in both densities.
        QCOMPARE(t.appBarTitleStyle.weight, 700);
        QCOMPARE(t.chipLabelStyle.weight, 600);
        QCOMPARE(t.fontFamily, QStringLiteral("Noto Sans SC"));
        QCOMPARE(t.fontFallbacks.first(), QStringLiteral("Segoe UI"));
        // Pins the length of the fallback list, so adding or removing a font means changing this
        // number.
        QCOMPARE(t.fontFallbacks.size(), 7);
    }

    void textScalingKeepsUnsetSizes()
    {
        TextTheme theme = TextTheme::material3();
        // Clears one size before scaling, to show that apply passes an unset size through and
        // doesn't turn it into a number.
        theme.titleLarge.fontSize.reset();
        theme.bodySmall.underline = true;
        const TextTheme scaled = theme.apply(0.9);
        QVERIFY(!scaled.titleLarge.fontSize.has_value());
        // The input had underline set to true, so apply drops the flag as well as scaling sizes.
        QVERIFY(!scaled.bodySmall.underline);
        QVERIFY(near(*scaled.labelSmall.fontSize, 11 * 0.9));
    }

    void templateSchemeTakesSecondaryFromSeedB()
    {
        // Walks the template table itself, so a template added there is covered without a new row.
        for (const UiTemplateTheme &t : UiTemplateTheme::all()) {
            for (Brightness b : {Brightness::Light, Brightness::Dark}) {
                // The expected scheme is put together from two seeds: the base comes from seedA,
                // and only the secondary roles come from seedB.
                const ColorScheme a = ColorScheme::fromSeed(t.seedA, b);
                const ColorScheme second = ColorScheme::fromSeed(t.seedB, b);
                const ColorScheme s = AppTheme::resolveScheme(b, std::nullopt, t.look);
                QCOMPARE(s.brightness, b);
                QCOMPARE(s.primary, a.primary);
                QCOMPARE(s.tertiary, a.tertiary);
                QCOMPARE(s.surface, a.surface);
                // The primary group of the second scheme fills the secondary group of the result.
                // The four roles move together so that text colours still belong to the
                // backgrounds they are drawn on.
                QCOMPARE(s.secondary, second.primary);
                QCOMPARE(s.onSecondary, second.onPrimary);
                QCOMPARE(s.secondaryContainer, second.primaryContainer);
                QCOMPARE(s.onSecondaryContainer, second.onPrimaryContainer);
            }
        }
    }

    // Dynamic colour tints the neutrals (surface, outlines, fills) but never the accents.
    void systemSchemeKeepsTemplateAccents()
    {
        const ColorScheme system = ColorScheme::fromSeed(0xFF2E7D32, Brightness::Light);
        const AppTheme plain = AppTheme::light(false, std::nullopt, NeonHud);
        // Same template and brightness as the plain theme, so any difference between the two comes
        // from the system scheme.
        const AppTheme dynamic = AppTheme::light(false, system, NeonHud);
        QCOMPARE(dynamic.scheme.surface, system.surface);
        QCOMPARE(dynamic.scheme.outlineVariant, system.outlineVariant);
        QCOMPARE(dynamic.scheme.error, system.error);
        QCOMPARE(dynamic.scheme.primary, plain.scheme.primary);
        QCOMPARE(dynamic.scheme.secondary, plain.scheme.secondary);
        QCOMPARE(dynamic.scheme.tertiary, plain.scheme.tertiary);
        // These two follow the primary accent, so they stay with the template although the
        // neutrals around them change.
        QCOMPARE(dynamic.scheme.inversePrimary, plain.scheme.inversePrimary);
        QCOMPARE(dynamic.scheme.surfaceTint, plain.scheme.surfaceTint);
        QCOMPARE(dynamic.indicatorColor, plain.indicatorColor);
        // These fills are built from neutral roles and so must move with the system scheme, while
        // the indicator above comes from primary and must not.
        QVERIFY(dynamic.barFill != plain.barFill);
        QVERIFY(dynamic.cardColor != plain.cardColor);
        QVERIFY(dynamic.inputFill != plain.inputFill);
        // The style depends on template, density and brightness, not on the colour scheme.
        QCOMPARE(dynamic.style, plain.style);
    }

    void sharedColours_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<bool>("glass");
        for (const UiTemplateTheme &t : UiTemplateTheme::all())
            QTest::newRow(qPrintable(textForm(t.look))) << t.look << t.glass;
    }
    void sharedColours()
    {
        QFETCH(UiTemplate, look);
        QFETCH(bool, glass);
        // Lists the glass templates by hand, so that a changed flag in the template table fails
        // here instead of silently switching the expected opacities below.
        const bool expectGlass = look == CandyGlass || look == StickerJournal || look == NeonHud
                                 || look == WashiWatercolor;
        QCOMPARE(glass, expectGlass);
        for (bool dark : {false, true}) {
            const AppTheme t = dark ? AppTheme::dark(false, std::nullopt, look)
                                    : AppTheme::light(false, std::nullopt, look);
            const ColorScheme &c = t.scheme;
            // Selects the light or dark expectation for the current pass of the loop.
            const auto pick = [dark](double l, double d) { return dark ? d : l; };
            QVERIFY(sameRgb(t.barFill, c.surfaceContainerHigh));
            // Bars and fills are translucent only in glass templates. Neon in dark mode expects
            // 0.70 here and 0.62 for the card fill, while Pixel expects 1.0 for both.
            QVERIFY(alphaIs(t.barFill, glass ? pick(0.82, 0.70) : 1.0));
            QVERIFY(alphaIs(t.fill, glass ? pick(0.78, 0.62) : 1.0));
            QVERIFY(sameRgb(t.appBarFill, c.surface));
            QVERIFY(alphaIs(t.appBarFill, glass ? pick(0.82, 0.64) : 1.0));
            QVERIFY(sameRgb(t.dividerColor, c.outlineVariant));
            // Dividers and outlines vary with brightness alone; the glass flag plays no part.
            QVERIFY(alphaIs(t.dividerColor, pick(0.70, 0.42)));
            QVERIFY(alphaIs(t.outlineColor, pick(0.55, 0.36)));
            QVERIFY(alphaIs(t.softOutline, pick(0.48, 0.30)));
            QVERIFY(sameRgb(t.indicatorColor, c.primary));
            // The one opacity here that is never 1.0 and depends on both flags: glass gives 0.18
            // light and 0.22 dark, other templates 0.14 and 0.18.
            QVERIFY(alphaIs(t.indicatorColor, glass ? pick(0.18, 0.22) : pick(0.14, 0.18)));
            // Component colours repeat the shared fills exactly, alpha included, so a change to a
            // shared fill must reach them too.
            QCOMPARE(t.navigationBarBackground, t.barFill);
            QCOMPARE(t.navigationRailBackground, t.barFill);
            QCOMPARE(t.cardColor, t.fill);
            QCOMPARE(t.appBarBackground, t.appBarFill);
            QVERIFY(alphaIs(t.chipSelectedColor, 0.2));
            QCOMPARE(t.fabBackground, c.primary);
            QCOMPARE(t.fabForeground, c.onPrimary);
            QCOMPARE(t.listTileIconColor, c.onSurfaceVariant);
            QCOMPARE(t.listTileHorizontalTitleGap, 12.0);
        }
    }

    // Widths are checked in the light theme, colours for the roles that name one.
    void componentsByTemplate_data()
    {
        QTest::addColumn<UiTemplate>("look");
        QTest::addColumn<double>("cardOutline");   // width, 0 = none
        QTest::addColumn<double>("navRadius");
        QTest::addColumn<double>("navOutline");
        QTest::addColumn<bool>("appBarLine");
        QTest::addColumn<double>("chipRadius");
        QTest::addColumn<double>("chipOutline");
        QTest::addColumn<bool>("inputOutlines");
        QTest::addColumn<double>("divider");
        QTest::newRow("candyGlass") << CandyGlass << 1.0 << 14.0 << 0.0 << false << 14.0 << 0.0 << true << 1.0;
        QTest::newRow("stickerJournal") << StickerJournal << 1.0 << 14.0 << 1.0 << false << 14.0 << 0.0 << true << 1.0;
        QTest::newRow("neonHud") << NeonHud << 1.4 << 10.0 << 1.2 << true << 10.0 << 1.2 << true << 1.0;
        QTest::newRow("minimalCovers") << MinimalCovers << 0.0 << 14.0 << 0.0 << false << 12.0 << 0.0 << false << 1.0;
        QTest::newRow("washiWatercolor") << WashiWatercolor << 1.0 << 14.0 << 0.0 << false << 12.0 << 0.0 << false << 1.0;
        QTest::newRow("pixelArcade") << PixelArcade << 2.0 << 8.0 << 1.8 << true << 8.0 << 1.8 << true << 1.2;
        // Outline widths are set per component and not taken from the style: this template has a
        // strokeWidth of 1.0 but uses 1.8, 1.6 and 1.5 here.
        QTest::newRow("mangaStoryboard") << MangaStoryboard << 1.8 << 10.0 << 1.6 << true << 10.0 << 1.5 << true << 1.4;
        QTest::newRow("proTool") << ProTool << 1.0 << 14.0 << 0.0 << false << 10.0 << 0.0 << false << 1.0;
    }
    void componentsByTemplate()
    {
        QFETCH(UiTemplate, look);
        QFETCH(double, cardOutline);
        QFETCH(double, navRadius);
        QFETCH(double, navOutline);
        QFETCH(bool, appBarLine);
        QFETCH(double, chipRadius);
        QFETCH(double, chipOutline);
        QFETCH(bool, inputOutlines);
        QFETCH(double, divider);
        const AppTheme t = AppTheme::light(false, std::nullopt, look);
        // Reads a shape without a side as width 0.0, which lets one column express both "no
        // outline" and its width.
        const auto width = [](const RoundedShape &s) { return s.side ? s.side->width : 0.0; };
        QVERIFY(near(width(t.cardShape), cardOutline));
        QCOMPARE(t.cardShape.radius, t.style->cardRadius);
        QCOMPARE(t.navigationIndicatorShape.radius, navRadius);
        QVERIFY(near(width(t.navigationIndicatorShape), navOutline));
        QCOMPARE(t.appBarBottomLine.has_value(), appBarLine);
        // The line is optional, so it is dereferenced only in rows that expect it.
        if (appBarLine) {
            QCOMPARE(t.appBarBottomLine->color, t.dividerColor);
            QCOMPARE(t.appBarBottomLine->width, t.style->strokeWidth);
        }
        QCOMPARE(t.chipShape.radius, chipRadius);
        QVERIFY(near(width(t.chipShape), chipOutline));
        // The base border has no side even in templates that outline their inputs; the line comes
        // from the enabled and focused borders. The extra parentheses keep the macro from
        // splitting the braces at the comma.
        QCOMPARE(t.inputBorder, (RoundedShape{t.style->cardRadius, std::nullopt}));
        QCOMPARE(t.inputEnabledBorder.has_value(), inputOutlines);
        QCOMPARE(t.inputFocusedBorder.has_value(), inputOutlines);
        if (inputOutlines) {
            QCOMPARE(t.inputEnabledBorder->side->color, t.outlineColor);
            // The enabled outline stays at 1.0 whatever the strokeWidth is; only the focused one
            // follows the style.
            QCOMPARE(t.inputEnabledBorder->side->width, 1.0);
            QVERIFY(sameRgb(t.inputFocusedBorder->side->color, t.scheme.primary));
            // Neon gives 1.2 + 0.2 = 1.4 and Pixel 1.4 + 0.2 = 1.6. The sum may be off in the last
            // bits, hence near.
            QVERIFY(near(t.inputFocusedBorder->side->width, t.style->strokeWidth + 0.2));
        }
        QCOMPARE(t.fabShape.radius, t.style->cardRadius);
        QCOMPARE(t.dividerThickness, divider);
    }

    void outlineColours()
    {
        const AppTheme neonLight = AppTheme::light(false, std::nullopt, NeonHud);
        const AppTheme neonDark = AppTheme::dark(false, std::nullopt, NeonHud);
        // The sides are dereferenced unchecked in this slot, which relies on these templates
        // having the outlines that componentsByTemplate expects.
        QVERIFY(sameRgb(neonLight.cardShape.side->color, neonLight.scheme.primary));
        QVERIFY(alphaIs(neonLight.cardShape.side->color, 0.70));
        QVERIFY(alphaIs(neonDark.cardShape.side->color, 0.55));
        QVERIFY(alphaIs(neonDark.chipShape.side->color, 0.50));
        QVERIFY(alphaIs(neonDark.inputFocusedBorder->side->color, 0.95));

        const AppTheme sticker = AppTheme::dark(false, std::nullopt, StickerJournal);
        QVERIFY(sameRgb(sticker.navigationIndicatorShape.side->color, sticker.scheme.secondary));
        QVERIFY(alphaIs(sticker.navigationIndicatorShape.side->color, 0.35));

        const AppTheme manga = AppTheme::light(false, std::nullopt, MangaStoryboard);
        QVERIFY(sameRgb(manga.cardShape.side->color, manga.scheme.onSurface));
        QVERIFY(alphaIs(manga.chipShape.side->color, 0.65));

        // The two sides are separately built themes, so this also relies on equal arguments giving
        // equal colours. Candy uses the softer outline, ProTool below the stronger one.
        QCOMPARE(AppTheme::light(false, std::nullopt, CandyGlass).cardShape.side->color,
                 AppTheme::light(false, std::nullopt, CandyGlass).softOutline);
        QCOMPARE(AppTheme::light(false, std::nullopt, ProTool).cardShape.side->color,
                 AppTheme::light(false, std::nullopt, ProTool).outlineColor);
    }

    void lerp()
    {
        const AppStyle candy = AppTheme::styleFor(CandyGlass, false, false);
        // Differs from candy in the compact flag as well as the template, so the test can see when
        // a boolean switches over.
        const AppStyle pixel = AppTheme::styleFor(PixelArcade, true, false);

        // Fields that can't be blended keep the start value right up to the midpoint, so 0.49
        // still reports candy's template, density and kinds.
        const AppStyle before = candy.lerp(&pixel, 0.49);
        QCOMPARE(before.templ, CandyGlass);
        QCOMPARE(before.compact, false);
        QCOMPARE(before.backgroundKind, AppBackgroundKind::Gradient);
        QCOMPARE(before.patternKind, AppPatternKind::DotsSparkles);

        // At exactly 0.5 those fields have already switched to the target, while the numbers are
        // averaged: the radius is (22 + 10) / 2 = 16 and the pattern opacity (0.075 + 0.085) / 2 =
        // 0.08.
        const AppStyle half = candy.lerp(&pixel, 0.5);
        QCOMPARE(half.templ, PixelArcade);
        QCOMPARE(half.compact, true);
        QCOMPARE(half.backgroundKind, AppBackgroundKind::None);
        QCOMPARE(half.patternKind, AppPatternKind::Pixels);
        QCOMPARE(half.cardRadius, 16.0);
        QCOMPARE(half.panelRadius, 16.0);
        QVERIFY(near(half.strokeWidth, 1.2));
        QVERIFY(near(half.backgroundIntensity, 0.9));
        QVERIFY(near(half.patternOpacity, 0.08));

        // Without a target the start style comes back unchanged, whatever the position is.
        QCOMPARE(candy.lerp(nullptr, 0.8), candy);
        // Comparisons with NaN are false, so a NaN position doesn't count as below the midpoint
        // and the target's template is chosen. Rewriting the condition the other way round could
        // flip this result.
        QCOMPARE(candy.lerp(&pixel, std::numeric_limits<double>::quiet_NaN()).templ, PixelArcade);
        // The end position must reproduce the target exactly, since the whole struct is compared.
        QCOMPARE(candy.lerp(&pixel, 1.0), pixel);
    }

    void defaultStyle()
    {
        // Expects the same values as the minimalCovers row of styleValues in its roomy form, so
        // the two places have to change together.
        const AppStyle d = AppStyle::defaultStyle();
        QCOMPARE(d.templ, MinimalCovers);
        QCOMPARE(d.compact, false);
        QCOMPARE(d.cardRadius, 18.0);
        QCOMPARE(d.panelRadius, 18.0);
        QCOMPARE(d.strokeWidth, 1.0);
        QCOMPARE(d.backgroundKind, AppBackgroundKind::None);
        QCOMPARE(d.patternKind, AppPatternKind::None);
        QCOMPARE(d.backgroundIntensity, 0.0);
        QCOMPARE(d.patternOpacity, 0.0);
        // A default-constructed theme falls back to this style, so callers get a usable one before
        // a template is applied.
        QCOMPARE(AppTheme{}.styleOrDefault(), d);
    }

    void templateIds()
    {
        // Order matters: the position in this list must equal the enum's numeric value, so "hud"
        // at index 2 has to be NeonHud. Reordering the enum breaks this test.
        const QStringList ids{"candy", "sticker", "hud", "minimal", "washi", "pixel", "manga", "pro"};
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const UiTemplateTheme *t = UiTemplateTheme::findById(ids[i]);
            QVERIFY(t);
            QCOMPARE(int(t->look), int(i));
            // Compares addresses, not contents: lookup by id and lookup by enum must lead to the
            // same table entry.
            QCOMPARE(&UiTemplateTheme::of(t->look), t);
        }
        // Ids are case-sensitive: "pixel" is found above, while "Pixel" gives null.
        QVERIFY(!UiTemplateTheme::findById(u"Pixel"));
        QVERIFY(!UiTemplateTheme::findById(u""));
    }

    void scaledMetrics()
    {
        const AppTheme t = AppTheme::light(false, std::nullopt, CandyGlass);
        // A factor of 1.0 must leave the whole theme equal to the original, including optional
        // metrics that are not set.
        QCOMPARE(t.scaledMetrics(1.0), t);
        const AppTheme s = t.scaledMetrics(0.92);
        // The scaled theme carries an explicit icon size of 24 * 0.92 = 22.08.
        QVERIFY(near(*s.iconSize, 24 * 0.92));
        QVERIFY(near(s.appBarToolbarHeight, 48 * 0.92));
        QVERIFY(near(s.navigationBarHeight, 54 * 0.92));
        QCOMPARE(s.listTileContentPadding, QMarginsF(12 * 0.92, 4 * 0.92, 12 * 0.92, 4 * 0.92));
        QVERIFY(near(s.listTileHorizontalTitleGap, 12 * 0.92));
        // Optional metrics that were never set stay unset after scaling, so they are not replaced
        // by a scaled number.
        QVERIFY(!s.listTileMinVerticalPadding.has_value());
        QVERIFY(!s.chipLabelPadding.has_value());
        QVERIFY(near(s.dividerSpace, 16 * 0.92));
        QVERIFY(near(s.dividerThickness, 0.92));
        QVERIFY(!s.dividerIndent.has_value());
        // Only layout metrics scale. The style keeps its radii and strokes, and the text keeps its
        // sizes, which already include the density factor; scaling them here would shrink the text
        // twice.
        QCOMPARE(s.style, t.style);
        QCOMPARE(s.text, t.text);
    }

    void paletteAndFont()
    {
        const AppTheme t = AppTheme::dark(false, std::nullopt, NeonHud);
        // Window and highlight roles come straight from the scheme, so standard Qt painting
        // matches the themed parts.
        const QPalette p = t.palette();
        QCOMPARE(p.color(QPalette::Window), t.scheme.surface);
        QCOMPARE(p.color(QPalette::WindowText), t.scheme.onSurface);
        QCOMPARE(p.color(QPalette::Highlight), t.scheme.primary);
        const QFont f = t.font(t.text.titleMedium);
        QCOMPARE(f.families().first(), QStringLiteral("Noto Sans SC"));
        // The density factor takes 16 to 14.72, and the font's point size is 0.75 of that, 11.04.
        QVERIFY(near(f.pointSizeF(), 16 * 0.92 * 0.75));
        QCOMPARE(f.weight(), QFont::Medium);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed and tests added here must not
// create widgets or windows. The moc include has to follow the class because Q_OBJECT is used in a
// source file.
QTEST_GUILESS_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
