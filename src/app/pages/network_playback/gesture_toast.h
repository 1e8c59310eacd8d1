#pragma once

#include "app/pages/network_playback/desktop_chrome_controller.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace tavimo {

// The icon font name of a toast icon.
QString gestureIconName(GestureIcon icon);
// The toast that confirms a gesture or key: a dark pill centred in `area` with the icon at 20 px
// and the text at 13 px, white.
void paintGestureToast(QPainter &painter, const QRect &area, const QFont &base, GestureIcon icon, const QString &text);

} // namespace tavimo
