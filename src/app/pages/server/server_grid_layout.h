#pragma once

#include <QLayout>
#include <QList>

namespace tavimo {

// Tiles as wide as fits at most maxTileWidth, in as many columns as that takes, each
// tileAspect times as wide as it is high.
class ServerGridLayout : public QLayout
{
public:
    ServerGridLayout(double maxTileWidth, double tileAspect, int spacing, QWidget *parent = nullptr);
    ~ServerGridLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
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
    QList<QLayoutItem *> m_items;
};

} // namespace tavimo
