#pragma once

#include <QPainterPath>

class QPainter;
class QRectF;
class QColor;

namespace tavimo {

// The outlined glyphs of the workspace's bars, rows and menus.
enum class DesktopGlyph {
    back,
    menu,
    search,
    videoCollection,
    forkRoute,
    settings,
    refresh,
    moreHorizontal,
    image,
    editNote,
    lockReset,
    remove,
    gameController,
    hd,
    playCircle,
    sharedFolder,
};

// The settings gear's outline in the 24-unit icon box, shared by the tab bar and the top bar.
QPainterPath desktopGearPath();

// Draws the glyph inside rect with a stroke of the given colour.
void paintDesktopGlyph(QPainter &painter, DesktopGlyph glyph, const QRectF &rect, const QColor &color);

} // namespace tavimo
