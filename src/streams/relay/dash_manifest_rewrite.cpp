#include "streams/relay/dash_manifest_rewrite.h"

#include "core/url_origin.h"

#include <QCoroTimer>
#include <QRegularExpression>

#include <chrono>

namespace tavimo {

namespace {

// Real manifests nest a handful of levels.
constexpr int maxDepth = 256;
// About a millisecond of work between two turns of the event loop.
constexpr qsizetype sliceBytes = 256 * 1024;
// What one rewritten address costs against the slice, in bytes read.
constexpr qsizetype addressCost = 512;

bool isAddressAttribute(QByteArrayView name)
{
    // DASH's own attributes carry no prefix; a prefixed one belongs to another vocabulary.
    return name == "media" || name == "initialization" || name == "index" || name == "sourceURL"
        || name == "bitstreamSwitching";
}

bool isBaseUrl(QByteArrayView qualifiedName)
{
    const qsizetype colon = qualifiedName.lastIndexOf(':');
    return qualifiedName.sliced(colon + 1) == "BaseURL";
}

QByteArray escaped(const QString &text, bool attribute)
{
    QByteArray out = text.toUtf8();
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    if (attribute)
        out.replace('"', "&quot;").replace('\'', "&apos;");
    return out;
}

} // namespace

DashManifestRewriter::DashManifestRewriter(QByteArray text, QUrl manifestUrl, QUrl localTree)
    : m_text(std::move(text)), m_manifestUrl(std::move(manifestUrl)), m_localTree(std::move(localTree)),
      m_treePath(m_localTree.path(QUrl::FullyEncoded)), m_scanner(m_text, maxDepth)
{
    m_bases.append({m_manifestUrl, true});
    m_out.reserve(m_text.size() + m_text.size() / 4);
}

// The address on the relay for one written address, or none when it stays as it is.
std::optional<QString> DashManifestRewriter::mapped(const QString &written, const Base &base) const
{
    const QString value = written.trimmed();
    if (value.startsWith(u'/') && !value.startsWith(u"//")) {
        // An absolute path keeps the origin of the base in force.
        if (!base.ownOrigin)
            return std::nullopt;
        return m_treePath + value;
    }
    // An absolute or scheme-relative URL: the part after its authority is kept as written, so
    // that template identifiers and escapes reach the player unchanged.
    qsizetype authority = -1;
    if (value.startsWith(u"//"))
        authority = 2;
    else if (const qsizetype scheme = value.indexOf(u"://"); scheme > 0)
        authority = scheme + 3;
    if (authority < 0)
        return std::nullopt;
    const QUrl target = base.url.resolved(QUrl(value, QUrl::TolerantMode));
    if (!target.isValid() || target.host().isEmpty() || !sameOrigin(target, m_manifestUrl))
        return std::nullopt;
    static const QRegularExpression pathStart(QStringLiteral("[/?#]"));
    const qsizetype rest = value.indexOf(pathStart, authority);
    const QString tail = rest < 0 ? QString() : value.mid(rest);
    QUrl origin = m_localTree;
    origin.setPath(QString());
    return origin.toString(QUrl::FullyEncoded) + m_treePath + (tail.startsWith(u'/') ? tail : u'/' + tail);
}

void DashManifestRewriter::replace(qsizetype from, qsizetype to, const QByteArray &with)
{
    m_out.append(QByteArrayView(m_text).sliced(m_copied, from - m_copied));
    m_out.append(with);
    m_copied = to;
}

void DashManifestRewriter::startElement()
{
    const qsizetype inherited = m_frames.isEmpty() ? 0 : m_frames.last().own;
    for (const XmlScanner::Attribute &attribute : m_scanner.attributes()) {
        if (!isAddressAttribute(attribute.name))
            continue;
        const std::optional<QByteArray> value = decodeXmlText(attribute.value);
        if (!value)
            continue;
        ++m_addresses;
        if (const auto local = mapped(QString::fromUtf8(*value), m_bases[inherited])) {
            const qsizetype from = attribute.value.data() - m_text.constData();
            replace(from, from + attribute.value.size(), escaped(*local, true));
        }
    }
    if (m_baseUrlDepth >= 0) {
        m_baseUrlPlain = false; // a BaseURL holds text only
    } else if (isBaseUrl(m_scanner.name())) {
        m_baseUrlDepth = m_frames.size();
        m_baseUrlContent = m_scanner.tokenEnd();
        m_baseUrlText.clear();
        m_baseUrlPlain = true;
    }
    m_frames.append({inherited, inherited});
}

void DashManifestRewriter::endElement()
{
    const Frame frame = m_frames.takeLast();
    if (frame.own != frame.inherited)
        m_bases.removeLast();
    if (m_baseUrlDepth != m_frames.size())
        return;
    m_baseUrlDepth = -1;
    if (!m_baseUrlPlain)
        return;
    // The BaseURL's address resolves against the base in force at its parent element, and
    // the parent's first BaseURL is the base of the parent's other children.
    Frame *parent = m_frames.isEmpty() ? nullptr : &m_frames.last();
    const Base above = m_bases[parent ? parent->inherited : 0];
    const QString written = QString::fromUtf8(m_baseUrlText);
    ++m_addresses;
    if (parent && parent->own == parent->inherited) {
        const QUrl url = above.url.resolved(QUrl(written.trimmed(), QUrl::TolerantMode));
        m_bases.append({url, url.isValid() && sameOrigin(url, m_manifestUrl)});
        parent->own = m_bases.size() - 1;
    }
    if (const auto local = mapped(written, above))
        replace(m_baseUrlContent, m_scanner.tokenStart(), escaped(*local, false));
}

bool DashManifestRewriter::advance(qsizetype budgetBytes)
{
    if (m_done)
        return true;
    const qsizetype start = m_scanner.tokenEnd();
    const qsizetype addressesBefore = m_addresses;
    qsizetype spent = 0;
    while (spent < budgetBytes) {
        switch (m_scanner.next()) {
        case XmlScanner::Token::StartElement:
            startElement();
            break;
        case XmlScanner::Token::EndElement:
            endElement();
            break;
        case XmlScanner::Token::Text:
        case XmlScanner::Token::CData:
            // Text beside a comment inside the BaseURL belongs to it too.
            if (m_baseUrlDepth >= 0 && m_scanner.depth() == m_baseUrlDepth + 1) {
                const std::optional<QByteArray> piece = m_scanner.token() == XmlScanner::Token::CData
                    ? std::optional<QByteArray>(m_scanner.content().toByteArray())
                    : decodeXmlText(m_scanner.content());
                if (piece)
                    m_baseUrlText += *piece;
                else
                    m_baseUrlPlain = false;
            }
            break;
        case XmlScanner::Token::EndDocument:
            m_done = true;
            return true;
        case XmlScanner::Token::Error:
            m_failed = true;
            m_done = true;
            return true;
        }
        spent = m_scanner.tokenEnd() - start + (m_addresses - addressesBefore) * addressCost;
    }
    return false;
}

QByteArray DashManifestRewriter::takeResult()
{
    if (m_failed || m_copied == 0)
        return m_text;
    m_out.append(QByteArrayView(m_text).sliced(m_copied));
    return std::move(m_out);
}

QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree)
{
    DashManifestRewriter rewriter(text, manifestUrl, localTree);
    while (!rewriter.advance(sliceBytes)) {
    }
    return rewriter.takeResult();
}

QCoro::Task<QByteArray> rewriteDashManifestInSlices(QByteArray text, QUrl manifestUrl, QUrl localTree)
{
    using namespace std::chrono_literals;
    DashManifestRewriter rewriter(std::move(text), std::move(manifestUrl), std::move(localTree));
    while (!rewriter.advance(sliceBytes))
        co_await QCoro::sleepFor(0ms);
    co_return rewriter.takeResult();
}

} // namespace tavimo
