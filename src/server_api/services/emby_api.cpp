#include "server_api/services/emby_api.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/random_id.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/items_reply_reader.h"
#include "server_api/services/json_fields.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace tavimo {

using namespace std::chrono_literals;
using L1 = QLatin1StringView;

namespace {

constexpr auto loginTimeout = 6s;
constexpr auto userLookupTimeout = 6s;
constexpr int maxRedirects = 5;
constexpr QStringView logCategory = u"emby_api";
constexpr int deviceIdLength = 16;

constexpr QLatin1StringView defaultItemFields(
    "Overview,ParentId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,PrimaryImageTag,"
    "ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,PrimaryImageAspectRatio,"
    "RunTimeTicks,Size,Container,Genres,Tags,CommunityRating,PremiereDate,ProductionYear,Status,UserData");
constexpr QLatin1StringView detailFields(
    "Overview,ParentId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,PrimaryImageTag,"
    "ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,UserData,ProviderIds,"
    "CommunityRating,PremiereDate,ProductionYear,Genres,People,RunTimeTicks,Size,Container");
constexpr QLatin1StringView similarFields(
    "Overview,ImageTags,PrimaryImageTag,ThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,ProviderIds,"
    "CommunityRating,Genres,ProductionYear");
constexpr QLatin1StringView nextUpTail(
    "&EnableUserData=true&EnableImages=true&ImageTypeLimit=1&EnableImageTypes=Primary,Thumb,Backdrop"
    "&Fields=Overview,ParentId,ProviderIds");
constexpr QLatin1StringView continueWatchingQuery(
    "/Items?Filters=IsResumable&IncludeItemTypes=Episode,Movie&Recursive=true&SortBy=DatePlayed"
    "&SortOrder=Descending&Limit=");
constexpr int continueWatchingLimit = 60;
constexpr QLatin1StringView continueWatchingFields(
    "&Fields=Overview,ParentId,SeriesId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,"
    "PrimaryImageTag,ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,UserData");
constexpr qint64 maxStreamingBitrate = 120000000;

struct Identity
{
    QString appVersion = QStringLiteral("1.0.0");
    QString defaultClientName = QStringLiteral("Tavimo");
    QString userAgentProduct = QStringLiteral("Tavimo");
};
Identity &identity()
{
    static Identity id;
    return id;
}

// A server-given value placed into a path stays one segment.
QString segment(QStringView value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

// A URL component as browsers' encodeURIComponent writes it.
QString component(QStringView value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), "!*'()"));
}

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

bool isBlank(QStringView text) { return trimText(text).isEmpty(); }

int defaultPort(QStringView scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    return -1;
}

QString hostForUrl(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    return host.contains(u':') ? QString(u'[' + host + u']') : host;
}

// scheme://host, with the port only when it is not the scheme's default.
QString origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString out = scheme + u"://" + hostForUrl(url);
    if (url.port() != -1 && url.port() != defaultPort(scheme))
        out += u':' + QString::number(url.port());
    return out;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString sa = a.scheme().toLower();
    const QString sb = b.scheme().toLower();
    return sa == sb && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(sa)) == b.port(defaultPort(sb));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QJsonObject expectObject(const QJsonDocument &doc)
{
    if (!doc.isObject())
        throw FormatError(QStringLiteral("Expected a JSON object"));
    return doc.object();
}

QString statusFailure(QStringView prefix, int status, QStringView close)
{
    return prefix + QString::number(status) + close;
}

PagedResult<MediaItem> readItems(const QJsonObject &json)
{
    constexpr QLatin1StringView listKey("Items");
    PagedResult<MediaItem> page;
    const QList<QJsonObject> items = json::objectList(json, listKey, L1("items answer"));
    page.items.reserve(items.size());
    for (const QJsonObject &o : items)
        page.items.append(MediaItem::fromJson(o));
    page.totalRecordCount = json::optWhole(json, L1("TotalRecordCount"), L1("items answer")).value_or(page.items.size());
    return page;
}

// Name lists for filter choices: the item name-list rule, then sorted case-insensitively.
QStringList normalizeStringList(const QJsonValue &value)
{
    QStringList names = json::nameList(value);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

std::optional<qint64> intFromListOrName(QJsonValue v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (json::isWhole(v))
        return v.toInteger();
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || std::abs(d) > 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        v = json::firstNonNull(o, {L1("Name"), L1("name")});
        if (v.isUndefined())
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = json::textForm(v).trimmed().toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

QString decimalText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15)
        return QString::number(v, 'f', 1);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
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
    identity().appVersion = v;
    syncUserAgent();
}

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
    while (end > begin && out[end - 1] == u'/')
        --end;
    return out.mid(begin, end - begin);
}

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

QUrl EmbyApi::apiUri(QStringView base, QStringView path, QStringView token) const
{
    return withApiKey(QUrl(apiUrl(base, path)), token);
}

bool EmbyApi::shouldAppendApiKey(QStringView token) const
{
    return m_serverType == MediaServerType::Brolt && !isBlank(token);
}

