/*
 * Reads loosely typed JSON values as integers or id text. The JSON type decides the path: numbers
 * are range-checked and truncated, texts are parsed in the spelling the caller allows, and other
 * types give an empty result.
 */
#include "core/json_integer.h"

#include <QString>

#include <cmath>

namespace tavimo {

std::optional<qint64> jsonInteger(const QJsonValue &value, IntegerText text)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Past the range of qint64 the cast would be undefined.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return std::nullopt;
        // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
        return qint64(std::trunc(d));
    }
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    bool ok = false;
    if (text == IntegerText::Decimal) {
        const qint64 n = trimmed.toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    const bool negative = trimmed.startsWith(u'-');
    const QString digits = negative || trimmed.startsWith(u'+') ? trimmed.mid(1) : trimmed;
    // toLongLong() accepts a sign of its own, so without this test "+-5" would read as -5.
    if (digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return std::nullopt;
    // For "-0x1F" the sign is already off, "1F" reads as 31 and the result is -31.
    const qint64 n = digits.startsWith(u"0x", Qt::CaseInsensitive) ? digits.mid(2).toLongLong(&ok, 16)
                                                                    : digits.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return negative ? -n : n;
}

QString jsonIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // The 'f' format keeps long ids out of exponent notation: 12345678 would otherwise become
    // "1.23457e+07".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 0);
    return {};
}

} // namespace tavimo
