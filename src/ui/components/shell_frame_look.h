#pragma once

#include "ui/components/box_decoration.h"
#include "ui/components/hud_frame_painter.h"
#include "ui/components/pixel_frame_painter.h"
#include "ui/components/tape_decoration.h"

#include <QColor>
#include <QSizeF>

#include <optional>

class QPainter;

namespace tavimo {

// How the desktop frame (page, content panel, floating tab bar, tabs and status chip) looks
// in a template: the frame is drawn over the glass background, so every colour, radius,
// outline and shadow here comes from the theme and its AppStyle.
struct ShellFrameLook
{
    // Transparent where the glass background shows through, the surface otherwise.
    QColor pageFill;
    // The content panel: the template's panel surface.
    BoxDecoration panel;
    // The floating bar with the title, the tabs and the status chip.
    BoxDecoration bar;
    // The selected tab: the navigation indicator of the template.
    BoxDecoration selectedTab;
    BoxDecoration chip;
    QColor titleInk;
    QColor selectedInk;
    QColor ink;
    int selectedWeight = 600;
    int weight = 500;
    // Letter spacing of tab labels; the HUD template spaces its labels out.
    double labelLetterSpacing = 0;

    // The template ornament over the panel's edge, when the template has one.
    std::optional<HudFramePainter> hudFrame;
    std::optional<PixelFramePainter> pixelFrame;
    std::optional<TapeDecoration> tape;

    // enableBlur: the user's blur setting, which makes the frosted panels translucent.
    static ShellFrameLook of(const AppTheme &theme, bool enableBlur);

    // Panel ornaments, clipped by nothing: they sit on the panel's box.
    void paintOrnaments(QPainter &painter, const QRectF &panelBox) const;
};

} // namespace tavimo
