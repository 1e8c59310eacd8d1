#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavimo {

// How a text value may spell an integer.
enum class IntegerText {
    // What QString::toLongLong reads in base 10 once trimmed: an optional sign, then digits.
    Decimal,
    // One optional sign, then decimal digits or "0x" and hex digits.
    SignedDecimalOrHex,
};

// A loosely typed JSON integer, as servers and stored settings write them: a finite number,
// its fraction cut off, or a text spelling one. Anything else (bool, null, object, list,
// numbers past ±9.2e18) reads as none.
std::optional<qint64> jsonInteger(const QJsonValue &value, IntegerText text = IntegerText::Decimal);

// A server's id, which some servers send as a number: a text as it is, a number written without
// its fraction, anything else empty.
QString jsonIdText(const QJsonValue &value);

} // namespace tavimo
