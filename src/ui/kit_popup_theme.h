#pragma once

class QWidget;

namespace tavimo {

// Gives a top-level popup of the kit (sheet, dialog, menu) the palette and font of the theme in
// force where it is opened: a window does not inherit them from its parent.
void applyKitPopupTheme(QWidget *popup, const QWidget *context);

} // namespace tavimo