QUrl EmbyApi::withApiKey(QUrl url, QStringView token) const
{
    if (!shouldAppendApiKey(token))
        return url;
    const QString query = url.query(QUrl::FullyEncoded);
    static const QRegularExpression existing(QStringLiteral("(^|&)api_key(=|&|$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (existing.match(query).hasMatch())
        return url;
    const QString param = u"api_key=" + QString::fromLatin1(QUrl::toPercentEncoding(trimText(token)));
    url.setQuery(query.isEmpty() ? param : QString(query + u'&' + param), QUrl::TolerantMode);
    return url;
}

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
    const QString device = isBlank(deviceId) ? m_deviceId : trimText(deviceId);
    h.append(buildAuthorizationHeaders(device, m_serverType, m_clientName, userId, appVersion()));
    if (includeContentType)
        h.emplaceBack("Content-Type", "application/json");
    return h;
}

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
    if (error.error != QJsonParseError::NoError) {
        if (error.error == QJsonParseError::IllegalUTF8String)
            throw FormatError(QStringLiteral("Malformed utf-8 data in the response body"));
        throw FormatError(u"Invalid JSON: " + error.errorString() + u" at offset " + QString::number(error.offset));
    }
    return doc;
}

// ---------------------------------------------------------------- transport

QCoro::Task<HttpResponse> EmbyApi::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                                        std::chrono::milliseconds timeout)
{
    if (!body.isEmpty()) {
        for (auto &[name, value] : headers)
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value == "application/json")
                value = "application/json; charset=utf-8";
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (int hop = 0;; ++hop) {
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = headers;
        request.body = body;
        request.followRedirects = false;
        request.cancel = m_cancel;
        if (timeout.count() > 0)
            request.timeout = std::max(1ms, timeout - std::chrono::milliseconds(elapsed.elapsed()));
        HttpResponse response;
        try {
            response = co_await m_client->send(std::move(request), maxResponseBytes);
        } catch (const NetworkError &e) {
            AppDiagnosticsLogger::instance().warn(logCategory, u"Request failed",
                                                  {{QStringLiteral("url"), AppDiagnosticsLogger::summarizeUrl(url.toString(QUrl::FullyEncoded))},
                                                   {QStringLiteral("error"), e.message()}});
            throw;
        }
        if (!isRedirect(response.status) || hop >= maxRedirects)
            co_return response;
        const QByteArray location = response.header("Location");
        if (location.isEmpty())
            co_return response;
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!sameOrigin(url, next)) {
            AppDiagnosticsLogger::instance().warn(
                logCategory, u"Redirect to another origin not followed",
                {{QStringLiteral("from"), AppDiagnosticsLogger::summarizeUrl(url.toString(QUrl::FullyEncoded))},
                 {QStringLiteral("to"), AppDiagnosticsLogger::summarizeUrl(next.toString(QUrl::FullyEncoded))}});
            co_return response;
        }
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

// ---------------------------------------------------------------- login

QUrl EmbyApi::normalizeAuthBase(const QUrl &base)
{
    QStringList segments = base.path().split(u'/', Qt::SkipEmptyParts);
    while (!segments.isEmpty()) {
        const qsizetype n = segments.size();
        if (n >= 2 && segments[n - 2].compare(u"web", Qt::CaseInsensitive) == 0
            && segments[n - 1].compare(u"index.html", Qt::CaseInsensitive) == 0) {
            segments.resize(n - 2);
        } else if (segments[n - 1].compare(u"web", Qt::CaseInsensitive) == 0) {
            segments.removeLast();
        } else {
            break;
        }
    }
    while (!segments.isEmpty() && segments.last().compare(u"emby", Qt::CaseInsensitive) == 0)
        segments.removeLast();
    QUrl out = base;
    out.setPath(segments.isEmpty() ? QString() : QString(u'/' + segments.join(u'/')));
    return out;
}

QStringList EmbyApi::expandAuthBaseVariants(const QString &base)
{
    const QUrl normalized = normalizeAuthBase(QUrl(base));
    QStringList out{normalized.toString(QUrl::FullyEncoded)};
    QUrl withEmby = normalized;
    withEmby.setPath(normalized.path() + u"/emby");
    const QString second = withEmby.toString(QUrl::FullyEncoded);
    if (second != out.first())
        out.append(second);
    return out;
}

QStringList EmbyApi::candidates() const
{
    const QUrl parsed(m_baseUrl);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty()) {
        const QString scheme = parsed.scheme().toLower();
        QString portPart;
        if (parsed.port() != -1 && parsed.port() != defaultPort(scheme))
            portPart = u':' + QString::number(parsed.port());
        else if (!m_port.isEmpty())
            portPart = u':' + m_port;
        QString path = parsed.path(QUrl::FullyEncoded);
        if (path == u"/")
            path.clear();
        return expandAuthBaseVariants(QString(scheme + u"://" + hostForUrl(parsed) + portPart + path));
    }

    QString host = m_baseUrl;
    QString path;
    if (const qsizetype slash = host.indexOf(u'/'); slash >= 0) {
        path = u'/' + host.mid(slash + 1);
        host = host.left(slash);
    }
    const QString other = m_preferredScheme == u"http" ? QStringLiteral("https") : QStringLiteral("http");
    const QString portPart = m_port.isEmpty() ? QString() : QString(u':' + m_port);
    const QStringList first = expandAuthBaseVariants(QString(m_preferredScheme + u"://" + host + portPart + path));
    // Credentials never fall back from https to http; from http, https is tried as well.
    const QStringList second = m_preferredScheme != u"https"
        ? expandAuthBaseVariants(QString(other + u"://" + host + portPart + path))
        : QStringList();
    QStringList out;
    for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
        for (const QStringList *list : {&first, &second})
            if (i < list->size() && !out.contains(list->at(i)))
                out.append(list->at(i));
    }
    return out;
}

