/*
 * Draws a tab icon by looking up its Material icon name in a table indexed by the enum value.
 */
#include "app/desktop_ui/desktop_cinematic_tab.h"

#include "ui/components/material_icons.h"

#include <iterator>

#include <QRectF>

namespace tavimo {

namespace {

// In the order of DesktopIcon's values.
constexpr QStringView desktopIconNames[] = {u"storage", u"folder_open", u"settings", u"dns", u"cloud"};
// Cloud is the last value, 4, so the table must hold exactly five names.
static_assert(std::size(desktopIconNames) == std::size_t(DesktopIcon::Cloud) + 1);

} // namespace

void paintDesktopIcon(QPainter &painter, DesktopIcon icon, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, MaterialIcons::nameIn(desktopIconNames, icon), rect, color);
}

} // namespace tavimo
