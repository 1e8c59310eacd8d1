#pragma once

#include <QColor>

class QWidget;

namespace tavimo {

struct AppTheme;

// The palette of the detail page, its sections and the person page: dark or light by the
// brightness of the theme in force, never derived from the theme's own colours.
struct EpisodeDetailColors
{
    QColor pageBackground;
    QColor surface;
    QColor surfaceHover;
    QColor surfaceTint;
    QColor heroFallbackEnd;
    QColor heroScrimTop;
    QColor heroScrimMiddle;
    QColor heroScrimBottom;
    QColor placeholderStart;
    QColor placeholderEnd;
    QColor linkIconFallbackFill;
    QColor linkIconFallbackText;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor textBody;
    QColor accent;
    QColor accentHover;
    QColor success;
    QColor successHover;
    QColor successHoverFill;
    QColor successFill;
    QColor errorIcon;
    QColor errorFill;
    QColor errorBorder;
    QColor errorText;
    QColor iconActive;
    QColor border;
    QColor borderHover;
    QColor shadow;

    static const EpisodeDetailColors &dark();
    static const EpisodeDetailColors &light();
    static const EpisodeDetailColors &of(const AppTheme &theme);
    static const EpisodeDetailColors &of(const QWidget *context);
};

} // namespace tavimo
