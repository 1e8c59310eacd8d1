#pragma once

class QWidget;

namespace tavimo {

// Whether the widget takes typed text (and with it the arrow keys): line and text edits, spin
// boxes and editable combo boxes.
bool isTextEntry(const QWidget *widget);

} // namespace tavimo
