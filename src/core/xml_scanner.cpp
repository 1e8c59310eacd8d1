/*
 * Splits an XML text into tokens, one for each call of next(), without building a tree. scan()
 * handles character data and the end of input and passes anything that starts with '<' to
 * scanMarkup(), which skips it or hands tags on to scanStartTag() and scanEndTag(). The stack
 * m_open ties these together: it pairs end tags with start tags, limits depth and tells what lies
 * outside the document element. The first error is final. Attribute values and text are checked
 * but handed out undecoded, for decodeXmlText() to turn into plain bytes.
 */
#include "core/xml_scanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavimo {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Any byte that is not a blank, a NUL or one of these delimiters belongs to a name, so UTF-8 names
// pass whole without being decoded.
bool isNameByte(char c)
{
    return !isBlank(c) && !std::strchr("<>/=\"'&;?!", c) && c != '\0';
}

bool allBlank(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

// A start tag holds few attributes; past this many a set finds a repeated name in linear time.
constexpr qsizetype pairwiseAttributeCheck = 16;

} // namespace

XmlScanner::XmlScanner(QByteArrayView text, int maxDepth) : m_text(text), m_maxDepth(maxDepth)
{
}

// Returns Token::Error so that a caller can fail and return in one statement. Where a name belongs
// in the message, the caller sets m_errorDetail before the call.
XmlScanner::Token XmlScanner::fail(qsizetype at, const char *message)
{
    m_failed = true;
    m_errorAt = at;
    m_error = message;
    return Token::Error;
}

QString XmlScanner::errorString() const
{
    if (!m_failed)
        return QString();
    const QByteArrayView before = m_text.first(std::min(m_errorAt, m_text.size()));
    const qsizetype line = std::count(before.begin(), before.end(), '\n') + 1;
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    QString text = QString::fromUtf8(m_error);
    if (!m_errorDetail.isEmpty())
        text += u" '" + QString::fromUtf8(m_errorDetail) + u'\'';
    return text + u" (line " + QString::number(line) + u", column " + QString::number(m_errorAt - lineStart + 1)
        + u')';
}

// Gives `from` itself when no name stands there, which callers take as the sign of an empty name.
qsizetype XmlScanner::scanName(qsizetype from) const
{
    qsizetype at = from;
    while (at < m_text.size() && isNameByte(m_text[at]))
        ++at;
    return at;
}

// Leaves m_pos where it was when the terminator is not found.
bool XmlScanner::skipPast(QByteArrayView terminator)
{
    const qsizetype found = m_text.indexOf(terminator, m_pos);
    if (found < 0)
        return false;
    m_pos = found + terminator.size();
    return true;
}

// Decodes only to learn whether the references are valid and drops the result. On false the error
// has been recorded, with the start of the whole text as its place, so callers just return
// Token::Error.
bool XmlScanner::checkReferences(QByteArrayView text, qsizetype at)
{
    // Entities of a document type declaration are not expanded, only allowed.
    if (m_doctype)
        return true;
    if (!text.contains('&'))
        return true;
    if (decodeXmlText(text))
        return true;
    fail(at, "Invalid entity or character reference");
    return false;
}

XmlScanner::Token XmlScanner::next()
{
    m_token = scan();
    return m_token;
}

XmlScanner::Token XmlScanner::scan()
{
    if (m_failed)
        return Token::Error;
    m_attributes.clear();
    m_content = {};
    // An element such as <a/> is reported as a start and an end, like <a></a>. The end is given
    // here, on the call after the start, without reading further input.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_tokenStart = m_pos;
        m_name = m_open.takeLast();
        return Token::EndElement;
    }
    while (m_pos < m_text.size()) {
        m_tokenStart = m_pos;
        if (m_text[m_pos] == '<') {
            const Token token = scanMarkup();
            // scanMarkup() uses EndDocument to say that it skipped something without a token; the
            // real end of the document is reported only below the loop.
            if (token == Token::EndDocument)
                continue; // a comment, processing instruction or declaration
            return token;
        }
        qsizetype end = m_text.indexOf('<', m_pos);
        if (end < 0)
            end = m_text.size();
        // Text runs up to the next '<' of any kind, so a comment splits it: "a<!--x-->b" arrives
        // as two Text tokens that the caller has to join.
        m_content = m_text.sliced(m_pos, end - m_pos);
        m_pos = end;
        if (m_open.isEmpty()) {
            if (!allBlank(m_content))
                return fail(m_tokenStart, "Text outside the document element");
            continue;
        }
        if (!checkReferences(m_content, m_tokenStart))
            return Token::Error;
        return Token::Text;
    }
    // Nothing is left to read. Further calls come here again and repeat EndDocument.
    m_tokenStart = m_pos;
    if (!m_open.isEmpty())
        return fail(m_pos, "Premature end of document");
    if (!m_rootSeen)
        return fail(m_pos, "No document element");
    return Token::EndDocument;
}

