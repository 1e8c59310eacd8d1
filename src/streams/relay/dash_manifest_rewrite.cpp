#include "streams/relay/dash_manifest_rewrite.h"

#include "core/url_origin.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <optional>

namespace tavimo {

namespace {

// Real manifests nest a handful of levels. A document tree is built, walked and freed
// recursively, so a deeper one is passed on untouched instead.
constexpr int maxDepth = 64;

bool nestsWithin(const QByteArray &text, int depthLimit)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > depthLimit)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return !reader.hasError();
}

QString localName(const QDomElement &element)
{
    return element.tagName().section(u':', -1);
}

// The address on the relay for one written address, or none when it stays as it is.
std::optional<QString> mapped(const QString &written, const QUrl &manifestUrl, const QUrl &localTree)
{
    const QString value = written.trimmed();
    const QString treePath = localTree.path(QUrl::FullyEncoded);
    if (value.startsWith(u'/') && !value.startsWith(u"//"))
        return treePath + value;
    // An absolute or scheme-relative URL: the part after its authority is kept as written, so
    // that template identifiers and escapes reach the player unchanged.
    qsizetype authority = -1;
    if (value.startsWith(u"//"))
        authority = 2;
    else if (const qsizetype scheme = value.indexOf(u"://"); scheme > 0)
        authority = scheme + 3;
    if (authority < 0)
        return std::nullopt;
    const QUrl target = manifestUrl.resolved(QUrl(value, QUrl::TolerantMode));
    if (!target.isValid() || target.host().isEmpty() || !sameOrigin(target, manifestUrl))
        return std::nullopt;
    const qsizetype rest = value.indexOf(QRegularExpression(QStringLiteral("[/?#]")), authority);
    const QString tail = rest < 0 ? QString() : value.mid(rest);
    QUrl origin = localTree;
    origin.setPath(QString());
    return origin.toString(QUrl::FullyEncoded) + treePath + (tail.startsWith(u'/') ? tail : u'/' + tail);
}

void rewriteElement(QDomElement element, const QUrl &manifestUrl, const QUrl &localTree)
{
    static const QStringList addressAttributes = {u"media"_qs, u"initialization"_qs, u"index"_qs, u"sourceURL"_qs,
                                                  u"bitstreamSwitching"_qs};
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        QDomAttr attribute = attributes.item(i).toAttr();
        if (!addressAttributes.contains(attribute.name().section(u':', -1)))
            continue;
        if (const auto local = mapped(attribute.value(), manifestUrl, localTree))
            attribute.setValue(*local);
    }
    if (localName(element) == u"BaseURL") {
        if (const auto local = mapped(element.text(), manifestUrl, localTree)) {
            while (!element.firstChild().isNull())
                element.removeChild(element.firstChild());
            element.appendChild(element.ownerDocument().createTextNode(*local));
        }
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        rewriteElement(child, manifestUrl, localTree);
}

} // namespace

QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree)
{
    if (!nestsWithin(text, maxDepth))
        return text;
    QDomDocument document;
    // Without namespace processing prefixes and their declarations are written back as they came.
    if (!document.setContent(text, false))
        return text;
    rewriteElement(document.documentElement(), manifestUrl, localTree);
    return document.toByteArray(-1);
}

} // namespace tavimo
