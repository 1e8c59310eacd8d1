#include "app/desktop_ui/pages/detail/detail_glyph.h"

#include "ui/components/material_icons.h"

#include <QRectF>

namespace tavimo {

namespace {

QStringView nameOf(DetailGlyph glyph)
{
    switch (glyph) {
    case DetailGlyph::calendar: return u"calendar_today";
    case DetailGlyph::clock: return u"schedule";
    case DetailGlyph::videoCamera: return u"videocam";
    case DetailGlyph::audioTrack: return u"audiotrack";
    case DetailGlyph::subtitles: return u"subtitles";
    case DetailGlyph::subtitlesOff: return u"subtitles_off";
    case DetailGlyph::play: return u"play_arrow";
    case DetailGlyph::check: return u"check";
    case DetailGlyph::heart: return u"favorite";
    case DetailGlyph::heartOutline: return u"favorite_border";
    case DetailGlyph::moreHorizontal: return u"more_horiz";
    case DetailGlyph::arrowDown: return u"expand_more";
    case DetailGlyph::error: return u"error_outline";
    }
    return u"help_outline";
}

} // namespace

void paintDetailGlyph(QPainter &painter, DetailGlyph glyph, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, nameOf(glyph), rect, color);
}

} // namespace tavimo
