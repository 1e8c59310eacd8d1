#pragma once

#include <QString>

class QPainter;
class QRectF;
class QColor;

namespace tavimo {

// The outlined glyphs of the desktop tab hosts.
enum class DesktopIcon { Storage, FolderOpen, Settings, ServerRack, Cloud };

// Draws the glyph inside rect with a stroke of the given colour.
void paintDesktopIcon(QPainter &painter, DesktopIcon icon, const QRectF &rect, const QColor &color);

// One tab of the cinematic shell's strip.
struct DesktopCinematicTab
{
    QString label;
    DesktopIcon icon;
};

} // namespace tavimo
