#pragma once

#include <QList>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavimo {

// Sorts stably by a key made once per item. A comparator that lower-cases or copies both sides
// does that work at every one of the n log n comparisons, which long outside names make slow.
template <typename T, typename KeyOf, typename Less = std::less<>>
void sortByKey(QList<T> &items, KeyOf keyOf, Less less = {})
{
    using Key = std::decay_t<std::invoke_result_t<KeyOf &, const T &>>;
    std::vector<std::pair<Key, qsizetype>> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.emplace_back(keyOf(std::as_const(items[i])), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&less](const auto &a, const auto &b) { return less(a.first, b.first); });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

} // namespace tavimo
