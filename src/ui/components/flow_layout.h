#pragma once

#include "ui/components/item_list_layout.h"

namespace tavimo {

// Lays its items left to right and wraps them onto new lines, each at its preferred size (never
// wider than a line) and centred on its line's height. Hidden widgets take no place.
class FlowLayout : public ItemListLayout
{
public:
    FlowLayout(int horizontalGap, int verticalGap, QWidget *parent = nullptr);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    int m_hGap;
    int m_vGap;
};

} // namespace tavimo
