#pragma once

#include "core/errors.h"

#include <QByteArrayView>
#include <QCborValue>
#include <QStringList>

#include <optional>

namespace tavimo {

// A member of the wrong JSON type in a plugin file (manifest, blocked list, registry, records).
class PluginJsonTypeError : public FormatError
{
public:
    using FormatError::FormatError;
};

// Plugin JSON files are read into CBOR values because the JSON classes of Qt store 1.0 as the
// integer 1, and the plugin formats refuse a real number where an integer is written.
// Returns nothing for malformed UTF-8 and for any JSON syntax error.
std::optional<QCborValue> parsePluginJson(QByteArrayView bytes);

// Absent or null: empty text; a text: trimmed; anything else throws PluginJsonTypeError.
QString pluginJsonText(const QCborValue &value, QStringView member);
// Absent or null: nothing; an integer literal: its value; anything else throws.
std::optional<qint64> pluginJsonInt(const QCborValue &value, QStringView member);
// Absent or null: nothing; a boolean: its value; anything else throws.
std::optional<bool> pluginJsonBool(const QCborValue &value, QStringView member);
// Elements of a text array that must be texts or null (null reads as empty); trimmed.
QStringList pluginJsonTextElements(const QCborArray &array, QStringView member);
// Any value other than absent or null in its text form, trimmed (numbers and booleans included).
QString pluginJsonDisplayText(const QCborValue &value);

// Neither absent nor null.
inline bool isPresent(const QCborValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// A JSON string literal, quotes included.
QString pluginJsonQuote(const QString &text);

} // namespace tavimo
