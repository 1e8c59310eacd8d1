#pragma once

#include "ui/components/item_list_layout.h"

namespace tavimo {

// Tiles as wide as fits at most maxTileWidth, in as many columns as that takes, each
// tileAspect times as wide as it is high.
class ServerGridLayout : public ItemListLayout
{
public:
    ServerGridLayout(double maxTileWidth, double tileAspect, int spacing, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

    int columnsFor(int width) const;

private:
    int place(const QRect &rect, bool apply) const;

    double m_maxTileWidth;
    double m_aspect;
    int m_gap;
};

} // namespace tavimo
