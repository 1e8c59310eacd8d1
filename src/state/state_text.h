#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavimo::state_text {

// Empty once trimmed.
bool isBlank(const QString &text);
// The trimmed text; none for none or a blank text.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text);
// The array or object stored as JSON text; none when the text does not parse.
std::optional<QJsonValue> decodeStoredJson(const QString &text);

} // namespace tavimo::state_text
