/*
 * Asks a web address for a small body and looks for a media link in it. resolve() fetches the
 * start of the body through httpGetLimited(), decodes it and hands it to extractFromText(), which
 * runs extractAnyLink() and lets only network links pass. The extraction tries JSON, then STRM
 * text, then a bare address, and the first form that applies decides. Relative links are resolved
 * against the requested address. Failures on the way come out as no link.
 */
#include "streams/stream_resolver/stream_body_link_resolver.h"

#include "streams/stream_resolver/stream_url_rules.h"
#include "streams/strm/strm_resolver.h"
#include "core/clock.h"
#include "server_api/network/http_client.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tavimo {

namespace {

// One pointer shared by all requests of the process; the reference lets setClock() write the same
// variable that clock() reads. It is not owned, so an injected clock must outlive its use.
Clock *&injectedClock()
{
    static Clock *clock = nullptr;
    return clock;
}

Clock &clock()
{
    return injectedClock() ? *injectedClock() : Clock::system();
}

} // namespace

void StreamBodyLinkResolver::setClock(Clock *c)
{
    injectedClock() = c;
}

QCoro::Task<std::optional<StrmTarget>> StreamBodyLinkResolver::resolve(QUrl uri, StreamHeaders headers)
{
    if (!StreamUrlRules::isHttpUrl(uri))
        co_return std::nullopt;
    const std::optional<QByteArray> body = co_await httpGetLimited(uri, headers);
    if (!body || body->isEmpty())
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8); // malformed sequences become U+FFFD
    const QString text = decoder.decode(*body);
    co_return extractFromText(text, uri);
}

QCoro::Task<std::optional<QByteArray>> StreamBodyLinkResolver::httpGetLimited(QUrl uri, StreamHeaders headers)
{
    auto client = TavimoHttpClientFactory::createHttpClient();
    HttpRequest request;
    request.url = uri;
    // With redirects off and only status 200 accepted below, a redirect answer yields no body.
    request.followRedirects = false;
    // Set before the caller's headers, so that an Accept among them replaces this default.
    StreamHeaders::setWireHeader(request.headers, QStringLiteral("Accept"),
                                 QStringLiteral("text/plain, application/json, */*"));
    headers.addTrimmedTo(request.headers);
    request.readBufferBytes = bodyReadBufferBytes;

    std::optional<QByteArray> body;
    try {
        ReplyPtr reply = co_await client->start(std::move(request));
        QNetworkReply *r = reply.get();
        // The two limits run one after the other: up to 4 seconds to send the request, then up to
        // 4 more for the head.
        bool answered = co_await waitForReplyStage(r, ReplyStage::RequestSent, &clock(), openLimit);
        if (answered)
            answered = co_await waitForReplyStage(r, ReplyStage::Head, &clock(), responseLimit);
        if (answered && replyHasHead(r)
            && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            const BoundedBody read = co_await readBoundedBody(r, maxBodyBytes, OverCap::Truncate);
            // A body cut short by the transport is no answer; one cut at the cap is its start.
            if (!read.overCap)
                HttpClient::throwIfTransportError(r);
            body = read.bytes;
        }
        r->abort();
    } catch (const std::exception &) {
        // Failures in sending or reading become "no body" here, so resolve() has no network error
        // to handle.
        body.reset();
    }
    co_return body;
}

std::optional<StrmTarget> StreamBodyLinkResolver::extractFromText(QStringView text, const QUrl &base)
{
    std::optional<StrmTarget> link = extractAnyLink(text, base);
    if (link && !StreamUrlRules::looksLikeNetworkUrl(link->url()))
        return std::nullopt;
    return link;
}

