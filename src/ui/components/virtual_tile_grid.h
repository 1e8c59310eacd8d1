#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

namespace tavimo {

// A grid of tiles as wide as fits at most maxTileWidth (in as many columns as that takes, each
// tile tileAspect times as wide as it is high) that makes tiles only for the rows in view of
// the scroll area around it, and one row either side, so that the arrow keys and Tab find the
// next row and the scroll area brings it into view. Tiles that leave are handed on to the rows
// that come, so a list of any length costs what one screen costs. It sits in a resizable
// QScrollArea, to which it reports the height of the whole list for its width. The tile that
// has the focus stays made wherever it is.
class VirtualTileGrid : public QWidget
{
    Q_OBJECT
public:
    using CreateTile = std::function<QWidget *()>;
    // Shows the item of the index in a tile, made anew or handed on from another index.
    using BindTile = std::function<void(QWidget *tile, int index)>;

    VirtualTileGrid(double maxTileWidth, double tileAspect, int spacing, QWidget *parent = nullptr);

    void setTileFactory(CreateTile create, BindTile bind);
    // The scroll area whose viewport decides which rows are made.
    void setScrollArea(QAbstractScrollArea *area);
    // The number of tiles. With rebind the tiles shown are given their items anew; without,
    // the items they show are taken to be unchanged (the list only grew).
    void setCount(int count, bool rebind = true);
    int count() const { return m_count; }
    // A widget shown in one more cell after the tiles (a spinner while more load), or null.
    void setTrailing(QWidget *widget);

    int columnsFor(int width) const;
    QRect cellRect(int index) const;
    // The tiles made now, in the order of their indexes.
    QList<QWidget *> tiles() const;
    QWidget *tileAt(int index) const { return m_tiles.value(index); }
    // The index a made tile shows, or -1.
    int indexOf(const QWidget *tile) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes the tiles of the rows in view and hands on the rest.
    void place();
    double tileWidth(int width) const;
    int focusedIndex() const;
    void spareParkedWhere(const std::function<bool(int index)> &drop);
    void spare(QWidget *tile);
    QWidget *takeSpare();

    double m_maxTileWidth;
    double m_aspect;
    int m_gap;
    int m_count = 0;
    CreateTile m_create;
    BindTile m_bind;
    QPointer<QAbstractScrollArea> m_area;
    QHash<int, QWidget *> m_tiles;
    // Tiles that scrolled just out of range, still shown at their own cells with their own items,
    // by item index: the next tiles to scroll in take them without being shown again.
    QHash<int, QWidget *> m_parked;
    // Tiles with no item, out of sight, and the focus policy each had.
    QList<QWidget *> m_spare;
    QHash<QWidget *, Qt::FocusPolicy> m_spareFocus;
    QPointer<QWidget> m_trailing;
};

} // namespace tavimo
