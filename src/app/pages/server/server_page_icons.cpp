#include "app/pages/server/server_page_icons.h"

#include "ui/components/material_icons.h"

namespace tavimo {

namespace {

QStringView nameOf(ServerPageGlyph glyph)
{
    switch (glyph) {
    case ServerPageGlyph::Grid: return u"grid_view";
    case ServerPageGlyph::List: return u"view_list";
    case ServerPageGlyph::Palette: return u"palette";
    case ServerPageGlyph::Plus: return u"add";
    case ServerPageGlyph::Eye: return u"visibility";
    case ServerPageGlyph::EyeOff: return u"visibility_off";
    case ServerPageGlyph::Globe: return u"public";
    case ServerPageGlyph::Library: return u"photo_library";
    case ServerPageGlyph::Clear: return u"clear";
    case ServerPageGlyph::Login: return u"login";
    case ServerPageGlyph::Paste: return u"content_paste";
    case ServerPageGlyph::Magic: return u"auto_fix_high";
    case ServerPageGlyph::ListAdd: return u"playlist_add";
    case ServerPageGlyph::Delete: return u"delete";
    case ServerPageGlyph::Restore: return u"restore";
    }
    return u"help_outline";
}

} // namespace

void setServerPageIcon(QAbstractButton *button, ServerPageGlyph glyph)
{
    MaterialIcons::set(button, nameOf(glyph), MaterialIcons::medium);
}

void setServerPageIcon(QAction *action, QWidget *shownIn, ServerPageGlyph glyph)
{
    MaterialIcons::set(action, shownIn, nameOf(glyph));
}

} // namespace tavimo
