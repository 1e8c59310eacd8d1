#include "app/pages/network_playback/gesture_toast.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavimo {

QString gestureGlyph(GestureIcon icon)
{
    switch (icon) {
    case GestureIcon::Info: return QStringLiteral("ⓘ");
    case GestureIcon::Rewind: return QStringLiteral("⏪");
    case GestureIcon::FastForward: return QStringLiteral("⏩");
    case GestureIcon::Play: return QStringLiteral("▶");
    case GestureIcon::Pause: return QStringLiteral("⏸");
    case GestureIcon::Speed: return QStringLiteral("⏲");
    case GestureIcon::Volume: return QStringLiteral("🔊");
    case GestureIcon::Muted: return QStringLiteral("🔇");
    case GestureIcon::Brightness: return QStringLiteral("☀");
    case GestureIcon::Swap: return QStringLiteral("⇆");
    }
    return {};
}

void paintGestureToast(QPainter &p, const QRect &area, const QFont &base, GestureIcon icon, const QString &text)
{
    QFont glyphFont = base;
    glyphFont.setPixelSize(20);
    QFont textFont = base;
    textFont.setPixelSize(13);
    const int textWidth = QFontMetrics(textFont).horizontalAdvance(text);
    const QRectF pill(0, 0, textWidth + 20 + 44, 44);
    const QRectF box = pill.translated(QRectF(area).center() - pill.center());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill(Qt::black);
    fill.setAlpha(178);
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);
    p.setPen(Qt::white);
    p.setFont(glyphFont);
    p.drawText(QRectF(box.left() + 12, box.top(), 24, box.height()), Qt::AlignCenter, gestureGlyph(icon));
    p.setFont(textFont);
    p.drawText(QRectF(box.left() + 44, box.top(), textWidth + 8, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.restore();
}

} // namespace tavimo
