/*
 * Holds the items in a plain list and deletes, on destruction, those takeAt() has not handed out
 * before.
 */
#include "ui/components/item_list_layout.h"

namespace tavimo {

ItemListLayout::~ItemListLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ItemListLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *ItemListLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

} // namespace tavimo
