/*
 * Turns loosely typed JSON values into text, booleans, numbers and colours, and recovers the
 * written order of an object's members. The converters look at the JSON type first and then at the
 * trimmed text, and report unreadable input through a fallback or an empty optional. Member order
 * needs a walk over the raw bytes, because a parsed QJsonObject no longer has it; one shared
 * position moves through the text, and each step must leave it just where the next expects it.
 */
#include "app/services/tv_remote/tv_remote_values.h"

#include "core/json_integer.h"
#include "server_api/services/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <limits>

namespace tavimo::tv_remote_values {

namespace {

QString numberText(double value)
{
    // These tests keep NaN, infinity and numbers too large for qint64 away from the cast. The
    // bound lies just under 2^53, so whole values convert exactly: 5.0 gives "5".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    // Seventeen significant digits are enough to read the same double back, though 0.1 then shows
    // as 0.10000000000000001.
    return QString::number(value, 'g', 17);
}

} // namespace

QString asText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(json::encode(value));
    default:
        return {};
    }
}

bool lenientBool(const QJsonValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    // Any number but zero is true, so 0.5 and -1 are as well.
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"1" || text == u"yes" || text == u"y")
            return true;
        if (text == u"false" || text == u"0" || text == u"no" || text == u"n")
            return false;
    }
    // Reached by null, arrays, objects and words outside the two lists, such as "on".
    return fallback;
}

std::optional<double> number(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == u"Infinity" || text == u"+Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == u"-Infinity")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    // The C locale keeps the point as decimal sign whatever the system's language. Empty text
    // fails to parse and gives no number.
    const double parsed = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    return jsonInteger(value);
}

std::optional<qint64> colour(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.startsWith(u'#')) {
            const QStringView digits = QStringView(text).mid(1);
            if (digits.size() != 6 && digits.size() != 8)
                return std::nullopt;
            bool ok = false;
            const qint64 parsed = digits.toLongLong(&ok, 16);
            // toLongLong() accepts a sign, so "#-12345" would pass the length test with its six
            // characters; this turns it away.
            if (!ok || digits.startsWith(u'-') || digits.startsWith(u'+'))
                return std::nullopt;
            // Six digits lack an alpha part and get FF: "#102030" becomes 0xFF102030.
            return digits.size() == 6 ? (parsed | 0xFF000000LL) : parsed;
        }
        if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
            bool ok = false;
            const QStringView digits = QStringView(text).mid(2);
            const qint64 parsed = digits.toLongLong(&ok, 16);
            if (!ok || digits.startsWith(u'-') || digits.startsWith(u'+'))
                return std::nullopt;
            // No alpha is added in this form, so "0x102030" stays 0x102030.
            return parsed;
        }
    }
    const std::optional<qint64> whole = wholeNumber(value);
    if (!whole)
        return std::nullopt;
    // Up to 0xFFFFFF there is no alpha part, so 255 becomes 0xFF0000FF. Larger values, and
    // negative ones, are returned unchanged.
    if (*whole >= 0 && *whole <= 0xFFFFFF)
        return *whole | 0xFF000000LL;
    return whole;
}

namespace {

// A walker over JSON text that is known to be valid.
struct JsonWalker
{
    // Only a reference, so the bytes must outlive the walker.
    const QByteArray &text;
    qsizetype pos = 0;

    void skipSpace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }
    QString readString()
    {
        const qsizetype start = pos++;
        // A backslash takes the next byte with it, so an escaped quote does not end the string.
        while (pos < text.size() && text[pos] != '"')
            pos += text[pos] == '\\' ? 2 : 1;
        ++pos;
        // The quoted text is wrapped in an array to make a complete document, and the JSON reader
        // then decodes the escapes.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + text.mid(start, pos - start) + "]");
        return doc.array().at(0).toString();
    }
    void skipValue()
    {
        skipSpace();
        if (pos >= text.size())
            return;
        const char c = text[pos];
        if (c == '"') {
            readString();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            while (pos < text.size()) {
                const char d = text[pos];
                // Strings are passed over whole, so brackets inside them do not change the depth.
                if (d == '"') {
                    readString();
                    continue;
                }
                if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']')
                    --depth;
                ++pos;
                if (depth == 0)
                    return;
            }
        } else {
            // Numbers, true, false and null end before the next separator, which is left for the
            // caller.
            while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']')
                ++pos;
        }
    }
    // Calls onMember(name) positioned at each member's value; onMember must consume the value.
    template<typename F>
    void members(F onMember)
    {
        skipSpace();
        if (pos >= text.size() || text[pos] != '{')
            return;
        ++pos;
        for (;;) {
            skipSpace();
            // Stops on the closing brace without stepping over it; a nested call has to do that
            // itself.
            if (pos >= text.size() || text[pos] == '}')
                return;
            if (text[pos] == ',') {
                ++pos;
                continue;
            }
            const QString name = readString();
            skipSpace();
            ++pos; // ':'
            skipSpace();
            onMember(name);
        }
    }
};

} // namespace

QStringList memberOrder(const QByteArray &rawJson, QStringView member)
{
    // A body may start with a UTF-8 byte order mark, which the JSON reader skips as well.
    const QByteArray json = rawJson.startsWith("\xEF\xBB\xBF") ? rawJson.sliced(3) : rawJson;
    QStringList names;
    JsonWalker walker{json};
    walker.members([&](const QString &name) {
        if (name == member && walker.pos < json.size() && json[walker.pos] == '{') {
            // When the member occurs twice as an object, the names of the later one replace the
            // earlier ones.
            names.clear();
            walker.members([&](const QString &inner) {
                // A repeated name keeps its first place: b, a, b gives b, a.
                if (!names.contains(inner))
                    names.append(inner);
                walker.skipValue();
            });
            // Without this step the outer walk would take the inner brace for its own end and miss
            // later members.
            ++walker.pos; // '}'
        } else {
            walker.skipValue();
        }
    });
    return names;
}

} // namespace tavimo::tv_remote_values
