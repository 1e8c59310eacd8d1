/*
 * Provides the parts that the client's calls share: building addresses and headers, sending a
 * request and decoding its answer. A call makes its URL with apiUri and its headers with
 * jsonHeaders, passes both to get or send, and hands the response to decodeJson or
 * itemsPageFromReply. The send loop follows redirects itself, and a status such as 404 comes back
 * as a normal response, so callers must check it. Application version, client name and user agent
 * product are process-wide state behind identity(), while server type, prefix and device id belong
 * to the instance.
 */
#include "server_api/services/emby_api.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/random_id.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_request_parts.h"
#include "server_api/services/items_reply_reader.h"
#include "server_api/services/json_fields.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace tavimo {

using namespace std::chrono_literals;
using L1 = QLatin1StringView;
using namespace emby_parts;

namespace {

// Hops count from 0, so at most five redirects are followed with six requests; a sixth redirect
// answer goes back to the caller.
constexpr int maxRedirectHops = 5;
constexpr QStringView logCategory = u"emby_api";
constexpr int deviceIdLength = 16;

// Shared by all instances. The constructor copies the default client name, so a later change
// reaches only new instances, while the version is read again each time headers are built.
struct Identity
{
    QString appVersion = QStringLiteral("1.0.0");
    QString defaultClientName = QStringLiteral("Tavimo");
    QString userAgentProduct = QStringLiteral("Tavimo");
};
Identity &identity()
{
    // Created on first use, so the accessors also work during the start-up of other static
    // objects.
    static Identity id;
    return id;
}

// Scheme, host and port must all match. An unset port counts as the scheme's default, and a step
// from http to https on the same host is already another origin.
bool sameRedirectOrigin(const QUrl &a, const QUrl &b)
{
    const QString sa = a.scheme().toLower();
    const QString sb = b.scheme().toLower();
    return sa == sb && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(sa)) == b.port(defaultPort(sb));
}

// 300 and 304 are left out, so they reach the caller as ordinary answers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// ---------------------------------------------------------------- construction and identity

EmbyApi::EmbyApi(QString baseUrl, QString preferredScheme, Options options)
    : m_baseUrl(trimText(baseUrl))
    , m_preferredScheme(trimText(preferredScheme).toLower())
    , m_port(trimText(options.port))
    , m_apiPrefix(normalizeApiPrefix(options.apiPrefix))
    , m_serverType(options.serverType)
    , m_deviceId(isBlank(options.deviceId) ? randomDeviceId() : trimText(options.deviceId))
    , m_clientName(defaultClientName())
    , m_cancel(options.cancel)
    , m_client(TavimoHttpClientFactory::createClient())
{
}

EmbyApi::~EmbyApi() = default;

QString EmbyApi::appVersion() { return identity().appVersion; }
QString EmbyApi::defaultClientName() { return identity().defaultClientName; }
QString EmbyApi::userAgentProduct() { return identity().userAgentProduct; }

void EmbyApi::setAppVersion(QStringView version)
{
    const QString v = version.trimmed().toString();
    if (v.isEmpty())
        return;
    // The new value must be stored before the sync, which reads it back from identity().
    identity().appVersion = v;
    syncUserAgent();
}

// The client name is not part of the user agent, so no sync follows here.
void EmbyApi::setDefaultClientName(QStringView name)
{
    const QString v = name.trimmed().toString();
    if (!v.isEmpty())
        identity().defaultClientName = v;
}

void EmbyApi::setUserAgentProduct(QStringView product)
{
    const QString v = product.trimmed().toString();
    if (v.isEmpty())
        return;
    identity().userAgentProduct = v;
    syncUserAgent();
}

void EmbyApi::syncUserAgent()
{
    // Joins product and version: setting only the version to 2.1 gives "Tavimo/2.1".
    TavimoHttpClientFactory::setUserAgent(QString(identity().userAgentProduct + u'/' + identity().appVersion));
}

QString EmbyApi::randomDeviceId()
{
    return randomId(deviceIdLength);
}

QString EmbyApi::deviceName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Linux");
#endif
}

