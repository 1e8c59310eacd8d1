/*
 * A see-through layer that paints the chrome's current toast; it schedules no repaint itself.
 */
#include "app/pages/network_playback/gesture_toast_layer.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/gesture_toast.h"

#include <QPainter>

namespace tavimo {

GestureToastLayer::GestureToastLayer(DesktopChromeController &chrome, QWidget *parent)
    : QWidget(parent), m_chrome(chrome)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GestureToastLayer::paintEvent(QPaintEvent *)
{
    // Tests for presence, not content: an empty but set text still draws the pill with its icon.
    if (const std::optional<QString> &text = m_chrome.gestureOverlayText()) {
        QPainter p(this);
        paintGestureToast(p, rect(), font(), m_chrome.gestureOverlayIcon(), *text);
    }
}

} // namespace tavimo
