/*
 * Places widgets in wrapping rows and works out the height they need, both through one arrange
 * pass, so heightForWidth and setGeometry follow the same rules.
 */
#include "app/desktop_ui/pages/detail/detail_wrap_layout.h"

#include <QWidget>

namespace tavimo {

DetailWrapLayout::DetailWrapLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

DetailWrapLayout::~DetailWrapLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void DetailWrapLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *DetailWrapLayout::takeAt(int index)
{
    // QLayout expects null past the end, and the destructor's loop stops on it.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize DetailWrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void DetailWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// With width 100, gap 12 and three 40x20 items, x runs 0, 52, then 104, so the third wraps to y 32
// and the result is 52.
int DetailWrapLayout::arrange(const QRect &rect, bool apply) const
{
    int x = rect.x(), y = rect.y(), rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, rect.width()), QWIDGETSIZE_MAX));
        // The first test keeps a row's first item in place, so no empty row arises even at width
        // 0.
        if (x > rect.x() && x + hint.width() > rect.x() + rect.width()) {
            x = rect.x();
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
}

} // namespace tavimo
