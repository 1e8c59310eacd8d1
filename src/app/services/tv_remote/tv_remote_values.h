#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// How the remote's JSON members are read: phones send numbers, texts and booleans loosely.
namespace tv_remote_values {

// A number gives its decimal text, true "true"; absent or null the empty text.
QString asText(const QJsonValue &value);
// true/1/yes/y and false/0/no/n (trimmed, any case), numbers non-zero; else the fallback.
bool lenientBool(const QJsonValue &value, bool fallback);
// A JSON number, or a trimmed text that parses as a real number (NaN and Infinity included).
std::optional<double> number(const QJsonValue &value);
// A JSON number truncated toward zero, or a trimmed decimal integer text.
std::optional<qint64> wholeNumber(const QJsonValue &value);
// "#RRGGBB" (alpha FF), "#AARRGGBB", "0x..." as written, or a whole number (0..FFFFFF gets alpha FF).
std::optional<qint64> colour(const QJsonValue &value);

// The member names, in the order written, of the top-level object's member `member` when
// that is an object (QJsonObject sorts its keys). `json` must be valid JSON.
QStringList memberOrder(const QByteArray &json, QStringView member);

} // namespace tv_remote_values
} // namespace tavimo
