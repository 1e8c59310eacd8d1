#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"

class QFont;
class QPainter;
class QRect;
class QString;

namespace tavimo {

// The toast that confirms a gesture or key: a dark pill centred in the area with the icon at
// 20 px and the text at 13 px, both white. Every layout of the playback page paints the same.
void paintGestureToast(QPainter &p, const QRect &area, const QFont &base, GestureIcon icon, const QString &text);

} // namespace tavimo
