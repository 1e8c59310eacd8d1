#pragma once

#include "ui/app_style.h"

#include <QRgb>
#include <QString>

#include <span>

namespace tavimo {

// How a template outlines a component: a colour-scheme role (or one of the theme's shared
// outline colours) at a light / dark opacity, at the template's stroke width plus extraWidth.
struct OutlineRule
{
    enum class Source { None, SoftOutline, OutlineColor, DividerColor, Primary, Secondary, OnSurface };
    Source source = Source::None;
    double lightAlpha = 1.0;
    double darkAlpha = 1.0;
    double extraWidth = 0.0;

    bool isNone() const { return source == Source::None; }
};

// The design values of one visual template: seed colours, style values and the component
// table the theme builder reads.
struct UiTemplateTheme
{
    UiTemplate look;
    QLatin1StringView id;
    QRgb seedA;
    QRgb seedB;
    double radius;
    double strokeWidth;
    AppBackgroundKind backgroundKind;
    AppPatternKind patternKind;
    double backgroundIntensity;
    double patternOpacityLight;
    double patternOpacityDark;
    // Glass templates get translucent bars and cards, and backdrop blur in the components.
    bool glass;

    OutlineRule cardOutline;
    double navigationIndicatorRadius;
    OutlineRule navigationIndicatorOutline;
    bool appBarBottomLine;
    double chipRadius;
    // None: the toolkit's own chip outline applies.
    OutlineRule chipOutline;
    bool inputOutlines;
    double dividerThickness;

    static const UiTemplateTheme &of(UiTemplate look);
    // In the order of UiTemplate.
    static std::span<const UiTemplateTheme> all();
    // Exact stored id ("candy", "sticker", ...); nullptr when unknown.
    static const UiTemplateTheme *findById(QStringView id);
};

} // namespace tavimo
