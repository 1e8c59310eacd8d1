/*
 * Holds a chapter's name and raw tick position; start() converts the ticks when asked.
 */
#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>

namespace tavimo {

struct ChapterInfo
{
    QString name;
    qint64 startPositionTicks = 0;

    std::chrono::microseconds start() const;
    static ChapterInfo fromJson(const QJsonObject &json);
};

} // namespace tavimo
