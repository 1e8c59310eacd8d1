#pragma once

#include <QtGlobal>

#include <optional>

namespace tavimo {

// Item numbers of the active server; none where the server gave no number.
struct MediaStats
{
    std::optional<qint64> movieCount;
    std::optional<qint64> seriesCount;
    std::optional<qint64> episodeCount;

    bool operator==(const MediaStats &) const = default;
};

} // namespace tavimo
