#pragma once

#include "prefs/preferences.h"
#include "ui/color/color_scheme.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace tavimo {

// The tint a visual template lays over the show page's header picture.
struct HeaderToneFilter
{
    enum class Kind { None, Blend, Greyscale };
    Kind kind = Kind::None;
    QColor color;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;

    static HeaderToneFilter forTemplate(UiTemplate look, bool dark, const ColorScheme &scheme);
    // Luminance grey (0.2126 R + 0.7152 G + 0.0722 B), alpha kept.
    static QImage greyscale(const QImage &image);

    bool operator==(const HeaderToneFilter &) const = default;
};

} // namespace tavimo
