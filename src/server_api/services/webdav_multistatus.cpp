/*
 * Turns a PROPFIND body into flat arrays that can be walked like a tree. parse runs the scanner's
 * tokens through a stack of open elements, resolves namespace prefixes, and appends each element
 * to m_elements with its parent at the same index in m_parents. Text goes into one shared string,
 * of which each element holds a range. Because elements lie in document order and know where their
 * subtree ends, child and nextSibling step over whole subtrees, and text is a plain slice. Element
 * indices and text offsets are qint32, which bounds the input parse can take.
 */
#include "server_api/services/webdav_multistatus.h"

#include "core/xml_scanner.h"
#include "server_api/services/webdav_api_exception.h"

#include <QHash>

namespace tavimo {

namespace {

// Far above any real listing, which nests six levels; a deeper answer is not a listing.
constexpr int maxDepth = 1024;

WebDavMultistatus::Name davName(QByteArrayView local)
{
    using Name = WebDavMultistatus::Name;
    static const QHash<QByteArray, Name> names{
        {"response", Name::Response},
        {"href", Name::Href},
        {"propstat", Name::Propstat},
        {"status", Name::Status},
        {"prop", Name::Prop},
        {"displayname", Name::DisplayName},
        {"resourcetype", Name::ResourceType},
        {"collection", Name::Collection},
        {"getcontentlength", Name::ContentLength},
        {"getlastmodified", Name::LastModified},
        {"getcontenttype", Name::ContentType},
    };
    // Case matters, as it does in XML: a local name spelled "Href" gives Other.
    return names.value(local.toByteArray(), Name::Other);
}

// Elements a listing reads as text. Each listed response has its own, so that every name holds its
// own text: a response nested inside one would copy all the text below it into every level's name.
bool readsText(WebDavMultistatus::Name name)
{
    using Name = WebDavMultistatus::Name;
    switch (name) {
    case Name::Href:
    case Name::Status:
    case Name::DisplayName:
    case Name::ContentLength:
    case Name::LastModified:
    case Name::ContentType:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void invalid(const QString &parserText)
{
    throw WebDavApiException(u"Invalid WebDAV XML: " + parserText);
}

// Prefix to namespace bindings in scope, each prefix with its own stack, so that a lookup costs
// the same at any depth.
class Namespaces
{
public:
    // An inner declaration goes on top of the prefix's stack and hides the outer one until release
    // takes it off again.
    void declare(const QByteArray &prefix, QByteArray uri)
    {
        m_bindings[prefix].append(std::move(uri));
        m_declared.append(prefix);
        ++m_generation;
    }
    qsizetype mark() const { return m_declared.size(); }
    quint64 generation() const { return m_generation; }
    void release(qsizetype mark)
    {
        // The generation moves only when bindings are dropped, so closing an element that declared
        // nothing leaves the prefix cached in parse usable.
        if (m_declared.size() > mark)
            ++m_generation;
        while (m_declared.size() > mark) {
            const QByteArray prefix = m_declared.takeLast();
            auto it = m_bindings.find(prefix);
            it->removeLast();
            // An emptied stack is removed so that lookup answers null for the prefix; last() on an
            // empty list would be invalid.
            if (it->isEmpty())
                m_bindings.erase(it);
        }
    }
    // The pointer leads into the table and holds only until the next declare or release; parse
    // compares generations before reusing it.
    const QByteArray *lookup(const QByteArray &prefix) const
    {
        const auto it = m_bindings.constFind(prefix);
        return it == m_bindings.constEnd() ? nullptr : &it->last();
    }

private:
    QHash<QByteArray, QList<QByteArray>> m_bindings;
    QList<QByteArray> m_declared;
    quint64 m_generation = 1; // changes with every binding made or dropped
};

} // namespace

WebDavMultistatus WebDavMultistatus::parse(QByteArrayView body)
{
    WebDavMultistatus out;
    // Malformed UTF-8 is replaced first, as a decoded text would have it.
    const QByteArray utf8 = QString::fromUtf8(body).toUtf8();
    XmlScanner scanner(utf8, maxDepth);
    Namespaces namespaces;
    struct Open
    {
        qsizetype element;
        qsizetype mark;
    };
    // Each entry pairs an element's index with the namespace mark from before its own
    // declarations, so that closing it drops exactly those.
    QList<Open> open;
    QByteArrayView lastPrefix;
    const QByteArray *lastUri = nullptr;
    // Namespaces starts at generation 1, so 0 forces a lookup for the first element.
    quint64 lastGeneration = 0;
    int openTexts = 0; // text elements open around the current element
    QByteArray outerText;
    for (;;) {
        switch (scanner.next()) {
        case XmlScanner::Token::StartElement: {
            const qsizetype mark = namespaces.mark();
            // Declarations are taken before the element's name is resolved, since they apply to
            // the element itself: D:multistatus may declare the prefix D in its own tag.
            for (const XmlScanner::Attribute &attribute : scanner.attributes()) {
                if (attribute.name == "xmlns" || attribute.name.startsWith("xmlns:")) {
                    const QByteArray prefix = attribute.name.size() > 5 ? attribute.name.sliced(6).toByteArray() : QByteArray();
                    const std::optional<QByteArray> uri = decodeXmlText(attribute.value);
                    if (!prefix.isEmpty() && (!uri || uri->isEmpty()))
                        invalid(u"Empty namespace of prefix '" + QString::fromUtf8(prefix) + u'\'');
                    // The default namespace may be set to empty, which takes unprefixed elements
                    // below out of any namespace; a named prefix was rejected above in that case.
                    namespaces.declare(prefix, uri.value_or(QByteArray()));
                }
            }
            const QByteArrayView qualified = scanner.name();
            const qsizetype colon = qualified.indexOf(':');
            const QByteArrayView prefixView = colon < 0 ? QByteArrayView() : qualified.first(colon);
            // Siblings mostly repeat the prefix under the same bindings: no lookup for them.
            if (prefixView != lastPrefix || namespaces.generation() != lastGeneration) {
                const QByteArray prefix = prefixView.toByteArray();
                lastUri = namespaces.lookup(prefix);
                // An undeclared default prefix only means no namespace, and "xml" is bound by the
                // XML standard itself; both leave a null pointer and the name Other.
                if (!lastUri && !prefix.isEmpty() && prefix != "xml")
                    invalid(u"Namespace prefix '" + QString::fromUtf8(prefix) + u"' not declared");
                lastPrefix = prefixView;
                lastGeneration = namespaces.generation();
            }
            const QByteArray *uri = lastUri;
            Element element;
            element.textBegin = element.textEnd = qint32(out.m_text.size());
            // Without a colon the index is -1, so the slice starts at 0 and takes the whole name.
            if (uri && *uri == "DAV:")
                element.name = davName(qualified.sliced(colon + 1));
            if (element.name == Name::Response && openTexts > 0)
                invalid(u"A response inside the text of " + QString::fromUtf8(outerText));
            // The counter rises for every text element, but only the outermost is remembered for
            // the error message.
            if (readsText(element.name) && openTexts++ == 0)
                outerText = qualified.toByteArray();
            // The parent is read before this element goes on the stack; -1 marks the root. Both
            // arrays grow together, so one index serves both.
            out.m_parents.append(open.isEmpty() ? -1 : qint32(open.last().element));
            open.append({out.m_elements.size(), mark});
            out.m_elements.append(element);
            break;
        }
        case XmlScanner::Token::EndElement: {
            const Open closing = open.takeLast();
            Element &element = out.m_elements[closing.element];
            // For multistatus 0, response 1, href 2 and propstat 3, the ends are 4, 4, 3 and 4. An
            // element without children ends at its own index plus one.
            element.end = qint32(out.m_elements.size());
            // In <a>x<b>y</b></a> the text is "xy": b covers 1 to 2 and a covers 0 to 2, so a
            // parent's range includes its children's text.
            element.textEnd = qint32(out.m_text.size());
            if (readsText(element.name))
                --openTexts;
            namespaces.release(closing.mark);
            break;
        }
        case XmlScanner::Token::Text:
            // References are checked by the scanner; only a declared entity stays as written.
            out.m_text += QString::fromUtf8(decodeXmlText(scanner.content()).value_or(scanner.content().toByteArray()));
            break;
        case XmlScanner::Token::CData:
            out.m_text += QString::fromUtf8(scanner.content());
            break;
        case XmlScanner::Token::EndDocument:
            return out;
        case XmlScanner::Token::Error:
            invalid(scanner.errorString());
        }
    }
}

qsizetype WebDavMultistatus::firstOf(qsizetype from, qsizetype end, Name name) const
{
    // Jumping to end skips the subtree, so only siblings are compared and a deeper element of the
    // same name is not found. The start must be the first element of a sibling run.
    for (qsizetype at = from; at < end; at = m_elements[at].end) {
        if (m_elements[at].name == name)
            return at;
    }
    return -1;
}

qsizetype WebDavMultistatus::child(qsizetype element, Name name) const
{
    return firstOf(element + 1, m_elements[element].end, name);
}

qsizetype WebDavMultistatus::nextSibling(qsizetype element, Name name) const
{
    const qint32 parent = m_parents[element];
    // The root has no siblings, and there is no parent whose end could bound the search.
    if (parent < 0)
        return -1;
    return firstOf(m_elements[element].end, m_elements[parent].end, name);
}

QString WebDavMultistatus::text(qsizetype element) const
{
    const Element &e = m_elements[element];
    return m_text.mid(e.textBegin, e.textEnd - e.textBegin);
}

} // namespace tavimo