// ---------------------------------------------------------------- URLs and headers

QString EmbyApi::normalizeApiPrefix(QStringView prefix)
{
    const QString out = trimText(prefix);
    qsizetype begin = 0;
    while (begin < out.size() && out[begin] == u'/')
        ++begin;
    qsizetype end = out.size();
    // Stopping at begin keeps the length from going negative: for "//" both indexes end at 2 and
    // the prefix is empty.
    while (end > begin && out[end - 1] == u'/')
        --end;
    return out.mid(begin, end - begin);
}

// Joins the three parts with exactly one slash between base, prefix and path: "host/", "/emby/"
// and "Items" give "host/emby/Items". An empty prefix drops its slash too and gives "host/Items".
QString EmbyApi::apiUrlWithPrefix(QStringView base, QStringView prefix, QStringView path)
{
    QString out = trimText(base);
    while (out.endsWith(u'/'))
        out.chop(1);
    const QString p = normalizeApiPrefix(prefix);
    if (!p.isEmpty())
        out += u'/' + p;
    const QString tail = trimText(path);
    if (!tail.startsWith(u'/'))
        out += u'/';
    out += tail;
    return out;
}

QString EmbyApi::apiUrl(QStringView base, QStringView path) const
{
    return apiUrlWithPrefix(base, m_apiPrefix, path);
}

// The path may bring its own query, because the parts are joined as text before QUrl parses them.
// Ids and free text in it must therefore be percent-encoded by the caller.
QUrl EmbyApi::apiUri(QStringView base, QStringView path, QStringView token) const
{
    return withApiKey(QUrl(apiUrl(base, path)), token);
}

// Other server types get the token only through the X-Emby-Token header, which jsonHeaders sets
// for every type.
bool EmbyApi::shouldAppendApiKey(QStringView token) const
{
    return m_serverType == MediaServerType::Brolt && !isBlank(token);
}

