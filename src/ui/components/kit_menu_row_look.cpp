/*
 * Measures and paints one row of a pop-up menu from its style option. The text holds the label
 * and, after a tab, the shortcut; both methods split it the same way. Painting takes the icon
 * column from the left, then the arrow and the shortcut from the right, and gives the label what
 * remains. Every width it takes has its match in the measured size, so a change to one method
 * needs the same change in the other.
 */
#include "ui/components/kit_menu_row_look.h"

#include "ui/components/kit_field_look.h"
#include "ui/components/material_icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

constexpr int menuShortcutGap = 24;
constexpr int menuArrowSize = 16;
constexpr double menuHoverLayer = 0.10;
constexpr double menuHoverInset = 4;
constexpr double menuHoverRadius = 8;
constexpr double menuSeparatorOpacity = 0.24;

// Asks about the menu as well as the row: once some entry has an icon or can be checked, rows
// without either are indented too and the labels line up.
bool menuLeavesRoomForIcon(const QStyleOptionMenuItem &item)
{
    return item.maxIconWidth > 0 || item.menuHasCheckableItems;
}

// The whole pixels a text takes in the font it is painted in. Its advance is fractional (a
// fractional size, letter spacing); rounded, it could come out a fraction short of what the
// painter elides against, and the row would cut its own label.
int textRoom(const QFont &font, const QString &text)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

QSize KitMenuRowLook::sizeFor(const QStyleOptionMenuItem &item)
{
    if (item.menuItemType == QStyleOptionMenuItem::Separator)
        return {sidePadding * 2, separatorHeight};
    // Minus one when there is no tab; the whole text is then the label.
    const int tab = int(item.text.indexOf(u'\t'));
    const QString label = tab < 0 ? item.text : item.text.left(tab);
    // The ampersand of a mnemonic is measured with the label, here and in painting, so the two
    // agree. With a label of 80, a shortcut of 40 and an icon column the row is 24 + 80 + 28 + 24
    // + 40 = 196 wide.
    int width = sidePadding * 2 + textRoom(item.font, label);
    if (menuLeavesRoomForIcon(item))
        width += iconSize + iconGap;
    if (tab >= 0)
        width += menuShortcutGap + textRoom(item.font, item.text.mid(tab + 1));
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu)
        width += menuArrowSize + iconGap;
    return {width, rowHeight};
}

void KitMenuRowLook::paint(QPainter &painter, const QStyleOptionMenuItem &item, const QWidget *menu, const QStyle &style)
{
    const QRect r = item.rect;
    // The active colour serves disabled rows as well; they are dimmed by opacity below.
    const QColor ink = item.palette.color(QPalette::Active, QPalette::WindowText);
    painter.save();
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        QColor line = ink;
        line.setAlphaF(float(menuSeparatorOpacity));
        painter.fillRect(QRect(r.left() + sidePadding, r.center().y(), r.width() - 2 * sidePadding, 1), line);
        painter.restore();
        return;
    }
    const bool enabled = item.state & QStyle::State_Enabled;
    if (enabled && (item.state & QStyle::State_Selected)) {
        QColor layer = ink;
        layer.setAlphaF(float(menuHoverLayer));
        // Inside the menu's rounded panel, clear of its corners.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(QRectF(r).adjusted(menuHoverInset, 0, -menuHoverInset, 0), menuHoverRadius,
                                menuHoverRadius);
    }
    // Set after the highlight, which a disabled row never gets, and in force for the icon, arrow
    // and text that follow.
    if (!enabled)
        painter.setOpacity(0.38);
    int left = r.left() + sidePadding;
    // The centre of an even height rounds up the screen, and the added pixel makes up for it: in a
    // 48 row starting at 0 the centre is 23, so the icon covers 15 to 32 with 15 pixels free on
    // both sides.
    const QRect iconRect(left, r.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    if (!item.icon.isNull()) {
        item.icon.paint(&painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled,
                        item.checked ? QIcon::On : QIcon::Off);
    } else if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked) {
        MaterialIcons::paint(painter, u"check", iconRect, themeOnSurface(menu, item.palette).scheme.primary);
    }
    if (menuLeavesRoomForIcon(item))
        left += iconSize + iconGap;
    const int tab = int(item.text.indexOf(u'\t'));
    const QString label = tab < 0 ? item.text : item.text.left(tab);
    // The last pixel the content may use, not the one after it, which is why widths below add 1.
    int right = r.right() - sidePadding;
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        // Copies only the base part of the option, with state and palette, so the arrow gets its
        // own rect and the row's option stays as it was.
        QStyleOption arrow = item;
        arrow.rect = QRect(right - menuArrowSize + 1, r.center().y() - menuArrowSize / 2, menuArrowSize, menuArrowSize);
        style.drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, &painter, menu);
        right -= menuArrowSize + iconGap;
    }
    painter.setFont(item.font);
    painter.setPen(ink);
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    if (tab >= 0) {
        QColor muted = ink;
        muted.setAlphaF(0.7f);
        painter.setPen(muted);
        painter.drawText(QRect(left, r.top(), right - left + 1, r.height()), flags | Qt::AlignRight, item.text.mid(tab + 1));
        // The shortcut's room comes off before the label is laid out. In the 196 row above, left
        // is 40 and right goes from 183 to 119, which leaves exactly the 80 the label needs.
        right -= textRoom(item.font, item.text.mid(tab + 1)) + menuShortcutGap;
        painter.setPen(ink);
    }
    // Cut only a label that does not fit a row narrowed by the screen's edge.
    const int room = std::max(0, right - left + 1);
    const QString shown = textRoom(item.font, label) <= room
                              ? label
                              : QFontMetricsF(item.font).elidedText(label, Qt::ElideRight, room);
    painter.drawText(QRect(left, r.top(), right - left + 1, r.height()), flags | Qt::AlignLeft, shown);
    painter.restore();
}

} // namespace tavimo
