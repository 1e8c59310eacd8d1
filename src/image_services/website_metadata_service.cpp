/*
 * Reads a site's name and icon address from the start of its HTML page. fetch() sends the request,
 * waits for the reply's head, reads a limited part of the body and passes it to parseHtml(), which
 * scans the meta and link tags with regular expressions rather than building a document tree. When
 * no link names an icon, fallbackFavicon() supplies the conventional address at the site's root.
 * The parsing functions depend only on their arguments.
 */
#include "image_services/website_metadata_service.h"

#include "core/errors.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoroSignal>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

namespace tavimo {

namespace {

constexpr QByteArrayView acceptHeader = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

const QRegularExpression &tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<(meta|link)\\b[^>]*>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &titlePattern()
{
    // The lazy group ends at the first closing tag, and the dot matches line breaks, so a title
    // spread over several lines is found.
    static const QRegularExpression re(QStringLiteral("<title\\b[^>]*>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &attributePattern()
{
    // Group 1 is the name; the value lands in group 2, 3 or 4 for double quotes, single quotes or
    // none. An attribute without an equals sign does not match.
    static const QRegularExpression re(
        QStringLiteral("([A-Za-z0-9:_-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+))"));
    return re;
}

const QRegularExpression &numericEntityPattern()
{
    static const QRegularExpression re(QStringLiteral("&#(x?[0-9A-Fa-f]+);"));
    return re;
}

const QRegularExpression &whitespaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

QString collapse(QString text)
{
    return text.replace(whitespaceRun(), QStringLiteral(" ")).trimmed();
}

} // namespace

WebsiteMetadataService &WebsiteMetadataService::instance()
{
    // Never deleted, so no destructor runs for it while the process shuts down.
    static WebsiteMetadataService *service = new WebsiteMetadataService();
    return *service;
}

WebsiteMetadataService::WebsiteMetadataService() : m_client(TavimoHttpClientFactory::createClient()) {}

WebsiteMetadataService::~WebsiteMetadataService() = default;

QHash<QString, QString> WebsiteMetadataService::parseAttributes(const QString &tag)
{
    QHash<QString, QString> out;
    auto it = attributePattern().globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString value;
        // Only one of the three groups takes part in a match; the others start at -1. Testing the
        // start rather than the text lets content="" count as a present, empty value.
        for (int group = 2; group <= 4; ++group)
            if (m.capturedStart(group) >= 0)
                value = m.captured(group);
        // Names are lowered so lookups ignore case; a repeated attribute keeps its last value.
        out.insert(m.captured(1).toLower(), value);
    }
    return out;
}

QString WebsiteMetadataService::decodeHtmlEntities(QString text)
{
    text.replace(u"&nbsp;"_qs, u" "_qs);
    text.replace(u"&amp;"_qs, u"&"_qs);
    text.replace(u"&lt;"_qs, u"<"_qs);
    text.replace(u"&gt;"_qs, u">"_qs);
    text.replace(u"&quot;"_qs, u"\""_qs);
    text.replace(u"&#39;"_qs, u"'"_qs);
    text.replace(u"&apos;"_qs, u"'"_qs);
    QString out;
    qsizetype last = 0;
    auto it = numericEntityPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous reference and this one; the tail after the last is
        // added below the loop.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString group = m.captured(1);
        bool ok = false;
        // "&#65;" and "&#x41;" both give A. The pattern also lets "&#1F;" through, which fails as
        // a decimal number and so stays as written.
        const uint code = group.startsWith(u'x') ? group.mid(1).toUInt(&ok, 16) : group.toUInt(&ok, 10);
        // Surrogates and values above 0x10FFFF are not characters, so such a reference is kept as
        // text.
        const bool valid = ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

QString WebsiteMetadataService::cleanupText(const QString &text)
{
    QString t = text;
    // The whitespace pattern covers ASCII spaces only, so no-break spaces are made plain first.
    t.replace(QChar(0x00A0), u' ');
    t = collapse(t);
    if (t.isEmpty())
        return t;
    // Collapsed a second time because decoding can bring in new whitespace: "A &#10; B" holds a
    // line break once decoded and ends as "A B".
    return collapse(decodeHtmlEntities(t));
}

WebsiteMetadata WebsiteMetadataService::parseHtml(const QString &html, const QUrl &pageUrl)
{
    std::optional<QString> siteName;
    std::optional<QString> icon;
    double bestRank = 0;
    auto it = tagPattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString tagName = m.captured(1).toLower();
        const QHash<QString, QString> attrs = parseAttributes(m.captured(0));
        if (tagName == u"meta") {
            const QString property = attrs.value(u"property"_qs).toLower();
            const QString name = attrs.value(u"name"_qs).toLower();
            const QString content = cleanupText(attrs.value(u"content"_qs));
            // The three names have equal standing: the first tag in page order with content left
            // after cleanup wins, and later ones are ignored.
            if (!content.isEmpty() && !siteName
                && (property == u"og:site_name" || name == u"application-name"
                    || name == u"apple-mobile-web-app-title"))
                siteName = content;
            continue;
        }
        const QString rel = attrs.value(u"rel"_qs).toLower();
        if (rel.isEmpty())
            continue;
        const QString href = attrs.value(u"href"_qs).trimmed();
        if (href.isEmpty() || href.startsWith(u"data:"))
            continue;
        double rank = 0;
        // The most specific test comes first, since "apple-touch-icon" also contains "icon". For
        // the same reason "shortcut icon" ranks 2, and 1.5 is left for a rel with "shortcut"
        // alone.
        if (rel.contains(u"apple-touch-icon"))
            rank = 3;
        else if (rel.contains(u"icon"))
            rank = 2;
        else if (rel.contains(u"shortcut"))
            rank = 1.5;
        else
            continue;
        // Strictly greater, so the first link of the best rank stays: with ranks 2, 3, 3 the
        // second link is taken.
        if (rank > bestRank) {
            const QUrl reference(href, QUrl::StrictMode);
            if (!reference.isValid())
                throw FormatError(u"Invalid icon address: " + href);
            icon = pageUrl.resolved(reference).toString();
            bestRank = rank;
        }
    }
    // The title is only a substitute; a name from a meta tag is never replaced by it.
    if (!siteName) {
        const QRegularExpressionMatch title = titlePattern().match(html);
        if (title.hasMatch())
            siteName = cleanupText(title.captured(1));
    }
    if (siteName) {
        *siteName = siteName->trimmed();
        // A title can be blank after cleanup; it is then reported as absent, not as an empty name.
        if (siteName->isEmpty())
            siteName.reset();
    }
    return WebsiteMetadata{siteName, icon};
}

std::optional<QString> WebsiteMetadataService::fallbackFavicon(const QUrl &pageUrl)
{
    if (pageUrl.host().isEmpty() || pageUrl.scheme().isEmpty())
        return std::nullopt;
    QUrl icon;
    icon.setScheme(pageUrl.scheme());
    icon.setUserInfo(pageUrl.userInfo());
    icon.setHost(pageUrl.host());
    // A port is written only when it differs from the scheme's default: https with 443 gets none,
    // https with 8443 keeps it. For other schemes an explicit port is kept.
    const int defaultPort = pageUrl.scheme() == u"https" ? 443 : pageUrl.scheme() == u"http" ? 80 : -1;
    if (pageUrl.port() != -1 && pageUrl.port() != defaultPort)
        icon.setPort(pageUrl.port());
    icon.setPath(QStringLiteral("/favicon.ico"));
    if (!icon.isValid())
        return std::nullopt;
    return icon.toString();
}

QCoro::Task<QString> WebsiteMetadataService::readLimitedText(QNetworkReply *reply, qint64 limit)
{
    // Enough read at the limit: the rest of the page is never fetched.
    const BoundedBody body = co_await readBoundedBody(reply, limit, OverCap::Truncate);
    // The transport error is checked only when the body ended within the limit; a page cut at the
    // limit counts as read.
    if (!body.overCap)
        HttpClient::throwIfTransportError(reply);
    // Invalid bytes, such as a character split by the limit, become replacement characters instead
    // of a failure.
    co_return QString::fromUtf8(body.bytes);
}

QCoro::Task<WebsiteMetadata> WebsiteMetadataService::fetch(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        throw FormatError(u"Invalid argument (url): Only http/https is supported: " + url.toString());
    QUrl page = url;
    // The fragment is not part of an HTTP request, and this also keeps it out of the timeout
    // message.
    page.setFragment(QString());
    const QString pageText = page.toString();

    HttpRequest request;
    request.url = page;
    request.headers = {{"User-Agent", TavimoHttpClientFactory::userAgent().toUtf8()},
                       {"Accept", acceptHeader.toByteArray()}};
    request.readBufferBytes = bodyReadBufferBytes;
    ReplyPtr reply = co_await m_client->start(std::move(request));
    // A borrowed pointer; reply owns the object and must live until the last use of r below.
    QNetworkReply *r = reply.get();

    if (!co_await waitForReplyHead(r, headTimeout))
        throw NetworkError(u"Timeout fetching " + pageText, NetworkError::Kind::Timeout);

    // Whatever status came back, the body is read and parsed.
    const QString html = co_await readLimitedText(r);
    // Relative icon addresses belong to the document finally served; the reply knows its
    // address after redirects once the body has arrived.
    const QUrl documentUrl = r->url().isValid() ? r->url() : page;
    WebsiteMetadata metadata = parseHtml(html, documentUrl);
    // Built from the address asked for, not from documentUrl, and not requested here, so the icon
    // may turn out not to exist.
    if (!metadata.iconUrl)
        metadata.iconUrl = fallbackFavicon(page);
    co_return metadata;
}

} // namespace tavimo
