/*
 * Tests and trims text and decodes stored JSON, giving an empty optional for blank or unparsable
 * input.
 */
#include "state/state_text.h"

#include "core/trim_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavimo::state_text {

bool isBlank(const QString &text)
{
    return trimText(text).isEmpty();
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = trimText(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QJsonValue> decodeStoredJson(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // A parsed QJsonDocument holds an array or an object, so whatever is not an array is taken as
    // an object.
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

} // namespace tavimo::state_text
