/*
 * Lays items out in rows of equal-width cells. Measuring and placing share arrange, so the height
 * reported for a width is the height the rows then take up.
 */
#include "app/pages/plugins/plugin_grid_layout.h"

#include "app/pages/plugins/plugin_schema_values.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tavimo {

PluginGridLayout::PluginGridLayout(int columns, double gap, QWidget *parent)
    : ItemListLayout(parent), m_columns(std::clamp(columns, 1, 6)), m_gap(std::max(0.0, gap))
{
    setContentsMargins(0, 0, 0, 0);
}

QSize PluginGridLayout::sizeHint() const
{
    int cell = 0;
    for (QLayoutItem *item : items())
        cell = std::max(cell, item->sizeHint().width());
    // Wide enough for each column to hold the widest item at its hinted width.
    const int width = int(std::ceil(cell * m_columns + (m_columns - 1) * m_gap));
    return {width, heightForWidth(width)};
}

QSize PluginGridLayout::minimumSize() const { return {0, heightForWidth(0)}; }

int PluginGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void PluginGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int PluginGridLayout::arrange(const QRect &rect, bool apply) const
{
    const QList<QLayoutItem *> &cells = items();
    const double cell = plugin_schema::gridCellWidth(rect.width(), m_columns, m_gap);
    // Widths are floored but positions are computed from the exact cell width, so rounding does
    // not add up along a row. For a width of 320, 3 columns and a gap of 8, the cell is 101.33:
    // items are 101 wide at x = 0, 109 and 219.
    const int cellWidth = int(std::floor(cell));
    double y = rect.y();
    for (int start = 0; start < cells.size(); start += m_columns) {
        const int end = std::min<int>(start + m_columns, int(cells.size()));
        int rowHeight = 0;
        for (int i = start; i < end; ++i) {
            QLayoutItem *item = cells.at(i);
            const int h = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (int i = start; i < end; ++i) {
                const double x = rect.x() + (i - start) * (cell + m_gap);
                cells.at(i)->setGeometry(QRect(int(std::round(x)), int(std::round(y)), cellWidth, rowHeight));
            }
        }
        y += rowHeight;
        // No gap follows the last row.
        if (end < cells.size())
            y += m_gap;
    }
    return int(std::ceil(y - rect.y()));
}

} // namespace tavimo
