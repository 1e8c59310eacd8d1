/*
 * Paints a push button as a chip from the theme in force. look() gathers colours, shape, font and
 * padding, and both sizeHint() and paintEvent() call it, so measuring and drawing agree. A scope
 * change arrives as an event that triggers a new layout and a repaint; nothing from the theme is
 * cached.
 */
#include "ui/components/action_chip.h"

#include "ui/components/style_colors.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {
// The toolkit's chips stand 32 high at least; a disabled chip is drawn at this opacity.
constexpr int chipMinimumHeight = 32;
constexpr double chipDisabledOpacity = 0.38;
constexpr double chipHoverOverlay = 0.08;
constexpr double chipPressOverlay = 0.12;
} // namespace

ActionChip::ActionChip(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on mouse enter and leave, which the underMouse() test in paintEvent relies
    // on.
    setAttribute(Qt::WA_Hover);
    // Keeps a chip in a dialog from becoming the button that Enter presses.
    setAutoDefault(false);
}

ActionChip::Look ActionChip::look() const
{
    const AppTheme &theme = ThemeScope::of(this);
    Look look;
    look.fill = theme.chipBackground.isValid() ? theme.chipBackground : theme.scheme.surfaceContainerHigh;
    look.radius = theme.chipShape.radius;
    look.outline = theme.chipShape.side ? *theme.chipShape.side : BorderSide{theme.scheme.outlineVariant, 1.0};
    look.label = theme.scheme.onSurface;
    look.font = theme.font(theme.chipLabelStyle);
    look.padding = theme.chipLabelPadding ? theme.chipPadding + *theme.chipLabelPadding : theme.chipPadding;
    return look;
}

QSize ActionChip::sizeHint() const
{
    const Look l = look();
    const QFontMetrics fm(l.font);
    const int width = int(std::ceil(fm.horizontalAdvance(text()) + l.padding.left() + l.padding.right()));
    const int height = int(std::ceil(fm.height() + l.padding.top() + l.padding.bottom()));
    return {width, std::max(height, chipMinimumHeight)};
}

bool ActionChip::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        // A new theme may change font and padding, so the layout must ask for the size again as
        // well as repaint.
        updateGeometry();
        update();
        return true;
    }
    return QPushButton::event(event);
}

void ActionChip::paintEvent(QPaintEvent *)
{
    const Look l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(chipDisabledOpacity);
    // The pen is centred on the path, so half its width is kept inside the widget; otherwise the
    // outline's outer half would be clipped.
    const double inset = l.outline.width / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Radius 8 with a 1 wide outline becomes 7.5. The upper limit turns an oversized radius into a
    // pill shape.
    const double radius = std::clamp(l.radius - inset, 0.0, box.height() / 2);
    p.setPen(l.outline.width > 0 ? QPen(l.outline.color, l.outline.width) : QPen(Qt::NoPen));
    p.setBrush(l.fill);
    p.drawRoundedRect(box, radius, radius);
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(l.label, isDown() ? chipPressOverlay : chipHoverOverlay));
        p.drawRoundedRect(box, radius, radius);
    }
    p.setFont(l.font);
    p.setPen(l.label);
    const QRectF room = QRectF(rect()).marginsRemoved(l.padding);
    p.drawText(room, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(l.font).elidedText(text(), Qt::ElideRight, int(room.width()) + 1));
}

} // namespace tavimo
