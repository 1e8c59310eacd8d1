#include "ui/components/kit_button.h"

#include "ui/app_theme.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

namespace {

constexpr int buttonHeight = 40;
constexpr int horizontalPadding = 24;
constexpr double disabledOpacity = 0.38;

// The scheme the button paints with: the theme's, or its dark twin on a surface that stays dark.
ColorScheme schemeFor(const QWidget *w, bool onDark)
{
    const AppTheme &theme = ThemeScope::of(w);
    if (!onDark || theme.isDark())
        return theme.scheme;
    const AppStyle style = theme.styleOrDefault();
    return AppTheme::dark(style.compact, std::nullopt, style.templ).scheme;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

} // namespace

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

QColor KitButton::fillColor() const
{
    const ColorScheme c = schemeFor(this, m_onDark);
    return m_kind == Kind::Filled ? c.primary : QColor(Qt::transparent);
}

QColor KitButton::labelColor() const
{
    const ColorScheme c = schemeFor(this, m_onDark);
    return m_kind == Kind::Filled ? c.onPrimary : c.primary;
}

QSize KitButton::sizeHint() const
{
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(text()) + 2 * horizontalPadding, buttonHeight};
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
    const ColorScheme c = schemeFor(this, m_onDark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = box.height() / 2;
    QColor label = labelColor();
    if (m_kind == Kind::Filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.primary);
    } else {
        p.setPen(QPen(c.outline, 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, radius, radius);
    // Hover and press lay the label's colour thinly over the button, as the kit's state layers do.
    if (isEnabled() && (isDown() || underMouse())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(label, isDown() ? 0.12 : 0.08));
        p.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_kind == Kind::Filled ? c.onPrimary : c.primary, 2));
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(label);
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tavimo