XmlScanner::Token XmlScanner::scanMarkup()
{
    const QByteArrayView rest = m_text.sliced(m_pos);
    if (rest.startsWith("<?")) {
        if (!skipPast("?>"))
            return fail(m_tokenStart, "Unterminated processing instruction");
        return Token::EndDocument;
    }
    if (rest.startsWith("<!--")) {
        // Steps over the opening first, so that in "<!-->" its dashes are not taken for part of
        // the terminator.
        m_pos += 4;
        if (!skipPast("-->"))
            return fail(m_tokenStart, "Unterminated comment");
        return Token::EndDocument;
    }
    if (rest.startsWith("<![CDATA[")) {
        if (m_open.isEmpty())
            return fail(m_tokenStart, "CDATA outside the document element");
        // The opening is 9 bytes long and the terminator 3. For "<![CDATA[a&b]]>" at offset 0,
        // from is 9 and m_pos ends at 15, so the content is the 3 bytes "a&b". References are not
        // checked, since '&' is an ordinary character in CDATA.
        const qsizetype from = m_pos + 9;
        m_pos = from;
        if (!skipPast("]]>"))
            return fail(m_tokenStart, "Unterminated CDATA section");
        m_content = m_text.sliced(from, m_pos - 3 - from);
        return Token::CData;
    }
    if (rest.startsWith("<!DOCTYPE")) {
        if (m_rootSeen || !m_open.isEmpty())
            return fail(m_tokenStart, "Misplaced document type declaration");
        // From here on checkReferences() accepts any reference, as the declaration may define
        // entities that this scanner does not read.
        m_doctype = true;
        // An internal subset in brackets may hold '>' of its own.
        qsizetype at = m_pos + 9;
        while (at < m_text.size() && m_text[at] != '>' && m_text[at] != '[')
            ++at;
        if (at < m_text.size() && m_text[at] == '[') {
            m_pos = at;
            if (!skipPast("]"))
                return fail(m_tokenStart, "Unterminated document type declaration");
            at = m_text.indexOf('>', m_pos);
        }
        // A missing '>' shows as -1 after a subset, and as the text's size when the loop above ran
        // out.
        if (at < 0 || at >= m_text.size())
            return fail(m_tokenStart, "Unterminated document type declaration");
        m_pos = at + 1;
        return Token::EndDocument;
    }
    if (rest.startsWith("</"))
        return scanEndTag();
    // Other markup that starts with "<!" ends up here too and is refused, as '!' cannot begin a
    // name.
    return scanStartTag();
}

// Reads with the local cursor `at` and moves m_pos only once the whole tag has been read. The
// element goes on the stack last, after the check for repeated attributes.
XmlScanner::Token XmlScanner::scanStartTag()
{
    const qsizetype nameStart = m_pos + 1;
    qsizetype at = scanName(nameStart);
    if (at == nameStart)
        return fail(m_pos, "Invalid start tag");
    if (m_open.isEmpty() && m_rootSeen)
        return fail(m_pos, "Extra content after the document element");
    // With a limit of 2, the third start tag in "<a><b><c>" finds two elements open and fails. An
    // empty element needs a free level too.
    if (m_open.size() >= m_maxDepth)
        return fail(m_pos, "Elements nested too deeply");
    m_name = m_text.sliced(nameStart, at - nameStart);
    const qsizetype size = m_text.size();
    for (;;) {
        // Remembered to tell whether any blank was skipped: in x="1"y="2" the cursor has not moved
        // when y is reached, which is an error.
        const qsizetype blankStart = at;
        while (at < size && isBlank(m_text[at]))
            ++at;
        if (at >= size)
            return fail(m_tokenStart, "Unterminated start tag");
        if (m_text[at] == '>' || m_text[at] == '/')
            break;
        if (at == blankStart)
            return fail(at, "Expected white space between attributes");
        const qsizetype attributeStart = at;
        at = scanName(at);
        if (at == attributeStart)
            return fail(at, "Invalid attribute name");
        const QByteArrayView attributeName = m_text.sliced(attributeStart, at - attributeStart);
        while (at < size && isBlank(m_text[at]))
            ++at;
        if (at >= size || m_text[at] != '=')
            return fail(at, "Expected '=' after an attribute name");
        ++at;
        while (at < size && isBlank(m_text[at]))
            ++at;
        if (at >= size || (m_text[at] != '"' && m_text[at] != '\''))
            return fail(at, "Expected a quoted attribute value");
        const char quote = m_text[at];
        const qsizetype valueStart = at + 1;
        // Only the kind of quote that opened the value closes it, so the other kind may stand
        // inside.
        const qsizetype valueEnd = m_text.indexOf(quote, valueStart);
        if (valueEnd < 0)
            return fail(at, "Unterminated attribute value");
        const QByteArrayView value = m_text.sliced(valueStart, valueEnd - valueStart);
        if (value.contains('<'))
            return fail(valueStart, "'<' in an attribute value");
        if (!checkReferences(value, valueStart))
            return Token::Error;
        m_attributes.append({attributeName, value});
        at = valueEnd + 1;
    }
    bool empty = false;
    if (m_text[at] == '/') {
        if (at + 1 >= size || m_text[at + 1] != '>')
            return fail(at, "Invalid start tag");
        empty = true;
        ++at;
    }
    m_pos = at + 1;
    // At the limit of 16 attributes the pairwise check makes at most 120 comparisons.
    if (m_attributes.size() <= pairwiseAttributeCheck) {
        for (qsizetype i = 1; i < m_attributes.size(); ++i) {
            for (qsizetype j = 0; j < i; ++j) {
                if (m_attributes[i].name == m_attributes[j].name) {
                    m_errorDetail = m_attributes[i].name.toByteArray();
                    return fail(m_tokenStart, "Attribute redefined");
                }
            }
        }
    } else {
        // Open addressing over the attributes' indexes: no allocation per name.
        size_t capacity = 1;
        // A power of two lets the mask below stand in for a modulo, and twice the count leaves
        // free slots, so that probing always ends. For 17 attributes the capacity is 64.
        while (capacity < size_t(m_attributes.size()) * 2)
            capacity *= 2;
        std::vector<qint32> table(capacity, -1);
        for (qsizetype i = 0; i < m_attributes.size(); ++i) {
            const QByteArrayView attributeName = m_attributes[i].name;
            size_t slot = qHash(attributeName) & (capacity - 1);
            // A negative entry marks a free slot. A slot taken by another name sends the search on
            // to the next one, round to the start if need be.
            for (; table[slot] >= 0; slot = (slot + 1) & (capacity - 1)) {
                if (m_attributes[table[slot]].name == attributeName) {
                    m_errorDetail = attributeName.toByteArray();
                    return fail(m_tokenStart, "Attribute redefined");
                }
            }
            table[slot] = qint32(i);
        }
    }
    m_rootSeen = true;
    // An empty element is pushed as well, because the pending end takes it off again.
    m_open.append(m_name);
    m_pendingEnd = empty;
    return Token::StartElement;
}

