#include "ui/components/virtual_tile_grid.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavimo {

VirtualTileGrid::VirtualTileGrid(double maxTileWidth, double tileAspect, int spacing, QWidget *parent)
    : QWidget(parent), m_maxTileWidth(maxTileWidth), m_aspect(tileAspect), m_gap(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void VirtualTileGrid::setTileFactory(CreateTile create, BindTile bind)
{
    m_create = std::move(create);
    m_bind = std::move(bind);
}

void VirtualTileGrid::setScrollArea(QAbstractScrollArea *area)
{
    if (m_area) {
        m_area->viewport()->removeEventFilter(this);
        disconnect(m_area->verticalScrollBar(), nullptr, this, nullptr);
    }
    m_area = area;
    if (!area)
        return;
    area->viewport()->installEventFilter(this);
    // Connected after the scroll area's own handler, so the contents have moved by then.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &VirtualTileGrid::place);
}

void VirtualTileGrid::spare(QWidget *tile)
{
    // Put out of sight rather than hidden: showing it again, under the pointer, would ask the
    // display server where the pointer is, a round trip for every card each time a page of items
    // arrives. Out of sight it takes no focus until it shows an item again; one that holds the
    // focus is hidden, which hands the focus on.
    if (tile->isAncestorOf(QApplication::focusWidget()) || tile->hasFocus()) {
        tile->hide();
    } else {
        m_spareFocus.insert(tile, tile->focusPolicy());
        tile->setFocusPolicy(Qt::NoFocus);
        tile->move(-tile->width() - 100000, -tile->height() - 100000);
    }
    m_spare.append(tile);
}

QWidget *VirtualTileGrid::takeSpare()
{
    QWidget *tile = m_spare.takeLast();
    if (const auto policy = m_spareFocus.find(tile); policy != m_spareFocus.end()) {
        tile->setFocusPolicy(*policy);
        m_spareFocus.erase(policy);
    }
    return tile;
}

void VirtualTileGrid::spareParkedWhere(const std::function<bool(int index)> &drop)
{
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (drop(it.key())) {
            spare(it.value());
            it = m_parked.erase(it);
        } else {
            ++it;
        }
    }
}

void VirtualTileGrid::setCount(int count, bool rebind)
{
    m_count = std::max(0, count);
    spareParkedWhere([this, rebind](int index) { return rebind || index >= m_count; });
    const int keep = focusedIndex();
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it.key() >= m_count && it.key() != keep) {
            spare(it.value());
            it = m_tiles.erase(it);
            continue;
        }
        if (rebind && it.key() < m_count && m_bind)
            m_bind(it.value(), it.key());
        ++it;
    }
    updateGeometry();
    place();
}

void VirtualTileGrid::setTrailing(QWidget *widget)
{
    if (m_trailing == widget)
        return;
    if (m_trailing)
        m_trailing->hide();
    m_trailing = widget;
    if (widget)
        widget->setParent(this);
    updateGeometry();
    place();
}

int VirtualTileGrid::columnsFor(int width) const
{
    return std::max(1, int(std::ceil((width + m_gap) / (m_maxTileWidth + m_gap))));
}

double VirtualTileGrid::tileWidth(int width) const
{
    const int columns = columnsFor(width);
    return std::max(1.0, (width - m_gap * (columns - 1)) / double(columns));
}

QRect VirtualTileGrid::cellRect(int index) const
{
    const int columns = columnsFor(width());
    const double w = tileWidth(width());
    const double h = w / m_aspect;
    const int row = index / columns;
    const int column = index % columns;
    return QRectF(column * (w + m_gap), row * (h + m_gap), w, h).toRect();
}

int VirtualTileGrid::heightForWidth(int width) const
{
    const int cells = m_count + (m_trailing ? 1 : 0);
    if (cells == 0)
        return 0;
    const int columns = columnsFor(width);
    const double h = tileWidth(width) / m_aspect;
    const int rows = (cells + columns - 1) / columns;
    return int(std::ceil(rows * h + (rows - 1) * m_gap));
}

QSize VirtualTileGrid::sizeHint() const
{
    const int width = int(m_maxTileWidth * 3 + m_gap * 2);
    return {width, heightForWidth(width)};
}

QSize VirtualTileGrid::minimumSizeHint() const
{
    return {int(m_maxTileWidth / 2), 0};
}

