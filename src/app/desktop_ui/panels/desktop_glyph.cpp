#include "app/desktop_ui/panels/desktop_glyph.h"

#include "ui/components/material_icons.h"

#include <QRectF>

namespace tavimo {

namespace {

QStringView nameOf(DesktopGlyph glyph)
{
    switch (glyph) {
    case DesktopGlyph::back: return u"arrow_back";
    case DesktopGlyph::menu: return u"menu";
    case DesktopGlyph::search: return u"search";
    case DesktopGlyph::videoCollection: return u"video_library";
    case DesktopGlyph::forkRoute: return u"fork_right";
    case DesktopGlyph::settings: return u"settings";
    case DesktopGlyph::refresh: return u"refresh";
    case DesktopGlyph::moreHorizontal: return u"more_horiz";
    case DesktopGlyph::image: return u"image";
    case DesktopGlyph::editNote: return u"edit_note";
    case DesktopGlyph::lockReset: return u"lock_reset";
    case DesktopGlyph::remove: return u"delete";
    case DesktopGlyph::gameController: return u"sports_esports";
    case DesktopGlyph::hd: return u"hd";
    case DesktopGlyph::playCircle: return u"play_circle";
    case DesktopGlyph::sharedFolder: return u"folder_shared";
    }
    return u"help_outline";
}

} // namespace

void paintDesktopGlyph(QPainter &painter, DesktopGlyph glyph, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, nameOf(glyph), rect, color);
}

} // namespace tavimo
