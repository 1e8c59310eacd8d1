#include "ui/components/kit_button.h"

#include "ui/inherited_scope.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

KitButton::KitButton(const QString &text, Kind kind, QWidget *parent) : QPushButton(text, parent), m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void KitButton::setOnDarkSurface(bool onDark)
{
    m_onDark = onDark;
    update();
}

KitButtonLook KitButton::look() const
{
    return KitButtonLook(KitButtonLook::schemeFor(this, m_onDark), m_kind);
}

QColor KitButton::fillColor() const
{
    return look().fill();
}

QColor KitButton::labelColor() const
{
    return look().label();
}

QSize KitButton::sizeHint() const
{
    const QFont f = KitButtonLook::labelFont(font());
    return {QFontMetrics(f).horizontalAdvance(text()) + 2 * KitButtonLook::padding(m_kind), KitButtonLook::height};
}

bool KitButton::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QPushButton::event(event);
}

void KitButton::paintEvent(QPaintEvent *)
{
    const KitButtonLook kit = look();
    QPainter p(this);
    kit.paintFrame(p, QRectF(rect()), {isEnabled(), underMouse(), isDown(), hasFocus()});
    if (!isEnabled())
        p.setOpacity(KitButtonLook::disabledOpacity);
    p.setFont(KitButtonLook::labelFont(font()));
    p.setPen(kit.label());
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tavimo
