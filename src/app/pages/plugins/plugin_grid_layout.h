#pragma once

#include "ui/components/item_list_layout.h"

namespace tavimo {

// Cells of one width, max(0, (W - (columns - 1) * gap) / columns), flowing in rows with the gap
// between cells and between rows; each row is as tall as its tallest cell.
class PluginGridLayout : public ItemListLayout
{
public:
    PluginGridLayout(int columns, double gap, QWidget *parent = nullptr);

    int columns() const { return m_columns; }
    double gap() const { return m_gap; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int arrange(const QRect &rect, bool apply) const;

    int m_columns;
    double m_gap;
};

} // namespace tavimo
