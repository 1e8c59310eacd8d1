#pragma once

#include <QString>

class QPainter;
class QRectF;
class QColor;

namespace tavimo {

// The icons of the desktop tab hosts.
enum class DesktopIcon { Storage, FolderOpen, Settings, ServerRack, Cloud };

// Draws the icon inside rect in the given colour.
void paintDesktopIcon(QPainter &painter, DesktopIcon icon, const QRectF &rect, const QColor &color);

// One tab of the cinematic shell's strip.
struct DesktopCinematicTab
{
    QString label;
    DesktopIcon icon;
};

} // namespace tavimo
