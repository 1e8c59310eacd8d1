#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// A parsed PROPFIND answer, read in one pass whose time is linear in the body's size and depth.
// It keeps every element in document order with the extent of its subtree and of its text, and
// knows the DAV: elements a listing reads by name, whatever prefix the answer gave them.
class WebDavMultistatus
{
public:
    enum class Name : qint8 {
        Other, // an element of another namespace, or of DAV: that a listing does not read
        Response,
        Href,
        Propstat,
        Status,
        Prop,
        DisplayName,
        ResourceType,
        Collection,
        ContentLength,
        LastModified,
        ContentType,
    };

    // Throws WebDavApiException "Invalid WebDAV XML: " + the parser's text when the body is not
    // well-formed namespaced XML. The body is read as UTF-8, malformed sequences replaced.
    static WebDavMultistatus parse(QByteArrayView body);

    // Elements, in document order; -1 stands for none.
    qsizetype size() const { return m_elements.size(); }
    Name name(qsizetype element) const { return m_elements[element].name; }
    // The first direct child of that name, or -1.
    qsizetype child(qsizetype element, Name name) const;
    // The next sibling of that name after the element, or -1.
    qsizetype nextSibling(qsizetype element, Name name) const;
    // The concatenated text of every text and CDATA node below the element.
    QString text(qsizetype element) const;

private:
    struct Element
    {
        qint32 end = 0;       // one past the last element of its subtree
        qint32 textBegin = 0; // its text in m_text
        qint32 textEnd = 0;
        Name name = Name::Other;
    };

    qsizetype firstOf(qsizetype from, qsizetype end, Name name) const;

    QList<Element> m_elements;
    QList<qint32> m_parents;
    QString m_text;
};

} // namespace tavimo
