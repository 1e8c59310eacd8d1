#pragma once

#include <QColor>
#include <QString>

#include <span>

namespace tavimo {

enum class Brightness { Light, Dark };

// The colour roles of a Material 3 colour scheme. A scheme that comes from outside (the OS
// accent colours) may leave roles invalid; readers of an optional role say what they fall
// back to.
struct ColorScheme
{
    Brightness brightness = Brightness::Light;

    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor inverseSurface, onInverseSurface;
    QColor outline, outlineVariant;
    QColor shadow, scrim, surfaceTint;

    bool isDark() const { return brightness == Brightness::Dark; }

    // The tonal-spot scheme of a seed colour at standard contrast.
    static ColorScheme fromSeed(QRgb seed, Brightness brightness);

    struct Role
    {
        QLatin1StringView name;
        QColor ColorScheme::*member;
    };
    // Every role with its name, in declaration order.
    static std::span<const Role> roles();

    bool operator==(const ColorScheme &other) const = default;
};

} // namespace tavimo
