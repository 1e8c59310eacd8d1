#pragma once

class QMenu;
class QWidget;

namespace tavimo {

// Gives a top-level popup of the kit (sheet, dialog, menu) the palette and font of the theme in
// force where it is opened: a window does not inherit them from its parent.
void applyKitPopupTheme(QWidget *popup, const QWidget *context);

// A menu takes the theme's font, and its palette unless the page gave the menu one of its own
// (a dark menu over the picture), from where it opens. The app style calls this when the menu
// is polished and each time it is about to show: both come before the menu measures its rows,
// so that they are measured in the font they are painted in.
void applyKitMenuTheme(QMenu *menu);

} // namespace tavimo
