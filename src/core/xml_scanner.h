#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// A pull scanner over UTF-8 XML bytes for answers from outside: its time is linear in the size
// whatever the nesting or the number of attributes (a document tree, and Qt's stream reader,
// take quadratic time on one of them), it holds nothing but the open elements' names, and it
// says where every token lies in the bytes so that a caller can copy them through unchanged.
// Comments, processing instructions and a document type declaration are stepped over; the
// caller resolves namespaces and decodes references (`decodeXmlText`).
class XmlScanner
{
public:
    enum class Token { StartElement, EndElement, Text, CData, EndDocument, Error };
    struct Attribute
    {
        QByteArrayView name;  // as written, with any prefix
        QByteArrayView value; // between the quotes, references not decoded
    };

    // `text` must outlive the scanner. Elements nested deeper than `maxDepth` are an error.
    XmlScanner(QByteArrayView text, int maxDepth);

    Token next();
    // The token `next` returned last.
    Token token() const { return m_token; }

    // The current element's name as written (start and end tags).
    QByteArrayView name() const { return m_name; }
    // A start tag's attributes, in the order written.
    const QList<Attribute> &attributes() const { return m_attributes; }
    // Text as written (references not decoded) or the content of a CDATA section.
    QByteArrayView content() const { return m_content; }
    // Where the current token begins and ends in the bytes.
    qsizetype tokenStart() const { return m_tokenStart; }
    qsizetype tokenEnd() const { return m_pos; }
    // Open elements, the current start tag's included.
    qsizetype depth() const { return m_open.size(); }
    // The parser's error text with its line and column.
    QString errorString() const;

private:
    Token fail(qsizetype at, const char *message);
    Token scan();
    Token scanMarkup();
    Token scanStartTag();
    Token scanEndTag();
    bool skipPast(QByteArrayView terminator);
    qsizetype scanName(qsizetype from) const;
    bool checkReferences(QByteArrayView text, qsizetype at);

    QByteArrayView m_text;
    Token m_token = Token::EndDocument;
    int m_maxDepth = 0;
    qsizetype m_pos = 0;
    qsizetype m_tokenStart = 0;
    QList<QByteArrayView> m_open;
    QList<Attribute> m_attributes;
    QByteArrayView m_name;
    QByteArrayView m_content;
    bool m_pendingEnd = false;
    bool m_rootSeen = false;
    bool m_doctype = false;
    bool m_failed = false;
    qsizetype m_errorAt = 0;
    const char *m_error = nullptr;
    QByteArray m_errorDetail;
};

// Text or an attribute value with its character and entity references replaced, as UTF-8
// bytes; none when it names an entity other than the five XML predefines or a bad character.
std::optional<QByteArray> decodeXmlText(QByteArrayView raw);

} // namespace tavimo