std::optional<StrmTarget> StreamBodyLinkResolver::extractAnyLink(QStringView input, const QUrl &base)
{
    // 1. Empty text.
    const QString text = (input.startsWith(QChar(0xFEFF)) ? input.mid(1) : input).trimmed().toString();
    if (text.isEmpty())
        return std::nullopt;
    // 2. A playlist is media, not a link to it.
    if (text.startsWith(u"#EXTM3U"))
        return std::nullopt;

    // 3. JSON: the first URL of the document decides.
    if (text.startsWith(u'{') || text.startsWith(u'[')) {
        // Text that only looks like JSON, or JSON cut off at the body cap, fails to parse and
        // falls through to the text steps below.
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) {
            const QJsonValue root = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
            // Once the document parses, JSON has the last word: without a URL in it the answer is
            // none, and the text steps are not tried.
            const std::optional<QString> found = findUrlInJson(root);
            if (!found || found->trimmed().isEmpty())
                return std::nullopt;
            const std::optional<QString> resolved = resolveMaybeRelative(base, found->trimmed());
            if (!resolved)
                return std::nullopt;
            const QString rewritten = rewriteLocalhostToBaseHost(base, *resolved);
            if (const auto target = StrmResolver::parseFirstTarget(rewritten))
                return target;
            return StrmTarget(rewritten);
        }
    }

    // 4. STRM text: the first line that is neither empty nor a comment, whatever it holds.
    if (const auto target = StrmResolver::parseFirstTarget(text); target && !target->url().trimmed().isEmpty()) {
        const QString url = target->url().trimmed();
        const QString resolved = resolveMaybeRelative(base, url).value_or(url);
        return StrmTarget(rewriteLocalhostToBaseHost(base, resolved), target->httpHeaders());
    }

    // 5. Any absolute HTTP(S) address in the text, e.g. inside a comment.
    static const QRegularExpression run(QStringLiteral("https?://[^\\s\"'<>]+"));
    const QRegularExpressionMatch match = run.match(text);
    if (match.hasMatch() && looksLikeUrl(match.captured())) {
        if (const auto resolved = resolveMaybeRelative(base, match.captured()))
            return StrmTarget(rewriteLocalhostToBaseHost(base, *resolved));
    }
    return std::nullopt;
}

// Searches depth first. An object is asked for its preferred keys in list order, so "url" beats
// "href" wherever they stand, and only then are all its values walked.
std::optional<QString> StreamBodyLinkResolver::findUrlInJson(const QJsonValue &value)
{
    static const QStringList preferredKeys{
        QStringLiteral("url"),          QStringLiteral("playUrl"),     QStringLiteral("play_url"),
        QStringLiteral("downloadUrl"),  QStringLiteral("download_url"), QStringLiteral("directUrl"),
        QStringLiteral("direct_url"),   QStringLiteral("link"),        QStringLiteral("href")};

    // Only strings that start with a known scheme count, so a title or a relative path such as
    // "/play/1" is passed over and the search goes on.
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        return looksLikeUrl(text) ? std::optional(text) : std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (auto found = findUrlInJson(element))
                return found;
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;

    const QJsonObject object = value.toObject();
    // Keys match ignoring case and outer blanks, so "URL" serves as "url". A missing key gives
    // Undefined, which findUrlInJson() answers with none.
    auto pickKey = [&object](const QString &key) -> QJsonValue {
        const QString wanted = key.toLower();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key().trimmed().toLower() == wanted)
                return it.value();
        return QJsonValue(QJsonValue::Undefined);
    };
    for (const QString &key : preferredKeys)
        if (auto found = findUrlInJson(pickKey(key)))
            return found;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (auto found = findUrlInJson(it.value()))
            return found;
    return std::nullopt;
}

bool StreamBodyLinkResolver::looksLikeUrl(QStringView text)
{
    const QStringView t = text.trimmed();
    return !t.isEmpty() && (t.startsWith(u"http://") || t.startsWith(u"https://") || t.startsWith(u"file://"));
}

std::optional<QString> StreamBodyLinkResolver::resolveMaybeRelative(const QUrl &base, QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    const auto parsed = StreamUrlRules::parse(trimmed);
    if (trimmed.isEmpty() || !parsed)
        return std::nullopt;
    // A link with a scheme is returned as written, because printing it through QUrl could change
    // its encoding. "//cdn/x" has no scheme and takes the base's.
    if (!parsed->scheme().isEmpty())
        return trimmed;
    const QUrl resolved = base.resolved(*parsed);
    if (!resolved.isValid())
        return std::nullopt;
    return resolved.toString();
}

QString StreamBodyLinkResolver::rewriteLocalhostToBaseHost(const QUrl &base, const QString &link)
{
    const auto url = StreamUrlRules::parse(link);
    if (!url)
        return link;
    const QUrl rewritten = StreamUrlRules::rewriteLocalhostToBaseHost(base, *url);
    // The link is printed anew only if the host rewrite changed something; otherwise its original
    // spelling is kept.
    return rewritten == *url ? link : rewritten.toString();
}

} // namespace tavimo
