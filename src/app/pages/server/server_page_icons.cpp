/*
 * Turns a glyph value into a Material icon name by its position in a table and has the shared icon
 * helper draw it on a button or action.
 */
#include "app/pages/server/server_page_icons.h"

#include "ui/components/material_icons.h"

#include <iterator>

namespace tavimo {

namespace {

// In the order of ServerPageGlyph's values.
constexpr QStringView serverPageGlyphNames[] = {
    u"grid_view", u"view_list", u"palette", u"add", u"visibility", u"visibility_off", u"public", u"photo_library",
    u"clear", u"login", u"content_paste", u"auto_fix_high", u"playlist_add", u"delete", u"restore"
};
// Restore is 14, so 15 names are required. This checks the count only: two swapped names still
// compile, and Restore must stay the last value.
static_assert(std::size(serverPageGlyphNames) == std::size_t(ServerPageGlyph::Restore) + 1);

} // namespace

void setServerPageIcon(QAbstractButton *button, ServerPageGlyph glyph)
{
    MaterialIcons::set(button, MaterialIcons::nameIn(serverPageGlyphNames, glyph), MaterialIcons::medium);
}

void setServerPageIcon(QAction *action, QWidget *shownIn, ServerPageGlyph glyph)
{
    MaterialIcons::set(action, shownIn, MaterialIcons::nameIn(serverPageGlyphNames, glyph));
}

} // namespace tavimo
