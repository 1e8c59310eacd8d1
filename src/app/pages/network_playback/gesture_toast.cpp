/*
 * Draws the gesture toast with whatever painter it is given: it maps the icon to a font name,
 * sizes a pill to the text, centres it in the area and restores the painter afterwards.
 */
#include "app/pages/network_playback/gesture_toast.h"

#include "ui/components/material_icons.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavimo {

QString gestureIconName(GestureIcon icon)
{
    switch (icon) {
    case GestureIcon::Info: return QStringLiteral("info");
    case GestureIcon::Rewind: return QStringLiteral("fast_rewind");
    case GestureIcon::FastForward: return QStringLiteral("fast_forward");
    case GestureIcon::Play: return QStringLiteral("play_arrow");
    case GestureIcon::Pause: return QStringLiteral("pause");
    case GestureIcon::Speed: return QStringLiteral("speed");
    case GestureIcon::Volume: return QStringLiteral("volume_up");
    case GestureIcon::Muted: return QStringLiteral("volume_off");
    case GestureIcon::Brightness: return QStringLiteral("brightness_6");
    case GestureIcon::Swap: return QStringLiteral("swap_horiz");
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

void paintGestureToast(QPainter &p, const QRect &area, const QFont &base, GestureIcon icon, const QString &text)
{
    QFont textFont = base;
    textFont.setPixelSize(13);
    const int textWidth = QFontMetrics(textFont).horizontalAdvance(text);
    // The icon column takes 44 px and 20 px stay free after the text, so a 100 px text gives a
    // pill of 164 by 44.
    const QRectF pill(0, 0, textWidth + 20 + 44, 44);
    const QRectF box = pill.translated(QRectF(area).center() - pill.center());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill(Qt::black);
    // 178 of 255 is about 70 % opacity.
    fill.setAlpha(178);
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);
    p.setPen(Qt::white);
    MaterialIcons::paint(p, gestureIconName(icon), QRectF(box.left() + 12, box.center().y() - 12, 24, 24), Qt::white);
    p.setFont(textFont);
    // The 8 px of slack keep glyphs that reach past the measured width from being clipped.
    p.drawText(QRectF(box.left() + 44, box.top(), textWidth + 8, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.restore();
}

} // namespace tavimo
