/*
 * Reads plugin JSON strictly into CBOR values and gives typed access to them. parsePluginJson
 * decodes the bytes, runs a recursive-descent parser over the text, then writes the tree out and
 * reads it back, which turns tagged arrays into real maps. The accessors for text, integers and
 * booleans take absent and null alike and throw an error naming the member for a wrong type, while
 * the display form also converts numbers, arrays and objects. The difference between 1 and 1.0
 * survives every step.
 */
#include "plugins/plugin_json.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace tavimo {

namespace {

// Nesting beyond this is refused instead of recursing further.
constexpr int maxDepth = 256;

// While parsing, an object is an array of alternating keys and values under this tag: a map
// of Qt's finds a key by walking all of its members, so filling one key by key would take time
// quadratic in its size. Once parsed, the tree is written out and read back as CBOR in one
// linear pass, which builds the maps from their members directly. JSON has no tags, so this one
// cannot be confused with a parsed value.
constexpr QCborTag objectTag = QCborTag(0x7a5c);

// Writes one parsed value and, by recursion, everything in it. Lengths go out before the contents,
// so each must match the number of entries that follow.
void writeCbor(QCborStreamWriter &writer, const QCborValue &value)
{
    if (value.isTag()) {
        // Tags come only from parseObject, which puts keys at even and values at odd places:
        // {"a":1,"b":2} is four elements, so the map length is 2.
        const QCborArray members = value.taggedValue().toArray();
        writer.startMap(quint64(members.size() / 2));
        for (qsizetype i = 0; i + 1 < members.size(); i += 2) {
            writer.append(members.at(i).toString());
            writeCbor(writer, members.at(i + 1));
        }
        writer.endMap();
    } else if (value.isArray()) {
        const QCborArray elements = value.toArray();
        writer.startArray(quint64(elements.size()));
        for (const QCborValue &element : elements)
            writeCbor(writer, element);
        writer.endArray();
    } else if (value.isString()) {
        writer.append(value.toString());
    } else if (value.isInteger()) {
        writer.append(value.toInteger());
    } else if (value.isDouble()) {
        writer.append(value.toDouble());
    } else if (value.isBool()) {
        writer.append(value.toBool());
    } else {
        writer.appendNull();
    }
}

// Parser over a text that it does not own and that must outlive it. Each parse function starts
// with m_pos on the first character of its value and leaves it just behind the last. After a
// failure the position means nothing, since the first error ends the whole parse.
class Parser
{
public:
    explicit Parser(QStringView text) : m_text(text) {}

