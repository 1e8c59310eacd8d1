#pragma once

#include <algorithm>
#include <cstddef>

// The nearest-rank percentile (0 to 100) of a set of timings; 0 for none.
template<typename Values>
double percentile(Values values, double percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto size = std::size_t(values.size());
    return values[std::min(size - 1, std::size_t(percent * double(size) / 100.0))];
}
