/*
 * Holds the design values of the visual templates in one constant table and looks them up by enum
 * value or by stored id. Lookups hand out references, pointers or a span into that table, so
 * callers share the entries and copy nothing. An unknown enum value falls back to the first entry,
 * whereas an unknown id yields nullptr.
 */
#include "ui/ui_template_theme.h"

#include <array>

namespace tavimo {

namespace {

using S = OutlineRule::Source;
using BG = AppBackgroundKind;
using PK = AppPatternKind;
constexpr OutlineRule none{};

// A single number here is extra width at full opacity; opacities need the overload below, which
// takes light and dark together.
constexpr OutlineRule rule(S source, double extra = 0.0) { return {source, 1.0, 1.0, extra}; }
constexpr OutlineRule rule(S source, double light, double dark, double extra = 0.0)
{
    return {source, light, dark, extra};
}

using namespace Qt::Literals::StringLiterals;

// Rows must stay in the order of UiTemplate, because of() indexes by enum value. Values follow the
// field order of the struct: the NeonHud card outline is Primary at 0.70 light and 0.55 dark, with
// 0.2 added to the stroke width of 1.2, so 1.4.
const std::array<UiTemplateTheme, 8> templateThemes{{
    {UiTemplate::CandyGlass, "candy"_L1, 0xFFFF6FB1, 0xFF7DD9FF, 22, 1.0, BG::Gradient, PK::DotsSparkles, 1.0,
     0.075, 0.06, true,
     rule(S::SoftOutline), 14, none, false, 14, none, true, 1.0},
    {UiTemplate::StickerJournal, "sticker"_L1, 0xFFB69CFF, 0xFFFFC7A5, 20, 1.0, BG::Gradient,
     PK::DotsSparkles, 0.9, 0.06, 0.045, true,
     rule(S::Secondary, 0.55, 0.35), 14, rule(S::Secondary, 0.55, 0.35), false, 14, none, true, 1.0},
    {UiTemplate::NeonHud, "hud"_L1, 0xFF00E5FF, 0xFFFF2DAA, 14, 1.2, BG::Gradient, PK::Grid, 0.9, 0.075,
     0.065, true,
     rule(S::Primary, 0.70, 0.55, 0.2), 10, rule(S::Primary, 0.80, 0.70), true, 10,
     rule(S::Primary, 0.70, 0.50), true, 1.0},
    {UiTemplate::MinimalCovers, "minimal"_L1, 0xFF8CB4FF, 0xFFFFC27A, 18, 1.0, BG::None, PK::None, 0, 0, 0,
     false,
     none, 14, none, false, 12, none, false, 1.0},
    {UiTemplate::WashiWatercolor, "washi"_L1, 0xFF7CC8A7, 0xFFFFD6A5, 20, 1.0, BG::Gradient, PK::None, 0.85,
     0, 0, true,
     rule(S::SoftOutline), 14, none, false, 12, none, false, 1.0},
    {UiTemplate::PixelArcade, "pixel"_L1, 0xFF4ADE80, 0xFFFDE047, 10, 1.4, BG::None, PK::Pixels, 0.8, 0.085,
     0.06, false,
     rule(S::Secondary, 0.70, 0.50, 0.6), 8, rule(S::Secondary, 0.75, 0.55, 0.4), true, 8,
     rule(S::Secondary, 0.65, 0.45, 0.4), true, 1.2},
    {UiTemplate::MangaStoryboard, "manga"_L1, 0xFF111827, 0xFFF9FAFB, 16, 1.0, BG::None, PK::Halftone, 0.8,
     0.075, 0.045, false,
     rule(S::OnSurface, 0.75, 0.55, 0.8), 10, rule(S::OnSurface, 0.75, 0.55, 0.6), true, 10,
     rule(S::OnSurface, 0.65, 0.45, 0.5), true, 1.4},
    {UiTemplate::ProTool, "pro"_L1, 0xFF64748B, 0xFF60A5FA, 14, 1.0, BG::None, PK::Grid, 0.35, 0.04, 0.03,
     false,
     rule(S::OutlineColor), 14, none, false, 10, none, false, 1.0},
}};

} // namespace

const UiTemplateTheme &UiTemplateTheme::of(UiTemplate look)
{
    // A negative value turns into a huge index, so the one comparison below covers both ends.
    const auto index = static_cast<size_t>(look);
    return index < templateThemes.size() ? templateThemes[index] : templateThemes[0];
}

std::span<const UiTemplateTheme> UiTemplateTheme::all()
{
    return templateThemes;
}

const UiTemplateTheme *UiTemplateTheme::findById(QStringView id)
{
    // The comparison is case-sensitive: "candy" matches, "Candy" does not.
    for (const UiTemplateTheme &t : templateThemes)
        if (id == t.id)
            return &t;
    return nullptr;
}

} // namespace tavimo
