#pragma once

#include "server_api/services/media_item.h"

#include <QString>

#include <optional>

namespace tavimo {

// The year of an ISO date or date-time text; none when it is neither.
std::optional<int> isoDateYear(const QString &text);

// Short texts of an item for the desktop cards and the detail page.
QString mediaYear(const MediaItem &item);
// Resume fraction 0..1; 0 without a positive runtime or position.
double mediaProgress(const MediaItem &item);
// "45m", "2h 5m"; empty below one whole second.
QString mediaRuntimeLabel(const MediaItem &item);
// English in both interface languages.
QString mediaTypeLabel(const MediaItem &item);
// The corner badge of a card: the episode number, "S" and the season number, or empty.
QString mediaCardBadge(const MediaItem &item);
// The default card subtitle: "2019 · Now", "Played".
QString mediaCardSubtitle(const MediaItem &item);

} // namespace tavimo
