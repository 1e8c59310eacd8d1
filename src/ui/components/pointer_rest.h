#pragma once

class QWidget;

namespace tavimo {

// The pointer rests on the widget or one of its children, not on something above it. Views
// rebuilt under a resting pointer use it to start hovered, since no enter event comes until
// the pointer moves.
bool pointerRestsOn(const QWidget *widget);

} // namespace tavimo
