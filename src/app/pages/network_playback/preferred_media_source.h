#pragma once

#include "prefs/preferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <tuple>

namespace tavimo {

// The page's integer reading of raw server values: an integer stays, another number is truncated,
// a text is a decimal or "0x" hexadecimal literal with an optional sign; anything else is none.
std::optional<qint64> mediaValueAsInt(const QJsonValue &value);

// The id of the media source that best fits the user's version preference, or none when the list
// is empty or the winner has no id. Ties go to the source the server lists first.
std::optional<QString> pickPreferredMediaSourceId(const QJsonArray &sources, VideoVersionPreference preference);

// Quality order of the version list: higher picture first, then higher bit rate, then larger file.
// Negative when a comes first, zero when the two are equal in all three.
int compareMediaSourcesByQuality(const QJsonObject &a, const QJsonObject &b);
// Picture height, bit rate and size: sorted by std::greater, the quality order; made once per
// source where many are sorted.
std::tuple<qint64, qint64, qint64> mediaSourceQualityKey(const QJsonObject &source);

} // namespace tavimo
