#pragma once

class QAbstractButton;
class QAction;
class QWidget;

namespace tavimo {

// The icons of the server page and its sheets.
enum class ServerPageGlyph { Grid, List, Palette, Plus, Eye, EyeOff, Globe, Library, Clear, Login, Paste, Magic, ListAdd,
                             Delete, Restore };

// Shows the icon on the button in its text colour, following theme changes.
void setServerPageIcon(QAbstractButton *button, ServerPageGlyph glyph);
// Likewise for an action shown in the widget (a field's trailing action).
void setServerPageIcon(QAction *action, QWidget *shownIn, ServerPageGlyph glyph);

} // namespace tavimo
