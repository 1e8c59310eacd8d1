#pragma once

#include <QList>
#include <QStringList>

namespace tavimo {

// The genre and year choices a library offers.
struct LibraryFilterOptions
{
    QStringList genres;
    QList<int> years; // newest first
};

} // namespace tavimo
