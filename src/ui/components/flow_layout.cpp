/*
 * Wraps items into rows in a single pass, place(), that serves two callers. setGeometry runs it
 * with apply on and moves the items; heightForWidth runs it with apply off and takes only the
 * returned height. Sharing the pass makes both break lines alike at the same width.
 */
#include "ui/components/flow_layout.h"

#include <QList>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tavimo {

FlowLayout::FlowLayout(int horizontalGap, int verticalGap, QWidget *parent)
    : ItemListLayout(parent), m_hGap(horizontalGap), m_vGap(verticalGap)
{
    setContentsMargins(0, 0, 0, 0);
}

QSize FlowLayout::minimumSize() const
{
    // Lines can shrink to one item each, so the largest single item is enough.
    QSize size;
    for (QLayoutItem *item : items())
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // A line's items are placed once the line is known, each centred on it, so that a smaller item
    // (a chip beside buttons) does not hang from the line's top.
    QList<std::pair<QLayoutItem *, QRect>> line;
    const auto closeLine = [&] {
        if (apply) {
            for (const auto &[item, box] : std::as_const(line))
                item->setGeometry(box.translated(0, (lineHeight - box.height()) / 2));
        }
        line.clear();
    };
    for (QLayoutItem *item : items()) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
        // A line's first item never wraps. QRect::right() is x + width - 1, hence the + 1: in an
        // area of 100 starting at 0, items of 60 and 32 with a gap of 8 end at exactly 100 and
        // stay together.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            closeLine();
            x = area.x();
            y += lineHeight + m_vGap;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_hGap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    closeLine();
    // y started below the top margin, so only the bottom one is added.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace tavimo