namespace {
QStringList loginPrefixes(MediaServerType type)
{
    switch (type) {
    case MediaServerType::Jellyfin: return {QString(), QStringLiteral("jellyfin"), QStringLiteral("emby")};
    case MediaServerType::Brolt: return {QString(), QStringLiteral("emby")};
    default: return {QStringLiteral("emby")};
    }
}

QString loginUserId(const QJsonObject &json)
{
    QString userId;
    const QJsonValue user = json.value(L1("User"));
    if (user.isObject()) {
        const QJsonValue v = json::firstNonNull(user.toObject(), {L1("Id"), L1("id"), L1("UserId"), L1("userId")});
        if (!v.isUndefined())
            userId = json::textForm(v).trimmed();
    } else if (!user.isNull() && !user.isUndefined()) {
        userId = json::textForm(user).trimmed();
    }
    if (userId.isEmpty()) {
        const QJsonValue v = json::firstNonNull(json, {L1("UserId"), L1("userId")});
        userId = v.isUndefined() ? QString() : json::textForm(v).trimmed();
    }
    return userId;
}
} // namespace

QCoro::Task<AuthResult> EmbyApi::authenticate(QString username, QString password, QString deviceId,
                                              MediaServerType serverType)
{
    const HttpHeaders headers = authHeader(deviceId, serverType);
    const QByteArray body = json::orderedObject({{QStringLiteral("Username"), json::encode(username)},
                                                 {QStringLiteral("Pw"), json::encode(password)},
                                                 {QStringLiteral("Password"), json::encode(password)}});
    QStringList reasons;
    const QStringList bases = candidates();
    const QStringList prefixes = loginPrefixes(serverType);
    const QByteArray post("POST");
    for (const QString &candidate : bases) {
        for (const QString &prefix : prefixes) {
            const QString urlText = apiUrlWithPrefix(candidate, prefix, u"Users/AuthenticateByName");
            const QUrl url(urlText);
            QString reason;
            try {
                const HttpResponse response = co_await send(post, url, headers, body, loginTimeout);
                if (response.status != 200) {
                    reasons.append(urlText + u": HTTP " + QString::number(response.status));
                    continue;
                }
                const QJsonObject json = expectObject(decodeJson(response));
                const QJsonValue tokenValue =
                    json::firstNonNull(json, {L1("AccessToken"), L1("accessToken"), L1("Token"), L1("token")});
                const QString token = tokenValue.isUndefined() ? QString() : trimText(json::textForm(tokenValue));
                if (token.isEmpty()) {
                    reasons.append(origin(url) + u": 未返回 token");
                    continue;
                }
                QString userId = loginUserId(json);
                if (userId.isEmpty()) {
                    const std::optional<QString> override = prefix;
                    const std::optional<QString> me = co_await fetchCurrentUserId(candidate, token, override);
                    userId = me.value_or(QString());
                }
                co_return AuthResult{token, candidate, userId, normalizeApiPrefix(prefix)};
            } catch (const NetworkError &e) {
                reason = e.kind() == NetworkError::Kind::Connect
                    ? QString(origin(url) + u": DNS/网络不可达 (" + e.message() + u')')
                    : QString(origin(url) + u": " + e.message());
            } catch (const std::exception &) {
                reason = origin(url) + u": " + describeException(std::current_exception());
            }
            reasons.append(reason);
        }
    }
    throw ApiError(u"登录失败：" + reasons.join(u" | "));
}

