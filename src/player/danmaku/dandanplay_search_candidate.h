#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// One episode offered by the manual danmaku search.
struct DandanplaySearchCandidate
{
    QString apiUrl;      // the base URL as configured (trimmed), not resolved
    QString sourceLabel; // host of apiUrl; apiUrl itself when it does not parse
    qint64 episodeId = 0;
    QString animeTitle;
    QString episodeTitle;
    std::optional<qint64> episodeNumber;

    bool operator==(const DandanplaySearchCandidate &) const = default;
};

} // namespace tavimo
