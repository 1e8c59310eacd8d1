/*
 * Converts one series' playback choice to and from JSON and hashes it. Writing turns a missing
 * index into null and reading turns null into none, so a choice comes back equal to what was
 * written.
 */
#include "state/series_playback_override.h"

#include "core/trim_text.h"

#include <QHashFunctions>

#include <cmath>

namespace tavimo {

namespace {
QJsonValue toValue(const std::optional<int> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
} // namespace

OrderedJsonObject SeriesPlaybackOverride::toJson() const
{
    OrderedJsonObject out;
    out.insert(QStringLiteral("mediaSourceIndex"), toValue(mediaSourceIndex));
    out.insert(QStringLiteral("audioStreamIndex"), toValue(audioStreamIndex));
    out.insert(QStringLiteral("subtitleStreamIndex"), toValue(subtitleStreamIndex));
    return out;
}

SeriesPlaybackOverride SeriesPlaybackOverride::fromJson(const QJsonObject &json)
{
    return SeriesPlaybackOverride{readIntOpt(json.value(QLatin1StringView("mediaSourceIndex"))),
                                  readIntOpt(json.value(QLatin1StringView("audioStreamIndex"))),
                                  readIntOpt(json.value(QLatin1StringView("subtitleStreamIndex")))};
}

std::optional<int> SeriesPlaybackOverride::readIntOpt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Infinity and NaN have no integer value and count as none.
        if (!std::isfinite(number))
            return std::nullopt;
        // 2.5 gives 3 and 2.4 gives 2.
        return int(std::round(number)); // std::round rounds halves away from zero
    }
    // The whole text must be a number: " 7 " gives 7, while "7a", "1.5" and an empty text give
    // none.
    if (value.isString()) {
        bool ok = false;
        const int parsed = trimText(value.toString()).toInt(&ok, 10);
        return ok ? std::optional<int>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

size_t qHash(const SeriesPlaybackOverride &value, size_t seed)
{
    // A missing index adds a fixed constant, so equal choices hash equally, as a hash container
    // needs alongside operator==.
    const auto part = [](const std::optional<int> &v) { return v ? ::qHash(*v, 0) : size_t(0x9e3779b9); };
    return qHashMulti(seed, part(value.mediaSourceIndex), part(value.audioStreamIndex), part(value.subtitleStreamIndex));
}

} // namespace tavimo
