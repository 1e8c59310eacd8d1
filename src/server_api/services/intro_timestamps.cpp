/*
 * Reads the start and end of an intro from JSON in ticks and converts them to microseconds on
 * request. Each end is looked up separately, so the two may come from different key spellings.
 */
#include "server_api/services/intro_timestamps.h"

#include "server_api/services/json_fields.h"
#include "server_api/services/ticks.h"

namespace tavimo {

namespace {
using L1 = QLatin1StringView;

std::optional<qint64> readTicks(const QJsonValue &v)
{
    if (v.isDouble())
        return json::truncatedWhole(v);
    if (v.isString()) {
        bool ok = false;
        // A text must be an integer as a whole: the number 12.5 gives 12, but the text "12.5"
        // gives nothing.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    return std::nullopt;
}
} // namespace

std::chrono::microseconds IntroTimestamps::start() const { return ticksToDuration(startTicks); }
std::chrono::microseconds IntroTimestamps::end() const { return ticksToDuration(endTicks); }

std::optional<IntroTimestamps> IntroTimestamps::tryParse(const QJsonObject &json)
{
    // The first key that is not null decides; if its value is unreadable, later keys are not
    // tried.
    const auto start = readTicks(json::firstNonNull(
        json, {L1("IntroStartPositionTicks"), L1("IntroStartTicks"), L1("IntroStart"), L1("StartPositionTicks"),
               L1("StartTicks"), L1("Start")}));
    const auto end = readTicks(json::firstNonNull(
        json, {L1("IntroEndPositionTicks"), L1("IntroEndTicks"), L1("IntroEnd"), L1("EndPositionTicks"),
               L1("EndTicks"), L1("End")}));
    if (!start || !end || *start < 0 || *start >= *end)
        return std::nullopt;
    return IntroTimestamps{*start, *end};
}

} // namespace tavimo
