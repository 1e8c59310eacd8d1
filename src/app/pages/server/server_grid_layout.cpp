/*
 * Lays tiles out in equal columns that fill the given width. place() does the arithmetic both for
 * measuring and for moving the tiles, so the height reported for a width matches what
 * setGeometry() produces.
 */
#include "app/pages/server/server_grid_layout.h"

#include <QWidget>

#include <cmath>

namespace tavimo {

ServerGridLayout::ServerGridLayout(double maxTileWidth, double tileAspect, int spacing, QWidget *parent)
    : ItemListLayout(parent), m_maxTileWidth(maxTileWidth), m_aspect(tileAspect), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

QSize ServerGridLayout::sizeHint() const
{
    const int width = int(m_maxTileWidth * 3 + m_gap * 2);
    return {width, heightForWidth(width)};
}

QSize ServerGridLayout::minimumSize() const
{
    return {int(m_maxTileWidth / 2), 0};
}

// With a maximum of 200 and a gap of 8, a width of 600 gives 608 / 208, about 2.9, so 3 columns.
// Rounding up keeps tiles within the maximum, and the lower bound of 1 avoids a division by zero
// in place().
int ServerGridLayout::columnsFor(int width) const
{
    return std::max(1, int(std::ceil((width + m_gap) / (m_maxTileWidth + m_gap))));
}

int ServerGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

void ServerGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int ServerGridLayout::place(const QRect &rect, bool apply) const
{
    const QList<QLayoutItem *> &tiles = items();
    // Without this, zero rows would give a negative height of one gap.
    if (tiles.isEmpty())
        return 0;
    const int columns = columnsFor(rect.width());
    const double tileWidth = (rect.width() - m_gap * (columns - 1)) / double(columns);
    const double tileHeight = tileWidth / m_aspect;
    // Rounds up, so 7 tiles in 3 columns take 3 rows.
    const int rows = int((tiles.size() + columns - 1) / columns);
    if (apply) {
        for (int i = 0; i < tiles.size(); ++i) {
            const int row = i / columns;
            const int column = i % columns;
            // Cells are computed in fractions from the origin and rounded one by one, so rounding
            // errors do not add up along a row.
            const QRectF cell(rect.x() + column * (tileWidth + m_gap), rect.y() + row * (tileHeight + m_gap),
                              tileWidth, tileHeight);
            tiles[i]->setGeometry(cell.toRect());
        }
    }
    return int(std::ceil(rows * tileHeight + (rows - 1) * m_gap));
}

} // namespace tavimo
