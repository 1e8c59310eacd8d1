#pragma once


class QPainter;
class QRectF;
class QColor;

namespace tavimo {

// The glyphs of the workspace's bars, rows and menus.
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

// Draws the glyph inside rect in the given colour.
void paintDesktopGlyph(QPainter &painter, DesktopGlyph glyph, const QRectF &rect, const QColor &color);

} // namespace tavimo
