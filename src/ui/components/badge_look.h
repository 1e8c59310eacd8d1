#pragma once

#include "ui/app_theme.h"

#include <QColor>

#include <optional>

namespace tavimo {

// The colours of the small badges drawn over posters, by template.
struct BadgeLook
{
    enum class Kind { Label, Rating };
    static constexpr double radius = 8;
    static constexpr double horizontalInset = 7;
    static constexpr double verticalInset = 3;
    // Material amber.
    static constexpr QRgb amber = 0xFFFFC107;

    QColor background;
    QColor text;
    std::optional<BorderSide> outline;
    QColor star;

    static BadgeLook of(const AppTheme &theme, Kind kind);
};

} // namespace tavimo
