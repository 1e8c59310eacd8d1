/*
 * Turns loosely typed JSON values into C++ ones. The boolean and number readers look at the JSON
 * type first, then at trimmed text, and give the fallback or an empty optional when neither fits.
 * Integer reading is layered: readInt rests on optionalInt, which goes through roundedToInt for a
 * number that isn't an exact integer. Text conversion has a result for every JSON type, and
 * parseJson throws instead of falling back.
 */
#include "state/backup_value_reader.h"

#include "core/ordered_json_object.h"

#include "core/errors.h"
#include "core/trim_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace tavimo {

namespace {

std::optional<qint64> roundedToInt(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    const double r = std::round(d); // halves away from zero
    // The upper bound is exclusive because double(max) rounds up to 2^63, which no longer fits;
    // converting it would be undefined. The lower bound is exactly -2^63 and is accepted.
    if (r < double(std::numeric_limits<qint64>::min()) || r >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(r);
}

} // namespace

bool BackupValueReader::readBool(const QJsonValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString t = trimText(value.toString()).toLower();
        if (t == u"true" || t == u"1" || t == u"yes" || t == u"y")
            return true;
        if (t == u"false" || t == u"0" || t == u"no" || t == u"n")
            return false;
    }
    return fallback;
}

double BackupValueReader::readDouble(const QJsonValue &value, double fallback)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = trimText(value.toString()).toDouble(&ok);
        // Qt parses "inf" and "nan" as doubles, so a successful parse alone isn't enough.
        if (ok && std::isfinite(d))
            return d;
    }
    return fallback;
}

std::optional<qint64> BackupValueReader::optionalInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The minimum doubles as the mark for "no exact integer": 2.5 yields it, moves on to
        // rounding and gives 3. A genuine minimum takes the same path and comes back unchanged.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        if (exact != std::numeric_limits<qint64>::min())
            return exact;
        return roundedToInt(value.toDouble());
    }
    if (value.isString()) {
        bool ok = false;
        // Text isn't rounded: "12" gives 12, while "12.6" gives no value although the number 12.6
        // gives 13.
        const qint64 n = trimText(value.toString()).toLongLong(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

qint64 BackupValueReader::readInt(const QJsonValue &value, qint64 fallback)
{
    return optionalInt(value).value_or(fallback);
}

QString BackupValueReader::text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    default:
        return OrderedJsonObject::compactJson(value);
    }
}

QJsonValue BackupValueReader::parseJson(const QString &text)
{
    // A QJsonDocument holds only objects and arrays; wrapping accepts any JSON text. The offset
    // is reported in the caller's text, without the bracket.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QString(u'[' + text + u"\n]").toUtf8(), &error);
    // The size check refuses text that parses only thanks to the brackets: blank text makes an
    // empty array, and "1,2" makes two elements.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                       : QStringLiteral("not a single JSON value");
        throw FormatError(u"Invalid JSON: " + reason + u" (offset " + QString::number(std::max(0, error.offset - 1))
                          + u')');
    }
    return doc.array().at(0);
}

} // namespace tavimo