    // Accepts exactly one value with optional space around it. Empty text gives nothing, and so
    // does "1 2", because the 2 is left over.
    std::optional<QCborValue> document()
    {
        skipSpace();
        std::optional<QCborValue> value = parseValue(0);
        skipSpace();
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The null character returned at the end equals none of the characters that callers compare it
    // with, so running out of text takes the same path as a wrong character.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }

    // Only the four white-space characters of JSON are skipped; a form feed or a no-break space
    // makes the parse fail.
    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = m_text[m_pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    // Compares a prefix only. "truex" matches here, and the x left over then fails in the caller,
    // which expects a comma, a closing bracket or the end of the text.
    bool literal(QStringView word)
    {
        if (m_text.mid(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    // depth is the number of containers around the value, 0 at the top. A value at depth 256 is
    // still read and one at 257 fails, which bounds the recursion here and in writeCbor.
    std::optional<QCborValue> parseValue(int depth)
    {
        if (depth > maxDepth || atEnd())
            return std::nullopt;
        const char16_t c = peek().unicode();
        switch (c) {
        case u'{':
            return parseObject(depth);
        case u'[':
            return parseArray(depth);
        case u'"': {
            std::optional<QString> s = parseString();
            if (!s)
                return std::nullopt;
            return QCborValue(*s);
        }
        case u't':
            return literal(u"true") ? std::optional(QCborValue(true)) : std::nullopt;
        case u'f':
            return literal(u"false") ? std::optional(QCborValue(false)) : std::nullopt;
        case u'n':
            return literal(u"null") ? std::optional(QCborValue(nullptr)) : std::nullopt;
        default:
            return parseNumber();
        }
    }

    std::optional<QCborValue> parseObject(int depth)
    {
        ++m_pos; // {
        QCborArray members;
        // Key positions, made once an object has enough members for a search to cost.
        QHash<QString, qsizetype> index;
        skipSpace();
        // An object may close here only while it is empty. After a comma the loop insists on a
        // key, so a trailing comma is an error.
        if (peek() == u'}') {
            ++m_pos;
            return QCborValue(objectTag, members);
        }
        for (;;) {
            skipSpace();
            if (peek() != u'"')
                return std::nullopt;
            std::optional<QString> key = parseString();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (peek() != u':')
                return std::nullopt;
            ++m_pos;
            skipSpace();
            std::optional<QCborValue> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            // A repeated key keeps its first position and takes the later value.
            qsizetype at = -1;
            if (!index.isEmpty()) {
                at = index.value(*key, -1);
            } else {
                for (qsizetype i = 0; i < members.size(); i += 2) {
                    if (members.at(i).toString() == *key) {
                        at = i;
                        break;
                    }
                }
            }
            // In {"a":1,"b":2,"a":3} the search gives 0 for the last key, so element 1 becomes 3
            // and the array stays at four elements.
            if (at >= 0) {
                members[at + 1] = *value;
            } else {
                // Done before the append, while members.size() is still the place the new key will
                // get.
                if (!index.isEmpty())
                    index.insert(*key, members.size());
                members.append(*key);
                members.append(*value);
                // 32 elements are 16 members. From then on the index holds every key and replaces
                // the search through the array.
                if (index.isEmpty() && members.size() >= 32) {
                    for (qsizetype i = 0; i < members.size(); i += 2)
                        index.insert(members.at(i).toString(), i);
                }
            }
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return QCborValue(objectTag, members);
            }
            return std::nullopt;
        }
    }

    std::optional<QCborValue> parseArray(int depth)
    {
        ++m_pos; // [
        QCborArray array;
        skipSpace();
        if (peek() == u']') {
            ++m_pos;
            return QCborValue(array);
        }
        for (;;) {
            skipSpace();
            std::optional<QCborValue> value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            array.append(*value);
            skipSpace();
            // After a comma a value has to follow: in [1,] the closing bracket reaches
            // parseNumber, which refuses it.
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return QCborValue(array);
            }
            return std::nullopt;
        }
    }

    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Copies UTF-16 units up to the next unescaped quote. Text that ends before that quote gives
    // nothing.
    std::optional<QString> parseString()
    {
        ++m_pos; // opening quote
        QString out;
        while (!atEnd()) {
            const char16_t c = m_text[m_pos++].unicode();
            if (c == u'"')
                return out;
            // JSON allows control characters, line breaks included, only as escapes.
            if (c < 0x20)
                return std::nullopt;
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const char16_t e = m_text[m_pos++].unicode();
            switch (e) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                if (m_pos + 4 > m_text.size())
                    return std::nullopt;
                // Four hex digits make one UTF-16 unit: 00e9 gives 14 * 16 + 9 = 233. A character
                // written as a surrogate pair arrives as two escapes, and the two units join up in
                // the QString.
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_text[m_pos++].unicode());
                    if (h < 0)
                        return std::nullopt;
                    code = code * 16 + h;
                }
                out.append(QChar(char16_t(code)));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<QCborValue> parseNumber()
    {
        const qsizetype start = m_pos;
        auto digits = [this] {
            const qsizetype from = m_pos;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9')
                ++m_pos;
            return m_pos - from;
        };
        if (peek() == u'-')
            ++m_pos;
        // A leading 0 is the whole integer part. "01" therefore reads as 0, and the leftover 1
        // fails in the caller.
        if (peek() == u'0')
            ++m_pos;
        else if (digits() == 0)
            return std::nullopt;
        // Decided by the spelling, not by the value: 1.0 and 1e3 are real numbers, which
        // pluginJsonInt refuses later.
        bool integer = true;
        if (peek() == u'.') {
            integer = false;
            ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        if (peek() == u'e' || peek() == u'E') {
            integer = false;
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        const QString token = m_text.mid(start, m_pos - start).toString();
        // An integer outside the range of qint64, such as 9223372036854775808, falls through and
        // is kept as a double.
        if (integer) {
            bool ok = false;
            const qint64 value = token.toLongLong(&ok);
            if (ok)
                return QCborValue(value);
        }
        bool ok = false;
        const double value = token.toDouble(&ok);
        // An overflow such as 1e999 comes back as infinity with ok false. It is kept; other failed
        // conversions are refused.
        if (!ok && !std::isinf(value))
            return std::nullopt;
        return QCborValue(value);
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

QString typeName(const QCborValue &value)
{
    if (value.isInteger())
        return QStringLiteral("integer");
    if (value.isDouble())
        return QStringLiteral("real number");
    if (value.isString())
        return QStringLiteral("text");
    if (value.isBool())
        return QStringLiteral("boolean");
    if (value.isArray())
        return QStringLiteral("array");
    if (value.isMap())
        return QStringLiteral("object");
    return QStringLiteral("null");
}

[[noreturn]] void typeError(const QCborValue &value, QStringView member, QStringView expected)
{
    throw PluginJsonTypeError(u"TypeError: " + member + u" is " + typeName(value) + u", expected " + expected);
}

} // namespace

std::optional<QCborValue> parsePluginJson(QByteArrayView bytes)
{
    // Stateless because all the bytes are here at once and no later call could complete a
    // character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    const std::optional<QCborValue> parsed = Parser(text).document();
    if (!parsed)
        return std::nullopt;
    QByteArray cbor;
    {
        // The inner scope ends the writer before its output is read.
        QCborStreamWriter writer(&cbor);
        writeCbor(writer, *parsed);
    }
    QCborParserError error;
    QCborValue value = QCborValue::fromCbor(cbor, &error);
    if (error.error != QCborError::NoError)
        return std::nullopt;
    return value;
}

// QCborMap gives undefined for a missing key, so a lookup can be passed in directly. Absent, null
// and blank text all come out empty; a caller that requires the member has to test for that.
QString pluginJsonText(const QCborValue &value, QStringView member)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        typeError(value, member, u"text");
    return value.toString().trimmed();
}

std::optional<qint64> pluginJsonInt(const QCborValue &value, QStringView member)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // A whole real number is refused as well: 3 passes, 3.0 throws.
    if (!value.isInteger())
        typeError(value, member, u"integer");
    return value.toInteger();
}

std::optional<bool> pluginJsonBool(const QCborValue &value, QStringView member)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        typeError(value, member, u"boolean");
    return value.toBool();
}

// Gives one text for each element, blank or not, so positions in the result match those in the
// array.
QStringList pluginJsonTextElements(const QCborArray &array, QStringView member)
{
    QStringList out;
    out.reserve(array.size());
    for (const QCborValue &element : array) {
        if (!element.isNull() && !element.isString())
            typeError(element, member, u"text");
        out.append(element.toString().trimmed());
    }
    return out;
}

QString pluginJsonDisplayText(const QCborValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    if (value.isString())
        return value.toString().trimmed();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Uses the fewest digits that read back as the same double. 2.0 gives "2" and gets ".0"
        // below, 1e30 already shows its exponent, and an infinity is left as it is.
        QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // A real number keeps its fraction mark, as it was written.
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e'))
            text += u".0";
        return text;
    }
    // Of the values parsePluginJson makes, only arrays and objects get this far, and those are the
    // two kinds a QJsonDocument can hold.
    const QJsonValue json = value.toJsonValue();
    const QJsonDocument doc = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)).trimmed();
}

QString pluginJsonQuote(const QString &text)
{
    // Qt does the escaping, but its document cannot hold a bare string. The text is wrapped in an
    // array and the two brackets are cut off again: ["a"] is 5 bytes, of which the middle 3
    // remain.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace tavimo
