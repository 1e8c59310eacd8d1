#pragma once

#include <QList>

namespace tavimo {

// One page of a list answer; totalRecordCount is the server's count, else the page's length.
template<typename T>
struct PagedResult
{
    QList<T> items;
    qint64 totalRecordCount = 0;
};

} // namespace tavimo
