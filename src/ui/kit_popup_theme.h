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
// A dialog about to show grows to the height its wrapped text needs at the width it was given: a
// window's width may be capped below the one its height was worked out for, and a label cut at
// its top and bottom hides the warning it carries. Windows that place themselves keep their size.
void fitPopupToWrappedText(QWidget *popup);

} // namespace tavimo
