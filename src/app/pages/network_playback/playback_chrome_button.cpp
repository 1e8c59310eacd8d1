/*
 * Paints the playback controls' buttons in three shapes: a round button, a pill-shaped chip and a
 * wide row with a check mark and an optional detail line. The setters change state and request a
 * repaint, a new layout or both; sizeHint and paintEvent then work from that state. The two share
 * the icon size, gap and row heights, so those numbers must change together. Colours are looked up
 * from the theme scope at each paint, so none are kept here.
 */
#include "app/pages/network_playback/playback_chrome_button.h"

#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

PlaybackChromeButton::PlaybackChromeButton(Shape shape, const QString &text, QWidget *parent)
    : QAbstractButton(parent), m_shape(shape)
{
    setText(text);
    // Without a focus policy, a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(shape == Shape::Row ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlaybackChromeButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void PlaybackChromeButton::setDetail(const QString &detail)
{
    m_detail = detail;
    // A first detail raises a row's hint from 40 to 58 px, so the layout has to ask again.
    updateGeometry();
    update();
}

void PlaybackChromeButton::setEmphasized(bool emphasized)
{
    m_emphasized = emphasized;
    update();
}

void PlaybackChromeButton::setRoundSize(int size)
{
    m_roundSize = size;
    updateGeometry();
}

void PlaybackChromeButton::setIconName(const QString &name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    updateGeometry();
    update();
}

QSize PlaybackChromeButton::sizeHint() const
{
    const QFontMetrics fm(font());
    switch (m_shape) {
    case Shape::Round:
        return {m_roundSize, m_roundSize};
    case Shape::Chip:
        if (m_iconName.isEmpty())
            return {fm.horizontalAdvance(text()) + 24, 32};
        // The padding is 24 px in all, and a label adds its width and a 6 px gap: 50 px of text
        // needs 80 px besides the icon.
        return {(text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + 6) + MaterialIcons::small + 24, 32};
    case Shape::Row:
        return {240, m_detail.isEmpty() ? 40 : 58};
    }
    return {};
}

void PlaybackChromeButton::setOnDarkSurface(bool onDark)
{
    m_onDark = onDark;
    update();
}

void PlaybackChromeButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    // A button on a dark surface gets white ink even in a light theme.
    const bool dark = m_onDark || scheme.isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink = dark ? QColor(Qt::white) : scheme.onSurface;
    if (!isEnabled())
        ink.setAlphaF(0.38);

    QColor fill = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // The order matters: the active state picks a strength, a round button replaces it, and hover
    // adds to the result. An active row on dark under the mouse ends at 0.16 + 0.06 = 0.22.
    double alpha = m_active ? (dark ? 0.16 : 0.10) : (dark ? 0.06 : 0.04);
    if (m_shape == Shape::Round)
        alpha = dark ? 0.12 : 0.08;
    if (underMouse() && isEnabled())
        alpha += 0.06;
    // Emphasis replaces fill, strength and ink together, so the hover tint is dropped. When
    // disabled, only its fill fades, as the faded ink from above is replaced as well.
    if (m_emphasized) {
        fill = scheme.primary;
        alpha = isEnabled() ? 1.0 : 0.38;
        ink = scheme.onPrimary;
    } else if (m_active && m_shape == Shape::Chip) {
        fill = scheme.primary;
        alpha = dark ? 0.40 : 0.26;
    }
    fill.setAlphaF(alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Half the height turns a square button into a circle and a chip into a pill.
    const double radius = m_shape == Shape::Round ? box.height() / 2 : m_shape == Shape::Row ? 12 : box.height() / 2;
    p.drawRoundedRect(box, radius, radius);

    p.setPen(ink);
    if (m_shape != Shape::Row) {
        QFont f = font();
        if (m_shape == Shape::Round)
            f.setPixelSize(m_emphasized ? 22 : 18);
        p.setFont(f);
        if (m_iconName.isEmpty()) {
            p.drawText(rect(), Qt::AlignCenter, text());
            return;
        }
        if (m_shape == Shape::Round) {
            const double side = m_emphasized ? 26 : MaterialIcons::large;
            MaterialIcons::paint(p, m_iconName, QRectF(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side)), ink);
            return;
        }
        const int iconSide = MaterialIcons::small;
        const int textWidth = text().isEmpty() ? 0 : QFontMetrics(f).horizontalAdvance(text()) + 6;
        // Icon and label are centred as one block: in a 100 px chip, a block of 60 px starts at
        // 20.
        const double left = (width() - iconSide - textWidth) / 2.0;
        MaterialIcons::paint(p, m_iconName, QRectF(left, (height() - iconSide) / 2.0, iconSide, iconSide), ink);
        if (!text().isEmpty())
            p.drawText(QRectF(left + iconSide + 6, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    // Row: a check mark circle, the label and the detail line.
    const QRectF mark(12, height() / 2.0 - 9, 18, 18);
    if (m_active) {
        p.setPen(Qt::NoPen);
        p.setBrush(scheme.primary);
        p.drawEllipse(mark);
        p.setPen(QPen(scheme.onPrimary, 2));
        // The offsets of the tick are tuned to the 18 px circle and do not scale with it.
        QPainterPath tick;
        tick.moveTo(mark.left() + 4.5, mark.center().y());
        tick.lineTo(mark.left() + 8, mark.center().y() + 3.5);
        tick.lineTo(mark.right() - 4, mark.top() + 5.5);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mark);
    }
    // The text starts at 42 px: a 12 px margin, the 18 px circle and a 12 px gap.
    QRect textBox = rect().adjusted(42, 6, -10, -6);
    if (!m_iconName.isEmpty()) {
        const int side = MaterialIcons::small;
        MaterialIcons::paint(p, m_iconName, QRectF(textBox.left(), textBox.top() + 1, side, side), ink);
        textBox.setLeft(textBox.left() + side + 6);
    }
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(ink);
    if (m_detail.isEmpty()) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    // The label keeps one line and the detail wraps in what is left: in a 58 px row with a 16 px
    // line, 46 - 16 - 2 = 28 px.
    const int lineHeight = QFontMetrics(bold).height();
    p.drawText(QRect(textBox.left(), textBox.top(), textBox.width(), lineHeight), Qt::AlignLeft, text());
    QColor soft = ink;
    // Scales the ink's own alpha, so a disabled row's detail stays fainter than its label: 0.38 *
    // 0.72 is about 0.27.
    soft.setAlphaF(ink.alphaF() * 0.72);
    p.setPen(soft);
    p.setFont(font());
    p.drawText(QRect(textBox.left(), textBox.top() + lineHeight + 2, textBox.width(), textBox.height() - lineHeight - 2),
               Qt::AlignLeft | Qt::TextWordWrap, m_detail);
}

} // namespace tavimo
