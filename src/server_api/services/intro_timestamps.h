#pragma once

#include <QJsonObject>

#include <chrono>
#include <optional>

namespace tavimo {

struct IntroTimestamps
{
    qint64 startTicks = 0;
    qint64 endTicks = 0;

    std::chrono::microseconds start() const;
    std::chrono::microseconds end() const;
    // Reads the key spellings that intro-marker plugins use; none unless 0 <= start < end.
    static std::optional<IntroTimestamps> tryParse(const QJsonObject &json);
};

} // namespace tavimo
