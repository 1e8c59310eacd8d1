/*
 * Typed access to Qt JSON values, plus a few writers of JSON text. The strict readers share one
 * pattern: fetch the value, return it if the kind fits, return nothing if it is absent, and
 * otherwise end in wrongKind, which throws. The lenient helpers, such as textForm and nameList,
 * accept any kind and never report a fault by kind. The fast items reader calls textForm, nameList
 * and addName too, so a change to them affects both ways of reading.
 */
#include "server_api/services/json_fields.h"

#include "core/errors.h"
#include "core/trim_text.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tavimo::json {

namespace {
// Gives messages such as: Invalid ItemCounts JSON: "MovieCount" is not a whole number. Being
// noreturn, it lets the readers end without a return value.
[[noreturn]] void wrongKind(QLatin1StringView record, QLatin1StringView key, QLatin1StringView kind)
{
    throw FormatError(QString(u"Invalid " + record + u" JSON: \"" + key + u"\" is not " + kind));
}

// QJsonObject::value gives undefined for a missing key, so both cases are covered.
bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }
} // namespace

bool isWhole(const QJsonValue &v)
{
    // Qt keeps integral numbers as integers; a fraction makes toInteger fall back.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    // The fallback doubles as a marker. For 12.5 toInteger returns the marker and the number
    // differs from it, so the answer is false; the second test keeps a real -2^63 from being taken
    // for a fraction.
    return v.isDouble() && (v.toInteger(notWhole) != notWhole || v.toDouble() == double(notWhole));
}

std::optional<qint64> truncatedWhole(const QJsonValue &v)
{
    // Whole values leave here untouched, since a trip through double would round integers beyond
    // 2^53.
    if (isWhole(v))
        return v.toInteger();
    if (!v.isDouble())
        return std::nullopt;
    const double d = std::trunc(v.toDouble());
    // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast below cannot overflow. 12.7 gives
    // 12 and -12.7 gives -12.
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(d);
}

QString text(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    return optText(o, key, record).value_or(QString());
}

std::optional<QString> optText(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    if (absent(v))
        return std::nullopt;
    wrongKind(record, key, QLatin1StringView("text"));
}

std::optional<qint64> optWhole(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (isWhole(v))
        return v.toInteger();
    wrongKind(record, key, QLatin1StringView("a whole number"));
}

qint64 whole(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record, qint64 fallback)
{
    // The fallback covers missing and null only; a wrong kind still throws.
    return optWhole(o, key, record).value_or(fallback);
}

std::optional<double> optNumber(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    const QJsonValue v = o.value(key);
    if (v.isDouble())
        return v.toDouble();
    if (absent(v))
        return std::nullopt;
    wrongKind(record, key, QLatin1StringView("a number"));
}

std::optional<QJsonObject> optObject(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    const QJsonValue v = o.value(key);
    if (v.isObject())
        return v.toObject();
    if (absent(v))
        return std::nullopt;
    wrongKind(record, key, QLatin1StringView("an object"));
}

std::optional<QJsonArray> optList(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    const QJsonValue v = o.value(key);
    if (v.isArray())
        return v.toArray();
    if (absent(v))
        return std::nullopt;
    wrongKind(record, key, QLatin1StringView("a list"));
}

QList<QJsonObject> objectList(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record)
{
    QList<QJsonObject> out;
    const auto list = optList(o, key, record);
    // A missing or null list reads as an empty one.
    if (!list)
        return out;
    out.reserve(list->size());
    for (const QJsonValue &e : *list) {
        // A null element throws as well; it is not skipped.
        if (!e.isObject())
            throw FormatError(QString(u"Invalid " + record + u" JSON: an element of \"" + key + u"\" is not an object"));
        out.append(e.toObject());
    }
    return out;
}

QJsonValue firstNonNull(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        QJsonValue v = o.value(key);
        // Only null and missing are passed over; 0, false and an empty text are returned as found.
        if (!absent(v))
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // 17 significant digits are enough to read the same double back, though 0.1 then shows as
        // 0.10000000000000001.
        return isWhole(v) ? QString::number(v.toInteger()) : QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: return QStringLiteral("null");
    }
    return QString();
}

QStringList nameList(const QJsonValue &v)
{
    QStringList out;
    if (!v.isArray())
        return out;
    const QJsonArray list = v.toArray();
    out.reserve(list.size());
    for (const QJsonValue &e : list) {
        QString name;
        if (e.isString()) {
            name = e.toString();
        } else if (e.isObject()) {
            const QJsonObject o = e.toObject();
            const QJsonValue n = firstNonNull(o, {QLatin1StringView("Name"), QLatin1StringView("name")});
            // An object without a usable name is listed under its own compact JSON; a name given
            // as the number 5 becomes "5".
            name = n.isUndefined() ? textForm(e) : textForm(n);
        } else if (!e.isNull()) {
            name = textForm(e);
        }
        // A null element arrives here as an empty name and is dropped.
        addName(out, std::move(name));
    }
    return out;
}

void addName(QStringList &names, QString name)
{
    // Trimming comes before the comparison, so " drama " after "Drama" adds nothing and the first
    // spelling stays.
    name = trimText(name);
    if (name.isEmpty())
        return;
    // Lists are short; a scan beats hashing folded copies.
    const bool seen = std::any_of(names.cbegin(), names.cend(), [&](const QString &taken) {
        return taken.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!seen)
        names.append(std::move(name));
}

QByteArray encode(const QJsonValue &v)
{
    // A one-element array is the smallest document that serialises any value.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // Cuts off the brackets: the text a is written as ["a"] and comes back as "a", quotes
    // included.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray orderedObject(const QList<std::pair<QString, QByteArray>> &pairs)
{
    QByteArray out = "{";
    for (const auto &[key, value] : pairs) {
        // More than the opening brace means a pair is already written, so a comma is due; an empty
        // list gives "{}".
        if (out.size() > 1)
            out += ',';
        // Keys are escaped by encode, but values go in as they are, so the caller must pass valid
        // JSON text. Equal keys are not merged.
        out += encode(key) + ':' + value;
    }
    out += '}';
    return out;
}

} // namespace tavimo::json
