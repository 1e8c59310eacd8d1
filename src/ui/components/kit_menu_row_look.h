#pragma once

#include <QSize>

class QPainter;
class QStyle;
class QStyleOptionMenuItem;
class QWidget;

namespace tavimo {

// A row of the kit's pop-up menus as the app style paints it: 48 px high, an 18 px icon (or the
// check mark of a checked entry) 12 px in, 10 px to the label, the shortcut at the end; a
// separator is a 16 px band with a hairline in its middle.
struct KitMenuRowLook
{
    static constexpr int rowHeight = 48;
    static constexpr int separatorHeight = 16;
    static constexpr int iconSize = 18;
    static constexpr int iconGap = 10;
    static constexpr int sidePadding = 12;

    // Room for the whole label and shortcut, in the font the row is painted in.
    static QSize sizeFor(const QStyleOptionMenuItem &item);
    static void paint(QPainter &painter, const QStyleOptionMenuItem &item, const QWidget *menu, const QStyle &style);
};

} // namespace tavimo
