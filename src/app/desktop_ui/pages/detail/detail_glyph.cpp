/*
 * Looks up a glyph's Material icon name by its enum value in a table and has MaterialIcons draw
 * it.
 */
#include "app/desktop_ui/pages/detail/detail_glyph.h"

#include "ui/components/material_icons.h"

#include <QRectF>

#include <iterator>

namespace tavimo {

namespace {

// In the order of DetailGlyph's values.
constexpr QStringView detailGlyphNames[] = {
    u"calendar_today", u"schedule", u"videocam", u"audiotrack", u"subtitles", u"subtitles_off", u"play_arrow",
    u"check", u"favorite", u"favorite_border", u"more_horiz", u"expand_more", u"error_outline"
};
// Catches a value added without a name, provided error stays the last one; two swapped names would
// still pass.
static_assert(std::size(detailGlyphNames) == std::size_t(DetailGlyph::error) + 1);

} // namespace

void paintDetailGlyph(QPainter &painter, DetailGlyph glyph, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, MaterialIcons::nameIn(detailGlyphNames, glyph), rect, color);
}

} // namespace tavimo
