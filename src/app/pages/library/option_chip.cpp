/*
 * Draws a small tappable label, as a chip or a pill, and runs a callback on a left click or on
 * Return, Enter or Space. Both kinds of input go through tap(), which checks the enabled state.
 * The selection is given at construction and tap() does not change it. The size hint and the
 * painting share textFont(), so the measured text is the drawn text.
 */
#include "app/pages/library/option_chip.h"

#include "ui/app_theme.h"
#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavimo {

OptionChip::OptionChip(QString text, bool selected, std::function<void()> onTap, Kind kind, QWidget *parent)
    : ThemedWidget(parent), m_text(std::move(text)), m_selected(selected), m_onTap(std::move(onTap)), m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_text);
}

void OptionChip::setEnabledLook(bool enabled)
{
    setEnabled(enabled);
    update();
}

void OptionChip::setIcon(QStringView name)
{
    m_icon = name.toString();
    // The icon widens sizeHint(), so the layout has to ask for it again; update() alone would only
    // repaint at the old size.
    updateGeometry();
    update();
}

namespace {
constexpr int chipIconGap = 6;
} // namespace

void OptionChip::tap()
{
    // An empty callback is allowed and does nothing; calling an empty std::function would throw.
    if (isEnabled() && m_onTap)
        m_onTap();
}

QFont OptionChip::textFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    // A selected pill keeps the normal weight, and so its width, and shows its state by colour
    // alone.
    f.setWeight(m_selected && m_kind == Kind::chip ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize OptionChip::sizeHint() const
{
    const QFontMetrics fm(textFont());
    const int across = m_kind == Kind::pill ? 12 : 10;
    const int height = m_kind == Kind::pill ? 36 : fm.height() + 12;
    const int icon = m_icon.isEmpty() ? 0 : MaterialIcons::small + chipIconGap;
    // Without an icon, a text 40 pixels wide gives a pill of 64 by 36, or a chip 60 wide and 12
    // higher than the font.
    return {icon + fm.horizontalAdvance(m_text) + 2 * across, height};
}

void OptionChip::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    const ColorScheme &s = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels; on the bare edge half of
    // it would be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_kind == Kind::pill ? box.height() / 2 : 8;
    QColor fill = Qt::transparent;
    QColor outline = s.outlineVariant;
    QColor ink = s.onSurface;
    if (m_kind == Kind::pill) {
        fill = s.surfaceVariant;
        fill.setAlphaF(0.55);
        if (m_selected) {
            fill = s.primary;
            fill.setAlphaF(0.14);
            outline = s.primary;
            ink = s.primary;
        }
    } else if (m_selected) {
        fill = s.onSurface;
        fill.setAlphaF(theme.isDark() ? 0.18 : 0.08);
    }
    if (!isEnabled())
        ink.setAlphaF(0.45);
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(s.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
    p.setFont(textFont());
    if (m_icon.isEmpty()) {
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, m_text);
        return;
    }
    // Icon, gap and text are centred as one group, so `left` turns negative when the widget is
    // narrower than the group.
    const double textWidth = QFontMetricsF(p.font()).horizontalAdvance(m_text);
    const double left = (width() - (MaterialIcons::small + chipIconGap + textWidth)) / 2;
    MaterialIcons::paint(p, m_icon, QRectF(left, (height() - MaterialIcons::small) / 2.0, MaterialIcons::small,
                                          MaterialIcons::small), ink);
    p.setPen(ink);
    p.drawText(QRectF(left + MaterialIcons::small + chipIconGap, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_text);
}

void OptionChip::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the chip does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void OptionChip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

} // namespace tavimo
