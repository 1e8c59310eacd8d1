/*
 * Builds JSON objects whose members keep the order they were inserted in, which QJsonObject does
 * not. Each value is turned into compact JSON text on insertion and stored beside its key, so
 * writing the object only joins strings. The insert overloads all end in insertJsonText(), and the
 * indented form is made by re-spacing the compact text rather than by walking values.
 */
#include "core/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavimo {

// The text is stored unchecked, so it must already be valid compact JSON. A repeated key keeps its
// first position and takes the new value: a, b, then a again still lists a before b.
OrderedJsonObject &OrderedJsonObject::insertJsonText(const QString &key, const QString &compactJson)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = compactJson;
            return *this;
        }
    }
    m_members.append({key, compactJson});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    return insertJsonText(key, compactJson(value));
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const OrderedJsonObject &object)
{
    // The nested object is serialised now, so later changes to it do not show up here.
    return insertJsonText(key, object.toCompactJson());
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QList<OrderedJsonObject> &array)
{
    return insertJsonText(key, compactArray(array));
}

QString OrderedJsonObject::compactArray(const QList<OrderedJsonObject> &array)
{
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            text += u',';
        text += array[i].toCompactJson();
    }
    text += u']';
    return text;
}

bool OrderedJsonObject::contains(const QString &key) const
{
    for (const auto &member : m_members)
        if (member.first == key)
            return true;
    return false;
}

QStringList OrderedJsonObject::keys() const
{
    QStringList out;
    for (const auto &member : m_members)
        out.append(member.first);
    return out;
}

QString OrderedJsonObject::toCompactJson() const
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            text += u',';
        // The key goes through compactJson() as well, which adds its quotes and escapes. The value
        // is already JSON and must not be escaped again.
        text += compactJson(m_members[i].first) + u':' + m_members[i].second;
    }
    text += u'}';
    return text;
}

QString OrderedJsonObject::toIndentedJson(int indent) const
{
    return indentCompactJson(toCompactJson(), indent);
}

QJsonObject OrderedJsonObject::toJsonObject() const
{
    // QJsonObject sorts its keys, so the insertion order is lost here. Text that does not parse
    // gives an empty object.
    return QJsonDocument::fromJson(toCompactJson().toUtf8()).object();
}

QString OrderedJsonObject::compactJson(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects: write a one-element array and unwrap it.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the outer brackets: ["a"] is 5 bytes, and the 3 from index 1 are "a" with its quotes.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// Expects text without spaces between tokens, since it would copy them through. With an indent of
// 2, {"a":[1]} puts "a": [ after 2 spaces, 1 after 4, and the closing bracket after 2.
QString OrderedJsonObject::indentCompactJson(QStringView compact, int indent)
{
    QString out;
    out.reserve(compact.size() * 2);
    int level = 0;
    auto newLine = [&] {
        out += u'\n';
        out += QString(level * indent, u' ');
    };
    bool inString = false;
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const QChar c = compact[i];
        if (inString) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string. Brackets, commas and colons inside strings are likewise left
            // alone.
            if (c == u'\\' && i + 1 < compact.size())
                out += compact[++i];
            else if (c == u'"')
                inString = false;
            continue;
        }
        switch (c.unicode()) {
        case u'"':
            inString = true;
            out += c;
            break;
        case u'{':
        case u'[': {
            const QChar close = c == u'{' ? u'}' : u']';
            out += c;
            // An empty object or array stays on one line as {} or [], and skipping its closing
            // bracket keeps the level balanced.
            if (i + 1 < compact.size() && compact[i + 1] == close) {
                out += close;
                ++i;
                break;
            }
            ++level;
            newLine();
            break;
        }
        case u'}':
        case u']':
            // Lowered before the line break, so the closing bracket lines up with the line that
            // opened it.
            --level;
            newLine();
            out += c;
            break;
        case u',':
            out += c;
            newLine();
            break;
        case u':':
            out += QStringLiteral(": ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace tavimo