QUrl EmbyApi::withApiKey(QUrl url, QStringView token) const
{
    if (!shouldAppendApiKey(token))
        return url;
    // The encoded form keeps an escaped "&" inside a value as %26, so the pattern below cannot
    // take it for the start of a parameter.
    const QString query = url.query(QUrl::FullyEncoded);
    // Matches the whole parameter name in any case: "a=1&API_KEY=2" counts as present,
    // "my_api_key=2" does not.
    static const QRegularExpression existing(QStringLiteral("(^|&)api_key(=|&|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (existing.match(query).hasMatch())
        return url;
    const QString param = u"api_key=" + QString::fromLatin1(QUrl::toPercentEncoding(trimText(token)));
    // Both parts are percent-encoded by now. Tolerant mode keeps those escapes, where decoded mode
    // would turn each "%" into "%25".
    url.setQuery(query.isEmpty() ? param : QString(query + u'&' + param), QUrl::TolerantMode);
    return url;
}

// Builds the scheme followed by quoted pairs, such as: Emby Client="Tavimo", Device="Linux",
// DeviceId="abc", Version="1.0.0". The user id comes first when it is given and is left out when
// blank. A blank client or version falls back to the process-wide identity, but the device id is
// used exactly as passed.
QString EmbyApi::authorizationValue(QStringView deviceId, MediaServerType type, QStringView client,
                                    QStringView userId, QStringView version)
{
    QStringList pairs;
    auto add = [&](QStringView key, QStringView value) { pairs.append(key + u"=\"" + value + u'"'); };
    if (!isBlank(userId))
        add(u"UserId", trimText(userId));
    add(u"Client", isBlank(client) ? defaultClientName() : trimText(client));
    add(u"Device", deviceName());
    add(u"DeviceId", deviceId);
    add(u"Version", isBlank(version) ? appVersion() : trimText(version));
    const QString scheme = type == MediaServerType::Jellyfin ? QStringLiteral("MediaBrowser") : QStringLiteral("Emby");
    return scheme + u' ' + pairs.join(u", ");
}

HttpHeaders EmbyApi::buildAuthorizationHeaders(QStringView deviceId, MediaServerType type, QStringView client,
                                               QStringView userId, QStringView version)
{
    const QByteArray value = authorizationValue(deviceId, type, client, userId, version).toUtf8();
    if (type == MediaServerType::Jellyfin)
        return {{"X-Emby-Authorization", value}};
    return {{"Authorization", value}, {"X-Emby-Authorization", value}};
}

HttpHeaders EmbyApi::jsonHeaders(QStringView token, QStringView deviceId, bool includeContentType,
                                 QStringView userId) const
{
    HttpHeaders h;
    h.emplaceBack("X-Emby-Token", token.toUtf8());
    h.emplaceBack("Accept", "application/json");
    const QString agent = TavimoHttpClientFactory::userAgent();
    if (!agent.isEmpty())
        h.emplaceBack("User-Agent", agent.toUtf8());
    // A caller's device id wins over the instance's own, which the constructor guarantees to be
    // set.
    const QString device = isBlank(deviceId) ? m_deviceId : trimText(deviceId);
    h.append(buildAuthorizationHeaders(device, m_serverType, m_clientName, userId, appVersion()));
    if (includeContentType)
        h.emplaceBack("Content-Type", "application/json");
    return h;
}

// Unlike jsonHeaders, this sends no token and no user id, and the server type comes from the
// argument instead of m_serverType.
HttpHeaders EmbyApi::authHeader(QStringView deviceId, MediaServerType type) const
{
    HttpHeaders h;
    h.emplaceBack("Content-Type", "application/json");
    h.emplaceBack("Accept", "application/json");
    const QString agent = TavimoHttpClientFactory::userAgent();
    if (!agent.isEmpty())
        h.emplaceBack("User-Agent", agent.toUtf8());
    const QString device = isBlank(deviceId) ? m_deviceId : deviceId.toString();
    h.append(buildAuthorizationHeaders(device, type, m_clientName, {}, appVersion()));
    return h;
}

// ---------------------------------------------------------------- decoding

namespace {
struct ContentType
{
    QByteArray mime;
    std::optional<QByteArray> charset;
};

// Splits the header into a lower-case MIME type and an optional charset: Text/HTML; Charset="GBK"
// gives "text/html" and "GBK". An empty header gives an empty type and no charset, which
// toUtf8Bytes then reads as Latin-1.
ContentType parseContentType(const QByteArray &header)
{
    ContentType ct;
    const QList<QByteArray> parts = header.split(';');
    ct.mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        // The size test keeps a single quote character from being taken for an opening and a
        // closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        ct.charset = value;
    }
    return ct;
}

bool isUtf8Name(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n == "utf-8" || n == "utf8";
}

// Bytes in the given charset as UTF-8, or the bytes themselves when they are UTF-8 already.
QByteArray toUtf8Bytes(const HttpResponse &response, bool *alreadyUtf8)
{
    const ContentType ct = parseContentType(response.header("Content-Type"));
    QByteArray charset;
    if (ct.charset)
        charset = *ct.charset;
    else if (ct.mime == "application/json")
        charset = "utf-8";
    else
        charset = "iso-8859-1";
    // UTF-8 bytes pass through unchecked, so whoever receives the flag must validate them:
    // decodeBody does it with a decoder, decodeJson leaves it to the parser.
    if (isUtf8Name(charset)) {
        *alreadyUtf8 = true;
        return response.body;
    }
    *alreadyUtf8 = false;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        throw FormatError(u"Unsupported charset: " + QString::fromLatin1(charset));
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw FormatError(u"Malformed " + QString::fromLatin1(charset) + u" data in the response body");
    return text.toUtf8();
}
} // namespace

QString EmbyApi::decodeBody(const HttpResponse &response)
{
    bool utf8 = false;
    const QByteArray bytes = toUtf8Bytes(response, &utf8);
    // These bytes were just produced by toUtf8, so they need no second check.
    if (!utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Malformed utf-8 data in the response body"));
    return text;
}

QJsonDocument EmbyApi::decodeJson(const HttpResponse &response)
{
    bool utf8 = false;
    const QByteArray bytes = toUtf8Bytes(response, &utf8);
    // Qt's parser reads UTF-8 directly and rejects malformed sequences itself.
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Bad UTF-8 is reported with the same text as in decodeBody. Other syntax errors, such as an
    // HTML page answered in place of JSON, are tagged as coming from something that is not a media
    // server.
    if (error.error != QJsonParseError::NoError) {
        if (error.error == QJsonParseError::IllegalUTF8String)
            throw FormatError(QStringLiteral("Malformed utf-8 data in the response body"));
        throw WithSystemCause<FormatError>(SystemCause::notMediaServer, notJsonText.toString() + error.errorString() + u" at offset "
                                                                              + QString::number(error.offset));
    }
    return doc;
}

// ---------------------------------------------------------------- transport

QCoro::Task<HttpResponse> EmbyApi::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                        std::chrono::milliseconds timeout)
{
    // Only a request with a body gets the charset label, and only if the value is exactly
    // "application/json". The headers are this coroutine's own copy, so the caller's list stays
    // unchanged.
    if (!body.isEmpty()) {
        for (auto &[name, value] : headers)
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value == "application/json")
                value = "application/json; charset=utf-8";
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (int hop = 0;; ++hop) {
        // Built anew for every hop, because the previous request was moved into the client.
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = headers;
        request.body = body;
        // The client must hand back the 3xx answer itself, or the origin check below would never
        // run.
        request.followRedirects = false;
        request.cancel = m_cancel;
        // The timeout covers the whole chain, not each hop: with 10 s allowed and 4 s spent, the
        // next request gets 6 s. A used-up budget becomes 1 ms instead of zero or less.
        if (timeout.count() > 0)
            request.timeout = std::max(1ms, timeout - std::chrono::milliseconds(elapsed.elapsed()));
        HttpResponse response;
        try {
            response = co_await m_client->send(std::move(request), maxResponseBytes);
        } catch (const NetworkError &e) {
            // The address can hold api_key, so the log gets its summary instead of the full text.
            AppDiagnosticsLogger::instance().warn(logCategory, u"Request failed",
                                                  {{QStringLiteral("url"), AppDiagnosticsLogger::summarizeUrl(url.toString(QUrl::FullyEncoded))},
                                                   {QStringLiteral("error"), e.message()}});
            throw;
        }
        if (!isRedirect(response.status) || hop >= maxRedirectHops)
            co_return response;
        const QByteArray location = response.header("Location");
        if (location.isEmpty())
            co_return response;
        // A relative target is resolved against the current address, not the first one.
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // Each hop is compared with the one before it, so the whole chain stays within the origin
        // of the first request.
        if (!sameRedirectOrigin(url, next)) {
            AppDiagnosticsLogger::instance().warn(
                logCategory, u"Redirect to another origin not followed",
                {{QStringLiteral("from"), AppDiagnosticsLogger::summarizeUrl(url.toString(QUrl::FullyEncoded))},
                 {QStringLiteral("to"), AppDiagnosticsLogger::summarizeUrl(next.toString(QUrl::FullyEncoded))}});
            co_return response;
        }
        // A POST answered with 301, 302 or 303 continues as a GET without body or Content-Type.
        // With 307 or 308 the method and body are sent again unchanged.
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && method != "GET" && method != "HEAD")) {
            method = "GET";
            body.clear();
            headers.removeIf([](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        url = next;
    }
}

QCoro::Task<HttpResponse> EmbyApi::get(QUrl url, HttpHeaders headers)
{
    const QByteArray method("GET");
    auto task = send(method, std::move(url), std::move(headers));
    co_return co_await std::move(task);
}

// Tries the fast reader on the raw bytes first. If it yields no page, the same response is parsed
// in full, and that path decides between a page and an exception, so the fast reader never has to
// report an error.
PagedResult<MediaItem> EmbyApi::itemsPageFromReply(const HttpResponse &response)
{
    bool utf8 = false;
    const QByteArray bytes = toUtf8Bytes(response, &utf8);
    if (auto page = readItemsReplyFast(bytes))
        return std::move(*page);
    return readItems(expectObject(decodeJson(response)));
}
} // namespace tavimo