QCoro::Task<std::optional<QString>> EmbyApi::fetchCurrentUserId(QString baseUrl, QString token,
                                                                std::optional<QString> apiPrefixOverride)
{
    token = trimText(token);
    if (token.isEmpty() || isBlank(baseUrl))
        co_return std::nullopt;
    const QString prefix = apiPrefixOverride.value_or(m_apiPrefix);
    const HttpHeaders headers = jsonHeaders(token);
    const QByteArray method("GET");
    const QByteArray noBody;
    for (const QString path : {QStringLiteral("Users/Me"), QStringLiteral("Users/Me?format=json")}) {
        const QUrl url = withApiKey(QUrl(apiUrlWithPrefix(baseUrl, prefix, path)), token);
        try {
            const HttpResponse response = co_await send(method, url, headers, noBody, userLookupTimeout);
            if (response.status != 200)
                continue;
            const QJsonDocument doc = decodeJson(response);
            if (!doc.isObject())
                continue;
            const QJsonValue v = json::firstNonNull(doc.object(), {L1("Id"), L1("id"), L1("UserId"), L1("userId")});
            const QString id = v.isUndefined() ? QString() : json::textForm(v).trimmed();
            if (!id.isEmpty())
                co_return id;
        } catch (const std::exception &) {
            // The next path may answer.
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> EmbyApi::fetchServerName(QString baseUrl, QString token)
{
    HttpHeaders headers;
    headers.emplaceBack("Accept", "application/json");
    const QString agent = TavimoHttpClientFactory::userAgent();
    if (!agent.isEmpty())
        headers.emplaceBack("User-Agent", agent.toUtf8());
    headers.append(buildAuthorizationHeaders(m_deviceId, m_serverType, m_clientName, {}, appVersion()));
    if (!isBlank(token))
        headers.emplaceBack("X-Emby-Token", trimText(token).toUtf8());
    for (const QString path : {QStringLiteral("System/Info/Public"), QStringLiteral("System/Info")}) {
        const QUrl url = apiUri(baseUrl, path, token);
        try {
            const HttpResponse response = co_await get(url, headers);
            if (response.status != 200)
                continue;
            const QJsonDocument doc = decodeJson(response);
            if (!doc.isObject())
                continue;
            const QJsonValue v =
                json::firstNonNull(doc.object(), {L1("ServerName"), L1("Name"), L1("ApplicationName")});
            const QString name = v.isUndefined() ? QString() : json::textForm(v).trimmed();
            if (!name.isEmpty())
                co_return name;
        } catch (const std::exception &) {
            // The next path may answer.
        }
    }
    co_return std::nullopt;
}

// ---------------------------------------------------------------- libraries and items

QCoro::Task<QList<DomainInfo>> EmbyApi::fetchDomains(QString baseUrl, QString token)
{
    QList<DomainInfo> out;
    try {
        const QUrl url = apiUri(baseUrl, u"System/Ext/ServerDomains", token);
        const HttpHeaders headers = jsonHeaders(token);
        const HttpResponse response = co_await get(url, headers);
        if (response.status != 200)
            co_return out;
        const QJsonObject json = expectObject(decodeJson(response));
        for (const QJsonObject &o : json::objectList(json, L1("data"), L1("domains answer")))
            out.append(DomainInfo::fromJson(o));
    } catch (const std::exception &) {
        // Routes are optional: a server without them has none.
        out.clear();
    }
    co_return out;
}

QCoro::Task<QList<LibraryInfo>> EmbyApi::fetchLibraries(QString baseUrl, QString token, QString userId)
{
    const QUrl url = apiUri(baseUrl, QString(u"Users/" + segment(userId) + u"/Views"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"拉取媒体库失败（", response.status, u"）"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    QList<LibraryInfo> out;
    for (const QJsonObject &o : json::objectList(json, L1("Items"), L1("libraries answer")))
        out.append(LibraryInfo::fromJson(o));
    co_return out;
}

QString EmbyApi::itemsQueryString(const EmbyItemsQuery &q)
{
    QStringList params;
    if (!q.parentId.isEmpty())
        params.append(u"ParentId=" + component(q.parentId));
    params.append(u"Fields=" + (isBlank(q.fields) ? QString(defaultItemFields) : trimText(q.fields)));
    params.append(u"StartIndex=" + QString::number(q.startIndex));
    params.append(u"Limit=" + QString::number(q.limit));
    params.append(u"Recursive=" + boolText(q.recursive));
    if (q.excludeFolders)
        params.append(QStringLiteral("Filters=IsNotFolder"));
    params.append(u"IncludeItemTypes=" + q.includeItemTypes);

    QStringList genres;
    for (const QString &g : q.genres)
        if (const QString t = trimText(g); !t.isEmpty())
            genres.append(t);
    if (!genres.isEmpty())
        params.append(u"Genres=" + component(genres.join(u'|')));

    QList<int> years;
    for (int y : q.years)
        if (y > 0 && !years.contains(y))
            years.append(y);
    std::sort(years.begin(), years.end());
    if (!years.isEmpty()) {
        QStringList texts;
        for (int y : years)
            texts.append(QString::number(y));
        params.append(u"Years=" + texts.join(u','));
    }

    QStringList people;
    for (const QString &p : q.personIds)
        if (const QString t = trimText(p); !t.isEmpty() && !people.contains(t))
            people.append(t);
    if (!people.isEmpty())
        params.append(u"PersonIds=" + component(people.join(u',')));

    if (!q.sortBy.isEmpty()) {
        params.append(u"SortBy=" + q.sortBy);
        params.append(u"SortOrder=" + q.sortOrder);
    }
    if (!q.searchTerm.isEmpty())
        params.append(u"SearchTerm=" + component(q.searchTerm));
    if (q.minCommunityRating)
        params.append(u"MinCommunityRating=" + decimalText(*q.minCommunityRating));
    if (q.isPlayed)
        params.append(u"IsPlayed=" + boolText(*q.isPlayed));
    if (q.isFavorite)
        params.append(u"IsFavorite=" + boolText(*q.isFavorite));

    QStringList statuses;
    for (const QString &s : q.seriesStatus)
        if (const QString t = trimText(s); !t.isEmpty() && !statuses.contains(t))
            statuses.append(t);
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    if (!statuses.isEmpty())
        params.append(u"SeriesStatus=" + component(statuses.join(u',')));
    return params.join(u'&');
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::readItemsAnswer(QUrl url, HttpHeaders headers, QString failure,
                                                             QString close)
{
    const HttpResponse response = co_await get(std::move(url), std::move(headers));
    if (response.status != 200)
        throw ApiError(statusFailure(failure, response.status, close), response.status);
    co_return itemsPageFromReply(response);
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchItems(QString baseUrl, QString token, QString userId,
                                                        EmbyItemsQuery query)
{
    const QString path = u"Users/" + segment(userId) + u"/Items?" + itemsQueryString(query);
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QString failure = QStringLiteral("拉取媒体列表失败（");
    const QString close = QStringLiteral("）");
    auto task = readItemsAnswer(url, headers, failure, close);
    co_return co_await std::move(task);
}

QCoro::Task<MediaItem> EmbyApi::fetchItemDetail(QString baseUrl, QString token, QString userId, QString itemId)
{
    const QString path = u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"?Fields=" + detailFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取详情失败(", response.status, u")"), response.status);
    co_return MediaItem::fromJson(expectObject(decodeJson(response)));
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchSimilar(QString baseUrl, QString token, QString userId,
                                                          QString itemId, int limit)
{
    const QString path = u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"/Similar?Limit="
        + QString::number(limit) + u"&Fields=" + similarFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status == 404)
        co_return PagedResult<MediaItem>{};
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取相似条目失败(", response.status, u")"), response.status);
    co_return readItems(expectObject(decodeJson(response)));
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchNextUp(QString baseUrl, QString token, QString userId, int limit,
                                                         std::optional<QString> seriesId)
{
    QString path = u"Shows/NextUp?UserId=" + component(userId) + u"&Limit=" + QString::number(limit);
    if (seriesId && !isBlank(*seriesId))
        path += u"&SeriesId=" + component(*seriesId);
    path += nextUpTail;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QString failure = QStringLiteral("FetchNextUp failed (");
    const QString close = QStringLiteral(")");
    auto task = readItemsAnswer(url, headers, failure, close);
    co_return co_await std::move(task);
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchContinueWatching(QString baseUrl, QString token, QString userId)
{
    const QString path = u"Users/" + segment(userId) + continueWatchingQuery + QString::number(continueWatchingLimit)
        + continueWatchingFields;
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取继续观看失败（", response.status, u"）"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    PagedResult<MediaItem> page = readItems(json);
    QList<MediaItem> started;
    for (const MediaItem &item : std::as_const(page.items))
        if (item.playbackPositionTicks > 0)
            started.append(item);
    // A server that reports no positions still lists what the user is watching.
    if (!started.isEmpty())
        page.items = started;
    page.totalRecordCount =
        json::optWhole(json, L1("TotalRecordCount"), L1("items answer")).value_or(page.items.size());
    co_return page;
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchSeasons(QString baseUrl, QString token, QString userId,
                                                          QString seriesId)
{
    if (m_serverType != MediaServerType::Brolt) {
        EmbyItemsQuery query;
        query.includeItemTypes = QStringLiteral("Season");
        query.limit = 100;
        query.parentId = seriesId;
        query.excludeFolders = false;
        query.sortBy = QStringLiteral("SortName");
        query.sortOrder = QStringLiteral("Ascending");
        co_return co_await fetchItems(baseUrl, token, userId, query);
    }
    const QUrl url = apiUri(baseUrl, QString(u"Shows/" + segment(seriesId) + u"/Seasons"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    if (response.status != 200)
        throw ApiError(statusFailure(u"Failed to fetch seasons (", response.status, u")"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    QJsonValue list = json.value(L1("Items"));
    if (list.isUndefined())
        list = json.value(L1("items"));
    PagedResult<MediaItem> page;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject())
            page.items.append(MediaItem::fromJson(v.toObject()));
    page.totalRecordCount = json::optWhole(json, L1("TotalRecordCount"), L1("seasons answer")).value_or(page.items.size());
    co_return page;
}

QCoro::Task<PagedResult<MediaItem>> EmbyApi::fetchEpisodes(QString baseUrl, QString token, QString userId,
                                                           QString seasonId)
{
    EmbyItemsQuery query;
    query.includeItemTypes = QStringLiteral("Episode");
    query.limit = 200;
    query.parentId = seasonId;
    query.sortBy = QStringLiteral("IndexNumber");
    query.sortOrder = QStringLiteral("Ascending");
    co_return co_await fetchItems(baseUrl, token, userId, query);
}

QCoro::Task<ItemCounts> EmbyApi::fetchItemCounts(QString baseUrl, QString token, QString userId)
{
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    const QStringList paths{u"Items/Counts?UserId=" + component(userId), u"Users/" + segment(userId) + u"/Items/Counts"};
    std::optional<int> lastStatus;
    for (const QString &path : paths) {
        const QUrl url = apiUri(baseUrl, path, token);
        try {
            const HttpResponse response = co_await get(url, headers);
            lastStatus = response.status;
            if (response.status != 200)
                continue;
            co_return ItemCounts::fromJson(expectObject(decodeJson(response)));
        } catch (const std::exception &) {
            // The other path may answer.
        }
    }
    QString message = QStringLiteral("获取媒体统计失败");
    if (lastStatus)
        message += u"（" + QString::number(*lastStatus) + u"）";
    throw ApiError(message, lastStatus.value_or(0));
}

PagedResult<MediaItem> EmbyApi::itemsPageFromJson(const QJsonObject &json)
{
    return readItems(json);
}

PagedResult<MediaItem> EmbyApi::itemsPageFromReply(const HttpResponse &response)
{
    bool utf8 = false;
    const QByteArray bytes = toUtf8Bytes(response, &utf8);
    if (auto page = readItemsReplyFast(bytes))
        return std::move(*page);
    return readItems(expectObject(decodeJson(response)));
}

QList<int> EmbyApi::normalizeIntList(const QJsonValue &value)
{
    QList<int> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &e : value.toArray()) {
        const std::optional<qint64> n = intFromListOrName(e);
        if (!n || *n < 1 || *n > std::numeric_limits<int>::max() || out.contains(int(*n)))
            continue;
        out.append(int(*n));
    }
    std::sort(out.begin(), out.end(), std::greater<int>());
    return out;
}

QCoro::Task<LibraryFilterOptions> EmbyApi::fetchAvailableFilters(QString baseUrl, QString token, QString userId,
                                                                 QString includeItemTypes, QString parentId)
{
    parentId = trimText(parentId);
    includeItemTypes = trimText(includeItemTypes);
    QStringList common;
    if (!parentId.isEmpty())
        common.append(u"ParentId=" + component(parentId));
    if (!includeItemTypes.isEmpty())
        common.append(u"IncludeItemTypes=" + component(includeItemTypes));
    common.append(QStringLiteral("Recursive=true"));
    const QString userless = common.join(u'&');
    const QString all = u"UserId=" + component(userId) + u'&' + userless;
    const QString userPath = u"Users/" + segment(userId);
    const QStringList paths{u"Items/Filters?" + all, userPath + u"/Items/Filters?" + userless, u"Genres?" + all,
                            userPath + u"/Genres?" + userless};

    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    LibraryFilterOptions options;
    std::optional<int> lastStatus;
    std::optional<QString> lastError;
    bool answered = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QUrl url = apiUri(baseUrl, paths[i], token);
        try {
            const HttpResponse response = co_await get(url, headers);
            lastStatus = response.status;
            if (response.status != 200)
                continue;
            answered = true;
            const QJsonObject json = expectObject(decodeJson(response));
            const bool genrePath = i >= 2;
            const QJsonValue genreValue = genrePath
                ? json::firstNonNull(json, {L1("Genres"), L1("genres"), L1("GenreItems"), L1("genreItems"), L1("Items"), L1("items")})
                : json::firstNonNull(json, {L1("Genres"), L1("genres"), L1("GenreItems"), L1("genreItems")});
            const QJsonValue yearValue =
                json::firstNonNull(json, {L1("Years"), L1("years"), L1("ProductionYears"), L1("productionYears")});
            if (options.genres.isEmpty())
                options.genres = normalizeStringList(genreValue);
            if (options.years.isEmpty())
                options.years = normalizeIntList(yearValue);
            if (!options.genres.isEmpty() && !options.years.isEmpty())
                co_return options;
        } catch (const std::exception &) {
            lastError = describeException(std::current_exception());
        }
    }
    if (answered)
        co_return options;
    QString message = QStringLiteral("Failed to fetch filters");
    if (lastStatus)
        message += u" (" + QString::number(*lastStatus) + u')';
    if (lastError)
        message += u": " + *lastError;
    throw ApiError(message, lastStatus.value_or(0));
}

QString EmbyApi::imageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token, QStringView itemId,
                          QStringView imageType, int maxWidth)
{
    const QString path = u"Items/" + segment(itemId) + u"/Images/" + segment(imageType) + u"?quality=90&maxWidth="
        + QString::number(maxWidth) + u"&api_key=" + component(token);
    return apiUrlWithPrefix(baseUrl, apiPrefix, path);
}

QString EmbyApi::personImageUrl(QStringView baseUrl, QStringView apiPrefix, QStringView token, QStringView personId,
                                int maxWidth)
{
    const QString path = u"Items/" + segment(personId) + u"/Images/Primary?quality=90&maxWidth="
        + QString::number(maxWidth) + u"&api_key=" + component(token);
    return apiUrlWithPrefix(baseUrl, apiPrefix, path);
}

// ---------------------------------------------------------------- playback

QByteArray EmbyApi::deviceProfile(QStringView deviceId, bool exoPlayer) const
{
    using json::encode;
    using json::orderedObject;
    auto object = [](const QList<std::pair<QString, QString>> &pairs) {
        QList<std::pair<QString, QByteArray>> encoded;
        for (const auto &[k, v] : pairs)
            encoded.append({k, encode(v)});
        return orderedObject(encoded);
    };
    QByteArray directPlay;
    QByteArray transcoding;
    QString name = m_clientName;
    if (!exoPlayer) {
        directPlay = '[' + object({{QStringLiteral("Container"), QStringLiteral("mp4,mkv,mov,avi,ts,flv,webm")},
                                   {QStringLiteral("Type"), QStringLiteral("Video")}})
            + ',' + object({{QStringLiteral("Container"), QStringLiteral("mp3,aac,flac,wav,ogg")},
                            {QStringLiteral("Type"), QStringLiteral("Audio")}}) + ']';
        transcoding = "[]";
    } else {
        name += u"-Exo";
        directPlay = '[' + object({{QStringLiteral("Container"), QStringLiteral("mp4,mkv,mov,avi,ts,flv,webm")},
                                   {QStringLiteral("Type"), QStringLiteral("Video")},
                                   {QStringLiteral("AudioCodec"), QStringLiteral("aac,mp3")}})
            + ',' + object({{QStringLiteral("Container"), QStringLiteral("mp3,aac,m4a")},
                            {QStringLiteral("Type"), QStringLiteral("Audio")},
                            {QStringLiteral("AudioCodec"), QStringLiteral("aac,mp3")}}) + ']';
        transcoding = '[' + object({{QStringLiteral("Container"), QStringLiteral("ts")},
                                    {QStringLiteral("Type"), QStringLiteral("Video")},
                                    {QStringLiteral("Protocol"), QStringLiteral("hls")},
                                    {QStringLiteral("VideoCodec"), QStringLiteral("h264")},
                                    {QStringLiteral("AudioCodec"), QStringLiteral("aac")},
                                    {QStringLiteral("Context"), QStringLiteral("Streaming")}}) + ']';
    }
    return orderedObject({{QStringLiteral("Name"), encode(name)},
                          {QStringLiteral("MaxStreamingBitrate"), encode(maxStreamingBitrate)},
                          {QStringLiteral("DirectPlayProfiles"), directPlay},
                          {QStringLiteral("TranscodingProfiles"), transcoding},
                          {QStringLiteral("DeviceId"), encode(deviceId.toString())}});
}

namespace {
struct PlaybackAnswer
{
    QString playSessionId;
    QJsonArray mediaSources;
};

PlaybackAnswer readPlaybackAnswer(const HttpResponse &response)
{
    const QJsonObject json = expectObject(EmbyApi::decodeJson(response));
    constexpr QLatin1StringView record("PlaybackInfo");
    return PlaybackAnswer{json::text(json, L1("PlaySessionId"), record),
                          json::optList(json, L1("MediaSources"), record).value_or(QJsonArray())};
}
} // namespace

QCoro::Task<PlaybackInfoResult> EmbyApi::fetchPlaybackInfo(QString baseUrl, QString token, QString userId,
                                                           QString itemId, QString deviceId, bool exoPlayer)
{
    const QString itemPath = u"Items/" + segment(itemId) + u"/PlaybackInfo";
    const QUrl getUrl =
        apiUri(baseUrl, QString(itemPath + u"?UserId=" + component(userId) + u"&DeviceId=" + component(deviceId)), token);
    const QUrl postUrl = apiUri(baseUrl, itemPath, token);
    const HttpHeaders getHeaders = jsonHeaders(token, deviceId, false, userId);
    const HttpHeaders postHeaders = jsonHeaders(token, deviceId, true, userId);
    const QByteArray postBody = json::orderedObject(
        {{QStringLiteral("UserId"), json::encode(userId)}, {QStringLiteral("DeviceProfile"), deviceProfile(deviceId, exoPlayer)}});
    const QByteArray postMethod("POST");
    auto post = [&]() { return send(postMethod, postUrl, postHeaders, postBody); };
    auto needsPost = [](int status) { return status == 404 || status > 499; };

    HttpResponse response;
    if (!exoPlayer) {
        response = co_await get(getUrl, getHeaders);
        if (needsPost(response.status))
            response = co_await post();
    } else {
        response = co_await post();
        if (response.status != 200) {
            response = co_await get(getUrl, getHeaders);
            if (needsPost(response.status))
                response = co_await post();
        }
    }
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取播放信息失败(", response.status, u")"), response.status);

    PlaybackAnswer answer = readPlaybackAnswer(response);
    if (answer.playSessionId.isEmpty() || answer.mediaSources.isEmpty()) {
        const HttpResponse retry = co_await post();
        if (retry.status == 200)
            answer = readPlaybackAnswer(retry);
    }
    if (answer.playSessionId.isEmpty() || answer.mediaSources.isEmpty())
        throw ApiError(QStringLiteral("播放信息缺失"), 200);

    const QJsonValue first = answer.mediaSources.first();
    if (!first.isObject())
        throw FormatError(QStringLiteral("Invalid PlaybackInfo JSON: a media source is not an object"));
    const std::optional<QString> sourceId = json::optText(first.toObject(), L1("Id"), L1("MediaSource"));
    co_return PlaybackInfoResult{answer.playSessionId, sourceId.value_or(itemId), answer.mediaSources};
}

QCoro::Task<void> EmbyApi::postPlaybackEvent(QString baseUrl, QString token, QString userId, QString deviceId,
                                             QString path, QByteArray body)
{
    const QUrl url = apiUri(baseUrl, path, token);
    const HttpHeaders headers = jsonHeaders(token, deviceId, true, userId);
    const QByteArray method("POST");
    const HttpResponse response = co_await send(method, url, headers, body);
    if (response.status != 200 && response.status != 204)
        throw ApiError(u"PlaybackEvent failed (" + path + u", " + QString::number(response.status) + u')',
                       response.status);
}

namespace {
QList<std::pair<QString, QByteArray>> reportPairs(const QString &userId, const QString &itemId,
                                                  const QString &mediaSourceId, const QString &playSessionId,
                                                  qint64 positionTicks)
{
    QList<std::pair<QString, QByteArray>> pairs;
    if (!userId.isEmpty())
        pairs.append({QStringLiteral("UserId"), json::encode(userId)});
    pairs.append({QStringLiteral("ItemId"), json::encode(itemId)});
    pairs.append({QStringLiteral("MediaSourceId"), json::encode(mediaSourceId)});
    pairs.append({QStringLiteral("PlaySessionId"), json::encode(playSessionId)});
    pairs.append({QStringLiteral("PositionTicks"), json::encode(positionTicks)});
    return pairs;
}
} // namespace

QCoro::Task<void> EmbyApi::reportPlaybackStart(QString baseUrl, QString token, QString userId, QString deviceId,
                                               QString itemId, QString mediaSourceId, QString playSessionId,
                                               qint64 positionTicks, bool isPaused)
{
    auto pairs = reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks);
    pairs.append({QStringLiteral("IsPaused"), json::encode(isPaused)});
    pairs.append({QStringLiteral("CanSeek"), json::encode(true)});
    const QByteArray body = json::orderedObject(pairs);
    const QString path = QStringLiteral("Sessions/Playing");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

QCoro::Task<void> EmbyApi::reportPlaybackProgress(QString baseUrl, QString token, QString userId, QString deviceId,
                                                  QString itemId, QString mediaSourceId, QString playSessionId,
                                                  qint64 positionTicks, bool isPaused)
{
    auto pairs = reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks);
    pairs.append({QStringLiteral("IsPaused"), json::encode(isPaused)});
    pairs.append({QStringLiteral("CanSeek"), json::encode(true)});
    pairs.append({QStringLiteral("EventName"), json::encode(QStringLiteral("TimeUpdate"))});
    const QByteArray body = json::orderedObject(pairs);
    const QString path = QStringLiteral("Sessions/Playing/Progress");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

QCoro::Task<void> EmbyApi::reportPlaybackStopped(QString baseUrl, QString token, QString userId, QString deviceId,
                                                 QString itemId, QString mediaSourceId, QString playSessionId,
                                                 qint64 positionTicks)
{
    const QByteArray body = json::orderedObject(reportPairs(userId, itemId, mediaSourceId, playSessionId, positionTicks));
    const QString path = QStringLiteral("Sessions/Playing/Stopped");
    co_await postPlaybackEvent(baseUrl, token, userId, deviceId, path, body);
}

QCoro::Task<void> EmbyApi::updatePlaybackPosition(QString baseUrl, QString token, QString userId, QString itemId,
                                                  qint64 positionTicks, std::optional<bool> played)
{
    QList<std::pair<QString, QByteArray>> pairs{{QStringLiteral("PlaybackPositionTicks"), json::encode(positionTicks)}};
    if (played)
        pairs.append({QStringLiteral("Played"), json::encode(*played)});
    const QByteArray body = json::orderedObject(pairs);
    const QUrl url = apiUri(baseUrl, QString(u"Users/" + segment(userId) + u"/Items/" + segment(itemId) + u"/UserData"), token);
    const HttpHeaders headers = jsonHeaders(token, {}, true, userId);
    const QByteArray method("POST");
    const HttpResponse response = co_await send(method, url, headers, body);
    if (response.status != 200 && response.status != 204)
        throw ApiError(statusFailure(u"UpdateUserData failed (", response.status, u")"), response.status);
}

QCoro::Task<QList<ChapterInfo>> EmbyApi::fetchChapters(QString baseUrl, QString token, QString userId, QString itemId)
{
    const QUrl url = apiUri(baseUrl, QString(u"Items/" + segment(itemId) + u"/Chapters"), token);
    const HttpHeaders userHeaders = jsonHeaders(token, {}, false, userId);
    const HttpResponse response = co_await get(url, userHeaders);
    QList<ChapterInfo> out;
    if (response.status == 404)
        co_return out;
    if (response.status != 200)
        throw ApiError(statusFailure(u"获取章节失败(", response.status, u")"), response.status);
    const QJsonObject json = expectObject(decodeJson(response));
    for (const QJsonObject &o : json::objectList(json, L1("Items"), L1("chapters answer")))
        out.append(ChapterInfo::fromJson(o));
    co_return out;
}

QCoro::Task<std::optional<IntroTimestamps>> EmbyApi::fetchIntroTimestamps(QString baseUrl, QString token,
                                                                          QString userId, QString itemId)
{
    const HttpHeaders headers = jsonHeaders(token, {}, false, userId);
    userId = trimText(userId);
    for (const QString kind : {QStringLiteral("Episodes/"), QStringLiteral("Items/"), QStringLiteral("Videos/")}) {
        QUrl url = apiUri(baseUrl, QString(kind + segment(itemId) + u"/IntroTimestamps"), token);
        if (!userId.isEmpty()) {
            QStringList params = url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
            params.removeIf([](const QString &p) { return p == u"UserId" || p.startsWith(u"UserId="); });
            params.append(u"UserId=" + component(userId));
            url.setQuery(params.join(u'&'), QUrl::TolerantMode);
        }
        const HttpResponse response = co_await get(url, headers);
        if (response.status == 404)
            continue;
        if (response.status == 204)
            co_return std::nullopt;
        if (response.status != 200)
            throw ApiError(statusFailure(u"获取片头信息失败(", response.status, u")"), response.status);
        const QJsonDocument doc = decodeJson(response);
        if (!doc.isObject())
            co_return std::nullopt;
        co_return IntroTimestamps::tryParse(doc.object());
    }
    co_return std::nullopt;
}

} // namespace tavimo
