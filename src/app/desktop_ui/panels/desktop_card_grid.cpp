/*
 * Places media cards in rows and keeps widgets just for the rows in view. setCards and a resize go
 * through relayout, which sets the scroll range and then calls placeCards; scrolling calls
 * placeCards directly. Cards in use are in m_cards by index, and those out of view wait hidden in
 * m_spare until another index needs one.
 */
#include "app/desktop_ui/panels/desktop_card_grid.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tavimo {

DesktopCardGrid::DesktopCardGrid(Layout layout, QWidget *parent) : QAbstractScrollArea(parent), m_layout(layout)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int DesktopCardGrid::columnsFor(const Layout &layout, double availableWidth)
{
    // With the default layout, 1000 px give 1000 / 176 = 5.68, so 5 columns; 300 px give 1, raised
    // to 2, and 2000 px give 11, lowered to 8.
    return std::clamp(int(std::floor(availableWidth / layout.columnDivisor)), layout.minColumns, layout.maxColumns);
}

int DesktopCardGrid::columns() const { return columnsFor(m_layout, viewport()->width() - 2 * m_layout.padding); }

double DesktopCardGrid::cellWidth() const
{
    const int cols = columns();
    const double avail = viewport()->width() - 2 * m_layout.padding;
    // 1000 px in 5 columns with 4 gaps of 16 leave 936, so 187.2 per cell. The lower bound of 1
    // keeps the row step above zero in a very narrow view.
    return std::max(1.0, (avail - (cols - 1) * m_layout.spacing) / cols);
}

double DesktopCardGrid::cellHeight() const { return cellWidth() / m_layout.cellAspect; }

void DesktopCardGrid::setCards(int count, CardInputs inputs)
{
    m_count = count;
    m_inputs = std::move(inputs);
    // Every card is given its inputs anew: the owner's state may have changed.
    for (DesktopMediaCard *card : std::as_const(m_cards)) {
        card->hide();
        m_spare << card;
    }
    m_cards.clear();
    relayout();
}

QList<DesktopMediaCard *> DesktopCardGrid::visibleCards() const
{
    QList<int> keys = m_cards.keys();
    std::sort(keys.begin(), keys.end());
    QList<DesktopMediaCard *> out;
    for (int k : keys)
        out << m_cards.value(k);
    return out;
}

void DesktopCardGrid::relayout()
{
    const int cols = columns();
    // Rounds up: 11 cards in 5 columns take 15 / 5 = 3 rows, and no cards take none.
    const int rows = (m_count + cols - 1) / cols;
    const double total = 2 * m_layout.padding + rows * cellHeight() + std::max(0, rows - 1) * m_layout.spacing;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, int(std::ceil(total)) - viewport()->height()));
    // Needed even though scrolling places cards too: a new range that leaves the scroll position
    // alone triggers no scroll.
    placeCards();
}

void DesktopCardGrid::placeCards()
{
    const int cols = columns();
    const double cw = cellWidth();
    const double ch = cellHeight();
    const double rowStep = ch + m_layout.spacing;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, int(std::floor((top - m_layout.padding) / rowStep)));
    const int lastRow = int(std::floor((top + viewport()->height() - m_layout.padding) / rowStep));
    const int first = firstRow * cols;
    // The last row may be partly filled, hence the limit to the count. With no cards this is -1
    // and the placing loop does not run.
    const int last = std::min(m_count - 1, (lastRow + 1) * cols - 1);

    // Cards that left the view are released first, so the loop below can reuse them for the
    // indexes that came in.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            m_spare << it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        const int row = i / cols;
        const int col = i % cols;
        const double x = m_layout.padding + col * (cw + m_layout.spacing);
        // Viewport coordinates: the scroll position is taken off, so a partly scrolled row starts
        // above zero.
        const double y = m_layout.padding + row * rowStep - top;
        const QRect cell = QRectF(x, y, cw, ch).toRect();
        DesktopMediaCard *card = m_cards.value(i);
        if (!card) {
            card = m_spare.isEmpty() ? new DesktopMediaCard({}, viewport()) : m_spare.takeLast();
            // Sized before its inputs arrive, so its picture is asked for once, at the cell's size.
            card->setGeometry(cell);
            card->setInputs(m_inputs ? m_inputs(i) : DesktopMediaCardInputs{});
            m_cards.insert(i, card);
        }
        card->setGeometry(cell);
        card->show();
    }
}

void DesktopCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void DesktopCardGrid::scrollContentsBy(int, int) { placeCards(); }

bool DesktopCardGrid::viewportEvent(QEvent *event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace tavimo
