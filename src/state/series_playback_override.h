#pragma once

#include "core/ordered_json_object.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <optional>

namespace tavimo {

// The version, audio and subtitle choice remembered for one series on one server. Subtitles:
// -1 is off, none is the server's default.
struct SeriesPlaybackOverride
{
    std::optional<int> mediaSourceIndex;
    std::optional<int> audioStreamIndex;
    std::optional<int> subtitleStreamIndex;

    bool isEmpty() const { return !mediaSourceIndex && !audioStreamIndex && !subtitleStreamIndex; }
    // All three keys, null for none.
    // {"mediaSourceIndex", "audioStreamIndex", "subtitleStreamIndex"} in this order, null for none.
    OrderedJsonObject toJson() const;
    // Each field through readIntOpt.
    static SeriesPlaybackOverride fromJson(const QJsonObject &json);
    // Integers as they are, other numbers rounded half away from zero, texts parsed as decimal
    // integers; anything else none.
    static std::optional<int> readIntOpt(const QJsonValue &value);

    bool operator==(const SeriesPlaybackOverride &) const = default;
};

size_t qHash(const SeriesPlaybackOverride &value, size_t seed = 0);

} // namespace tavimo
