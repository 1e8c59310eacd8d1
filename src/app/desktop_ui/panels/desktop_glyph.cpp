/*
 * Draws a workspace glyph by looking up its icon name with the enum value and passing that to the
 * icon painter.
 */
#include "app/desktop_ui/panels/desktop_glyph.h"

#include "ui/components/material_icons.h"

#include <QRectF>

#include <iterator>

namespace tavimo {

namespace {

// In the order of DesktopGlyph's values.
constexpr QStringView desktopGlyphNames[] = {
    u"arrow_back", u"menu", u"search", u"video_library", u"fork_right", u"settings", u"refresh", u"more_horiz",
    u"image", u"edit_note", u"lock_reset", u"delete", u"sports_esports", u"hd", u"play_circle", u"folder_shared"
};
// Catches a glyph added without a name, or the reverse. It compares lengths, not order, and relies
// on sharedFolder staying the last value.
static_assert(std::size(desktopGlyphNames) == std::size_t(DesktopGlyph::sharedFolder) + 1);

} // namespace

void paintDesktopGlyph(QPainter &painter, DesktopGlyph glyph, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, MaterialIcons::nameIn(desktopGlyphNames, glyph), rect, color);
}

} // namespace tavimo
