#pragma once

#include <QJsonValue>
#include <QString>

namespace tavimo {

// A JSON value as a literal that can be pasted into script source: the JSON text with U+2028 and
// U+2029 escaped as well, because older engines end a string literal at those line separators.
// Undefined encodes as null.
QString pluginScriptJsonLiteral(const QJsonValue &value);

} // namespace tavimo