QList<QWidget *> VirtualTileGrid::tiles() const
{
    QList<int> keys = m_tiles.keys();
    std::sort(keys.begin(), keys.end());
    QList<QWidget *> out;
    out.reserve(keys.size());
    for (int k : keys)
        out.append(m_tiles.value(k));
    return out;
}

int VirtualTileGrid::indexOf(const QWidget *tile) const
{
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
        if (it.value() == tile)
            return it.key();
    return -1;
}

int VirtualTileGrid::focusedIndex() const
{
    const QWidget *w = QApplication::focusWidget();
    while (w && w->parentWidget() != this)
        w = w->parentWidget();
    return w ? indexOf(w) : -1;
}

void VirtualTileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void VirtualTileGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

bool VirtualTileGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void VirtualTileGrid::place()
{
    if (!m_create || !m_bind || width() <= 0)
        return;
    const int columns = columnsFor(width());
    const double step = tileWidth(width()) / m_aspect + m_gap;
    QRect view = rect();
    if (m_area) {
        QWidget *viewport = m_area->viewport();
        view = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    }
    // One row either side of the view, for the keys that move to the next row.
    const int firstRow = std::max(0, int(std::floor(view.top() / step)) - 1);
    const int lastRow = std::max(0, int(std::floor(view.bottom() / step)) + 1);
    const int first = firstRow * columns;
    const int last = std::min(m_count - 1, (lastRow + 1) * columns - 1);
    // A parked tile that took the focus (Tab) is in use again.
    if (const QWidget *w = QApplication::focusWidget()) {
        while (w && w->parentWidget() != this)
            w = w->parentWidget();
        for (auto it = m_parked.begin(); w && it != m_parked.end(); ++it) {
            if (it.value() == w) {
                m_tiles.insert(it.key(), it.value());
                m_parked.erase(it);
                break;
            }
        }
    }
    const int keep = focusedIndex();

    // Tiles that scrolled out are handed to the items scrolling in while still shown: hiding and
    // showing a widget under the pointer asks the display server where the pointer is, a round
    // trip that a busy machine stretches to milliseconds on every scroll step.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if ((it.key() < first || it.key() > last) && it.key() != keep) {
            m_parked.insert(it.key(), it.value());
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    const auto distance = [first, last](int index) { return index < first ? first - index : index - last; };
    bool made = false;
    for (int i = first; i <= last; ++i) {
        const QRect cell = cellRect(i);
        QWidget *tile = m_tiles.value(i);
        if (!tile && m_parked.contains(i)) {
            tile = m_parked.take(i); // scrolled back: it still shows this item
            m_tiles.insert(i, tile);
        }
        if (!tile) {
            if (!m_parked.isEmpty()) {
                auto farthest = m_parked.begin();
                for (auto it = m_parked.begin(); it != m_parked.end(); ++it)
                    if (distance(it.key()) > distance(farthest.key()))
                        farthest = it;
                tile = farthest.value();
                m_parked.erase(farthest);
            } else if (!m_spare.isEmpty()) {
                tile = takeSpare();
            } else {
                tile = m_create();
                tile->setParent(this);
            }
            // Sized before its item arrives, so its picture is asked for at the cell's size.
            tile->setGeometry(cell);
            m_bind(tile, i);
            m_tiles.insert(i, tile);
            made = true;
        } else if (tile->geometry() != cell) {
            tile->setGeometry(cell);
        }
        tile->show();
    }
    // One row stays parked, at its own cells; farther tiles are hidden.
    for (auto it = m_parked.begin(); it != m_parked.end(); ++it)
        if (const QRect cell = cellRect(it.key()); it.value()->geometry() != cell)
            it.value()->setGeometry(cell);
    spareParkedWhere([&](int index) { return distance(index) > columns || index >= m_count; });
    if (QWidget *focused = m_tiles.value(keep))
        focused->setGeometry(cellRect(keep));
    if (m_trailing) {
        m_trailing->setGeometry(cellRect(m_count));
        m_trailing->show();
    }
    // Tab walks the tiles in the order of their items, whichever tile shows which.
    if (made) {
        const QList<QWidget *> ordered = tiles();
        for (qsizetype i = 1; i < ordered.size(); ++i)
            QWidget::setTabOrder(ordered.at(i - 1), ordered.at(i));
    }
}

} // namespace tavimo
