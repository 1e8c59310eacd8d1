#pragma once

#include <QColor>
#include <QIcon>

namespace tavimo {

// Line glyphs of the server page and its sheets, drawn at any size in the given colour.
enum class ServerPageGlyph { Grid, List, Palette, Plus, Eye, EyeOff, Globe, Library, Clear, Login, Paste, Magic, ListAdd,
                             Delete, Restore };

QIcon serverPageIcon(ServerPageGlyph glyph, const QColor &color);

} // namespace tavimo
