/*
 * Draws a button as an icon and its label, centred together on a translucent rounded plate. The
 * setters repaint only on a real change, and the size hint and the painting measure the label with
 * the same heavier font, so the plate fits the text drawn on it.
 */
#include "app/pages/local_playback/local_top_bar_chip.h"

#include "ui/components/material_icons.h"

#include <QPainter>

namespace tavimo {

namespace {

constexpr int radius = 12;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 4;
constexpr int iconGap = 6;

} // namespace

LocalTopBarChip::LocalTopBarChip(const QString &label, const QString &iconName, QWidget *parent)
    : QToolButton(parent), m_iconName(iconName)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
}

void LocalTopBarChip::setSelected(bool selected)
{
    // Written before the early return, so the property exists even after a first call with false,
    // which changes nothing else.
    setProperty("selected", selected);
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void LocalTopBarChip::setIconName(const QString &name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    update();
}

QFont LocalTopBarChip::labelFont() const
{
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize LocalTopBarChip::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    const int content = MaterialIcons::small + iconGap + fm.horizontalAdvance(text());
    // The 2 is the 1 px border on both sides: a label 40 px wide gives 16 + 6 + 40 = 62, then 62 +
    // 20 + 2 = 84.
    return {content + 2 * horizontalPadding + 2, std::max(MaterialIcons::small, fm.height()) + 2 * verticalPadding + 2};
}

void LocalTopBarChip::paintEvent(QPaintEvent *)
{
    // White over the picture whatever the theme: the bar stands on the video.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the whole 1 px outline inside the widget; on the bare edge half
    // of it would be cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, m_selected ? 120 : 50), 1));
    p.setBrush(QColor(255, 255, 255, m_selected ? 60 : 18));
    p.drawRoundedRect(box, radius, radius);

    // Disabled is tested first, so a chip that is both selected and disabled gets the dim ink.
    const QColor ink = !isEnabled() ? QColor(255, 255, 255, 90) : m_selected ? QColor(Qt::white) : QColor(255, 255, 255, 215);
    const QFont f = labelFont();
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    const double left = (width() - MaterialIcons::small - iconGap - textWidth) / 2.0;
    MaterialIcons::paint(p, m_iconName,
                         QRectF(left, (height() - MaterialIcons::small) / 2.0, MaterialIcons::small, MaterialIcons::small), ink);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(left + MaterialIcons::small + iconGap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

} // namespace tavimo
