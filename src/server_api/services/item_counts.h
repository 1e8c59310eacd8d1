/*
 * Holds the three counts, all zero until fromJson fills them.
 */
#pragma once

#include <QJsonObject>

namespace tavimo {

struct ItemCounts
{
    qint64 movieCount = 0;
    qint64 seriesCount = 0;
    qint64 episodeCount = 0;

    static ItemCounts fromJson(const QJsonObject &json);
};

} // namespace tavimo
