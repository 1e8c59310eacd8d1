/*
 * Sizes and paints a push button from KitButtonLook, adding the label and an optional icon itself.
 * No colour is stored: look() builds the look anew from the theme scope for each paint or colour
 * query, so state changes need only update(). sizeHint and paintEvent must go on measuring with
 * the same label font and icon gap, or the label no longer fits its button.
 */
#include "ui/components/kit_button.h"

#include "ui/components/material_icons.h"
#include "ui/inherited_scope.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

namespace {
constexpr int iconGap = 8;
} // namespace

KitButton::KitButton(const QString &text, Kind kind, QWidget *parent) : QPushButton(text, parent), m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the hover layer needs since paintEvent reads
    // underMouse().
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

void KitButton::setIconName(const QString &name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    // An icon widens sizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

QSize KitButton::sizeHint() const
{
    const QFont f = KitButtonLook::labelFont(font());
    const int icon = m_iconName.isEmpty() ? 0 : MaterialIcons::small + iconGap;
    // Without an icon, a filled button with a text 60 wide asks for 60 + 2 * 24 = 108.
    return {QFontMetrics(f).horizontalAdvance(text()) + icon + 2 * KitButtonLook::padding(m_kind), KitButtonLook::height};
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
    // paintFrame restores the painter when it is done, so its fading does not reach the label.
    if (!isEnabled())
        p.setOpacity(KitButtonLook::disabledOpacity);
    const QFont label = KitButtonLook::labelFont(font());
    p.setFont(label);
    p.setPen(kit.label());
    if (m_iconName.isEmpty()) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The icon and the label centred together.
    const int textWidth = QFontMetrics(label).horizontalAdvance(text());
    const double left = (width() - MaterialIcons::small - iconGap - textWidth) / 2.0;
    MaterialIcons::paint(p, m_iconName, QRectF(left, (height() - MaterialIcons::small) / 2.0, MaterialIcons::small, MaterialIcons::small),
                         kit.label());
    p.drawText(QRectF(left + MaterialIcons::small + iconGap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace tavimo
