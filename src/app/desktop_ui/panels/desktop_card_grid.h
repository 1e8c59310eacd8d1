#pragma once

#include "app/desktop_ui/panels/desktop_media_card.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <functional>

namespace tavimo {

// A vertically scrolling grid of media cards that makes cards only for the rows in view and
// hands them on as the view scrolls, so a list of any length costs what one screen costs.
class DesktopCardGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    struct Layout
    {
        // Columns := available width / divisor, rounded down, clamped to min..max.
        double columnDivisor = 176;
        int minColumns = 2;
        int maxColumns = 8;
        // Cell width : height.
        double cellAspect = 0.58;
        int spacing = 16;
        int padding = 16;
    };
    using CardInputs = std::function<DesktopMediaCardInputs(int index)>;

    explicit DesktopCardGrid(Layout layout, QWidget *parent = nullptr);

    static int columnsFor(const Layout &layout, double availableWidth);

    void setCards(int count, CardInputs inputs);
    int count() const { return m_count; }
    int columns() const;
    // The card shown for the index, when its row is in view.
    DesktopMediaCard *cardAt(int index) const { return m_cards.value(index); }
    QList<DesktopMediaCard *> visibleCards() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    void placeCards();
    double cellWidth() const;
    double cellHeight() const;

    Layout m_layout;
    int m_count = 0;
    CardInputs m_inputs;
    QHash<int, DesktopMediaCard *> m_cards;
    QList<DesktopMediaCard *> m_spare;
};

} // namespace tavimo
