// Signing in: the address forms a login tries, the login itself and the user lookups.
#include "server_api/services/emby_api.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_request_parts.h"
#include "server_api/services/json_fields.h"

#include <QJsonObject>

namespace tavimo {

using namespace std::chrono_literals;
using namespace emby_parts;
using L1 = QLatin1StringView;

namespace {

// Turns the configured server address into an ordered list of base URLs, posts the credentials to
// each base and path prefix in turn, and returns the first answer that carries a token. The base,
// prefix and user id that worked go back in the AuthResult; no member is written here. Failed
// attempts are collected and thrown together once the list is used up. The lookups for user id and
// server name instead swallow request and decoding errors and return nullopt, so a login still
// succeeds without a user id.
constexpr auto loginTimeout = 6s;
constexpr auto userLookupTimeout = 6s;

// scheme://host, with the port only when it is not the scheme's default.
QString origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString out = scheme + u"://" + hostForUrl(url);
    if (url.port() != -1 && url.port() != defaultPort(scheme))
        out += u':' + QString::number(url.port());
    return out;
}

} // namespace

// Cuts the web client's page and the API suffix off the end of the path, so that callers can add
// prefixes afresh. /media/web/index.html becomes /media, and /emby/web becomes an empty path.
// Other leading folders stay, as a server may live below one.
QUrl EmbyApi::normalizeAuthBase(const QUrl &base)
{
    QStringList segments = base.path().split(u'/', Qt::SkipEmptyParts);
    while (!segments.isEmpty()) {
        const qsizetype n = segments.size();
        // index.html goes only together with the web before it; on its own it ends the loop and
        // stays in the path.
        if (n >= 2 && segments[n - 2].compare(u"web", Qt::CaseInsensitive) == 0
            && segments[n - 1].compare(u"index.html", Qt::CaseInsensitive) == 0) {
            segments.resize(n - 2);
        } else if (segments[n - 1].compare(u"web", Qt::CaseInsensitive) == 0) {
            segments.removeLast();
        } else {
            break;
        }
    }
    // This must run after the web segments are gone, because in /emby/web the emby is not yet
    // last.
    while (!segments.isEmpty() && segments.last().compare(u"emby", Qt::CaseInsensitive) == 0)
        segments.removeLast();
    QUrl out = base;
    // An empty path rather than "/" lets expandAuthBaseVariants append "/emby" without doubling
    // the slash.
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
    // The host test matters for input such as localhost:8096, which QUrl reads as scheme
    // "localhost" with no host; that falls through to the text handling below.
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
        // Rebuilding from these parts drops any query, fragment or user info. The scheme was given
        // explicitly, so the other one is not tried.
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
// The order counts: authenticate stops at the first prefix that yields a token and returns that
// prefix. An empty string means the API sits directly under the base.
QStringList loginPrefixes(MediaServerType type)
{
    switch (type) {
    case MediaServerType::Jellyfin: return {QString(), QStringLiteral("jellyfin"), QStringLiteral("emby")};
    case MediaServerType::Brolt: return {QString(), QStringLiteral("emby")};
    default: return {QStringLiteral("emby")};
    }
}

// Accepts User as an object holding the id or as a plain value that is the id itself. An empty
// result tells authenticate to ask the server separately.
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
    // Also reached when User is an object without a usable id, not just when it is absent or null.
    if (userId.isEmpty()) {
        const QJsonValue v = json::firstNonNull(json, {L1("UserId"), L1("userId")});
        userId = v.isUndefined() ? QString() : json::textForm(v).trimmed();
    }
    return userId;
}
} // namespace

