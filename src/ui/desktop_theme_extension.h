#pragma once

#include "ui/inherited_scope.h"

#include <QColor>

namespace tavimo {

struct AppTheme;

// The desktop interface's own palette of 24 colours. The workspace puts it into the theme of
// its subtree; a view outside it (a pushed page, a dialog) gets the constant palette of its
// theme's brightness.
struct DesktopThemeExtension
{
    QColor background;
    QColor backgroundGradientStart;
    QColor backgroundGradientEnd;
    QColor sidebarBackground;
    QColor surface;
    QColor surfaceRaised;
    QColor border;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor link;
    QColor accent;
    QColor topBarTranslucent;
    QColor topBarBackground;
    QColor controlBackground;
    QColor controlSelected;
    QColor tabInactiveText;
    QColor imageScrim;
    QColor posterOverlay;
    QColor overlayButtonBackground;
    QColor badge;
    QColor shadow;
    QColor hoverOutline;
    QColor focusOutline;

    static const DesktopThemeExtension &dark();
    static const DesktopThemeExtension &light();
    // The palette given with the theme (none: the constant one of the theme's brightness).
    static const DesktopThemeExtension &of(const AppTheme &theme, const DesktopThemeExtension *own);
    // The palette in force for a place in the view tree: the nearest palette scope's, else the
    // constant one of the theme's brightness there. Registers the context as a dependant.
    static const DesktopThemeExtension &of(const QWidget *context);

    // Channel-wise blend of every field; without another palette the receiver itself.
    DesktopThemeExtension lerp(const DesktopThemeExtension *other, double t) const;

    bool operator==(const DesktopThemeExtension &) const = default;
};

// The theme of the desktop workspace's subtree for a palette: the colour scheme grown from the
// palette's accent with primary and surface taken from it, page colours from the palette and no
// text decoration.
AppTheme withDesktopTheme(const AppTheme &theme, const DesktopThemeExtension &palette);

// Carries the desktop palette to a subtree, next to the subtree's theme scope. The theme carries
// at most one palette: a nested scope replaces the outer one.
class DesktopPaletteScope : public InheritedScope
{
    Q_OBJECT
public:
    DesktopPaletteScope(QWidget *host, DesktopThemeExtension palette);
    const DesktopThemeExtension &palette() const { return m_palette; }
    void setPalette(DesktopThemeExtension palette);

private:
    friend struct DesktopThemeExtension;
    DesktopThemeExtension m_palette;
};

// A colour with its alpha replaced (not multiplied), as the desktop palette's users ask.
QColor desktopAlpha(const QColor &color, double alpha);

} // namespace tavimo
