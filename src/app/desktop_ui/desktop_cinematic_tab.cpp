#include "app/desktop_ui/desktop_cinematic_tab.h"

#include "ui/components/material_icons.h"

#include <QRectF>

namespace tavimo {

namespace {

QStringView nameOf(DesktopIcon icon)
{
    switch (icon) {
    case DesktopIcon::Storage: return u"storage";
    case DesktopIcon::FolderOpen: return u"folder_open";
    case DesktopIcon::Settings: return u"settings";
    case DesktopIcon::ServerRack: return u"dns";
    case DesktopIcon::Cloud: return u"cloud";
    }
    return u"help_outline";
}

} // namespace

void paintDesktopIcon(QPainter &painter, DesktopIcon icon, const QRectF &rect, const QColor &color)
{
    MaterialIcons::paint(painter, nameOf(icon), rect, color);
}

} // namespace tavimo