// Parameters are taken by value so that they live in the coroutine frame across each co_await,
// even if the caller's arguments are gone by then.
QCoro::Task<AuthResult> EmbyApi::authenticate(QString username, QString password, QString deviceId,
                                              MediaServerType serverType)
{
    const HttpHeaders headers = authHeader(deviceId, serverType);
    // The password goes out under two keys, so a server that reads either one finds it.
    // orderedObject expects values that are already JSON, hence the encode calls.
    const QByteArray body = json::orderedObject({{QStringLiteral("Username"), json::encode(username)},
                                                 {QStringLiteral("Pw"), json::encode(password)},
                                                 {QStringLiteral("Password"), json::encode(password)}});
    // Each address's failure stays whole inside the text, so that the interface can word it.
    QList<FailurePieces> reasons;
    const QStringList bases = candidates();
    const QStringList prefixes = loginPrefixes(serverType);
    const QByteArray post("POST");
    for (const QString &candidate : bases) {
        // Each prefix is tried on one base before the next base. Any status but 200, 401 included,
        // just moves on, so two bases and three prefixes can mean six posts.
        for (const QString &prefix : prefixes) {
            const QString urlText = apiUrlWithPrefix(candidate, prefix, u"Users/AuthenticateByName");
            const QUrl url(urlText);
            FailurePieces reason;
            try {
                const HttpResponse response = co_await send(post, url, headers, body, loginTimeout);
                if (response.status != 200) {
                    reasons.append({{urlText + u": HTTP " + QString::number(response.status), {}}});
                    continue;
                }
                // If either call throws, the handlers below record it as this address's reason and
                // the loop goes on.
                const QJsonObject json = expectObject(decodeJson(response));
                const QJsonValue tokenValue =
                    json::firstNonNull(json, {L1("AccessToken"), L1("accessToken"), L1("Token"), L1("token")});
                const QString token = tokenValue.isUndefined() ? QString() : trimText(json::textForm(tokenValue));
                if (token.isEmpty()) {
                    reasons.append({{origin(url) + u": 未返回 token", {}}});
                    continue;
                }
                QString userId = loginUserId(json);
                if (userId.isEmpty()) {
                    // An empty string inside the optional still overrides. Passing nullopt would
                    // make the lookup use m_apiPrefix instead of the prefix that has just worked.
                    const std::optional<QString> override = prefix;
                    const std::optional<QString> me = co_await fetchCurrentUserId(candidate, token, override);
                    userId = me.value_or(QString());
                }
                co_return AuthResult{token, candidate, userId, normalizeApiPrefix(prefix)};
            } catch (const NetworkError &e) {
                // Each piece has a text and an exception slot, with one of them filled.
                // current_exception() has to be called inside the handler; the pointer it returns
                // keeps the exception alive until the final throw.
                if (e.kind() == NetworkError::Kind::Connect)
                    reason = {{origin(url) + u": DNS/网络不可达 (", {}}, {{}, std::current_exception()}, {u")"_qs, {}}};
                else
                    reason = {{origin(url) + u": ", {}}, {{}, std::current_exception()}};
            } catch (const std::exception &) {
                reason = {{origin(url) + u": ", {}}, {{}, std::current_exception()}};
            }
            // Only the handlers lead here, since each path through the try block continues or
            // returns.
            reasons.append(reason);
        }
    }
    FailurePieces pieces{{u"登录失败："_qs, {}}};
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        if (i > 0)
            pieces.append({u" | "_qs, {}});
        pieces.append(reasons[i]);
    }
    throw WithFramedFailures<ApiError>(std::move(pieces));
}

QCoro::Task<std::optional<QString>> EmbyApi::fetchCurrentUserId(QString baseUrl, QString token,
                                                                std::optional<QString> apiPrefixOverride)
{
    token = trimText(token);
    if (token.isEmpty() || isBlank(baseUrl))
        co_return std::nullopt;
    // nullopt means the stored prefix; authenticate passes its own because the login is not
    // finished yet.
    const QString prefix = apiPrefixOverride.value_or(m_apiPrefix);
    const HttpHeaders headers = jsonHeaders(token);
    const QByteArray method("GET");
    const QByteArray noBody;
    for (const QString path : {QStringLiteral("Users/Me"), QStringLiteral("Users/Me?format=json")}) {
        // The second path already has a query, so the key is added to a parsed QUrl instead of
        // being glued on as text.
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
            // An empty id is treated like a failed request: the next path is tried, then nullopt
            // is returned.
            if (!id.isEmpty())
                co_return id;
        } catch (const std::exception &) {
            // The next path may answer.
        }
    }
    co_return std::nullopt;
}

// Works with a blank token too, because the first path is the server's public information. Callers
// get nullopt when neither path gives a name.
QCoro::Task<std::optional<QString>> EmbyApi::fetchServerName(QString baseUrl, QString token)
{
    HttpHeaders headers;
    headers.emplaceBack("Accept", "application/json");
    const QString agent = TavimoHttpClientFactory::userAgent();
    if (!agent.isEmpty())
        headers.emplaceBack("User-Agent", agent.toUtf8());
    headers.append(buildAuthorizationHeaders(m_deviceId, m_serverType, m_clientName, {}, appVersion()));
    // The header is left out for a blank token rather than sent empty.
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

} // namespace tavimo