XmlScanner::Token XmlScanner::scanEndTag()
{
    const qsizetype nameStart = m_pos + 2;
    qsizetype at = scanName(nameStart);
    const QByteArrayView name = m_text.sliced(nameStart, at - nameStart);
    while (at < m_text.size() && isBlank(m_text[at]))
        ++at;
    if (name.isEmpty() || at >= m_text.size() || m_text[at] != '>')
        return fail(m_pos, "Invalid end tag");
    if (m_open.isEmpty() || m_open.last() != name) {
        m_errorDetail = name.toByteArray();
        return fail(m_pos, "Opening and ending tag mismatch");
    }
    m_pos = at + 1;
    m_name = m_open.takeLast();
    return Token::EndElement;
}

// Knows the five predefined entities and character references; one bad reference makes the whole
// result none, not a partly decoded text.
std::optional<QByteArray> decodeXmlText(QByteArrayView raw)
{
    if (!raw.contains('&'))
        return raw.toByteArray();
    QByteArray out;
    // Enough for the result, as a reference is longer than the UTF-8 bytes it stands for.
    out.reserve(raw.size());
    qsizetype at = 0;
    while (at < raw.size()) {
        const qsizetype amp = raw.indexOf('&', at);
        if (amp < 0) {
            out.append(raw.sliced(at));
            break;
        }
        out.append(raw.sliced(at, amp - at));
        // In "&#x10FFFF;" the semicolon is 9 bytes after the '&', so the limit of 12 leaves room
        // for three leading zeros.
        const qsizetype semicolon = raw.indexOf(';', amp);
        // The longest reference is a character reference of a code point: "&#x10FFFF;".
        if (semicolon < 0 || semicolon - amp > 12)
            return std::nullopt;
        const QByteArrayView name = raw.sliced(amp + 1, semicolon - amp - 1);
        if (name == "amp")
            out.append('&');
        else if (name == "lt")
            out.append('<');
        else if (name == "gt")
            out.append('>');
        else if (name == "quot")
            out.append('"');
        else if (name == "apos")
            out.append('\'');
        else if (name.startsWith('#') && name.size() > 1) {
            const bool hex = name[1] == 'x';
            // Leaves out '#', and 'x' for hexadecimal: "#x41" gives "41", which is 65, the letter
            // A.
            const QByteArrayView digits = name.sliced(hex ? 2 : 1);
            bool ok = false;
            const uint code = digits.isEmpty() ? 0 : QByteArray(digits.data(), digits.size()).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogates and values past the last code point stand for no character XML
            // allows. Empty, malformed or overflowing digits leave ok false.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return std::nullopt;
            const char32_t c = code;
            out.append(QString::fromUcs4(&c, 1).toUtf8());
        } else {
            return std::nullopt;
        }
        // Goes on behind the reference, so decoded output is not decoded again: "&amp;lt;" gives
        // "&lt;".
        at = semicolon + 1;
    }
    return out;
}

} // namespace tavimo
