/*
 * Answers the remote's requests with JSON objects: "ok" is true on success, otherwise "error"
 * holds a text. Values are read from the body as text and mostly trimmed, and a missing required
 * one ends in a failure answer before the session or proxy service is asked to do anything.
 * addServer chooses one of three add calls by server type; only the WebDAV and Plex ones build
 * their address through buildBaseUri.
 */
#include "app/services/tv_remote/tv_remote_api.h"

#include "app/services/tv_remote/tv_remote_service.h"
#include "app/services/tv_remote/tv_remote_values.h"
#include "core/app_config.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "server_api/services/server_share_text_parser.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

namespace tavimo {

using namespace tv_remote_values;

namespace {

QJsonObject failure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Turns empty text into an absent value, so that the add calls can tell "not given" from a given
// text.
std::optional<QString> noneIfEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QJsonObject TvRemoteApi::info(const TvRemoteService &service)
{
    // The keys start as null, so the remote finds all three in the answer even without a state or
    // an active server. The id and the server are looked up separately: an id whose server is not
    // found leaves name and address null.
    QJsonObject server{{QStringLiteral("activeServerId"), QJsonValue::Null},
                       {QStringLiteral("activeServerName"), QJsonValue::Null},
                       {QStringLiteral("activeServerBaseUrl"), QJsonValue::Null}};
    if (AppState *state = service.appState()) {
        if (const auto id = state->activeServerId())
            server[QStringLiteral("activeServerId")] = *id;
        if (const auto active = state->activeServer()) {
            server[QStringLiteral("activeServerName")] = active->name;
            server[QStringLiteral("activeServerBaseUrl")] = active->baseUrl;
        }
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("app"),
             QJsonObject{{QStringLiteral("name"), AppConfig::current().displayName()},
                         {QStringLiteral("version"), service.appVersion()}}},
            {QStringLiteral("server"), server}};
}

QJsonObject TvRemoteApi::ping()
{
    return {{QStringLiteral("ok"), true}, {QStringLiteral("ts"), QDateTime::currentMSecsSinceEpoch()}};
}

// For example, address "nas/dav?x=1" with port "8443" and scheme "https" gives host nas, port 8443
// and path "/dav", without the query. Port "0", "70000" or "abc" is ignored and leaves the port
// written in the address, if any. The result is empty when no host can be read.
std::optional<QUrl> TvRemoteApi::buildBaseUri(const QString &address, const QString &port, const QString &scheme)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(u"://"))
        text = scheme + u"://" + text;
    // Strict parsing rejects an address with characters a URL may not hold, where the tolerant
    // mode would try to repair it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    bool ok = false;
    const int p = port.trimmed().toInt(&ok);
    if (ok && p >= 1 && p <= 65535)
        url.setPort(p);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    // A null string removes the query together with its "?"; an empty but non-null one would leave
    // a bare "?" behind. The fragment works the same way.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Entries that are no object or have no URL are skipped rather than failing the request, and a
// value that is no array gives an empty list. A route without a name takes its URL as the name.
// Order and duplicates are kept.
QList<CustomDomain> TvRemoteApi::readCustomDomains(const QJsonValue &value)
{
    QList<CustomDomain> routes;
    if (!value.isArray())
        return routes;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        const QString name = asText(o.value(u"name")).trimmed();
        const QString url = asText(o.value(u"url")).trimmed();
        if (!url.isEmpty())
            routes.append({name.isEmpty() ? url : name, url});
    }
    return routes;
}

QCoro::Task<QJsonObject> TvRemoteApi::addServer(AppState *appStatePtr, QJsonObject body)
{
    // The add calls below suspend this coroutine, and the state may be destroyed meanwhile; the
    // QPointer then reads null, where a plain pointer would dangle.
    QPointer<AppState> appState(appStatePtr);
    if (!appState)
        co_return failure(QStringLiteral("app not ready"));
    const QString type = asText(body.value(u"type")).trimmed().toLower();
    const QString address = asText(body.value(u"baseUrl")).trimmed();
    const QJsonValue schemeValue = body.value(u"scheme");
    const QString schemeText =
        (schemeValue.isUndefined() || schemeValue.isNull()) ? QStringLiteral("https") : asText(schemeValue);
    // Only "http" selects plain HTTP; any other text, "ftp" for instance, ends up as https.
    const QString scheme = schemeText.trimmed().toLower() == u"http" ? QStringLiteral("http") : QStringLiteral("https");
    const QString port = asText(body.value(u"port")).trimmed();
    // Both are kept untrimmed here, since blanks may belong to a password. The user name is
    // trimmed at its use, and so is the password where it serves as a Plex token.
    const QString username = asText(body.value(u"username"));
    const QString password = asText(body.value(u"password"));
    const auto name = noneIfEmpty(asText(body.value(u"displayName")).trimmed());
    const auto remark = noneIfEmpty(asText(body.value(u"remark")).trimmed());
    const auto iconUrl = noneIfEmpty(asText(body.value(u"iconUrl")).trimmed());
    const bool activate = lenientBool(body.value(u"activate"), true);
    const QList<CustomDomain> routes = readCustomDomains(body.value(u"customDomains"));

    if (address.isEmpty())
        co_return failure(QStringLiteral("missing baseUrl"));
    try {
        // Emby also stands for a missing or unknown type, so such a request is not refused.
        MediaServerType serverType = MediaServerType::Emby;
        if (type == u"jellyfin")
            serverType = MediaServerType::Jellyfin;
        else if (type == u"brolt")
            serverType = MediaServerType::Brolt;
        else if (type == u"webdav")
            serverType = MediaServerType::WebDav;
        else if (type == u"plex")
            serverType = MediaServerType::Plex;

        if (serverType == MediaServerType::WebDav) {
            if (username.trimmed().isEmpty())
                co_return failure(QStringLiteral("missing username"));
            const auto uri = buildBaseUri(address, port, scheme);
            if (!uri)
                co_return failure(QStringLiteral("invalid url"));
            const QString address = uri->toString();
            const QString user = username.trimmed();
            co_await appState->serverSessions().addWebDavServer(address, name, iconUrl, password, remark, user, activate);
        } else if (serverType == MediaServerType::Plex) {
            // Plex signs in with a token, which the remote sends in the password field; a user
            // name is neither needed nor checked.
            const QString token = password.trimmed();
            if (token.isEmpty())
                co_return failure(QStringLiteral("missing token"));
            const auto uri = buildBaseUri(address, port, scheme);
            if (!uri)
                co_return failure(QStringLiteral("invalid url"));
            const QString address = uri->toString();
            co_await appState->serverSessions().addPlexServer(address, name, iconUrl, remark, token);
        } else {
            // Emby, Jellyfin and Brolt: the address only gets a scheme if it has none, and the
            // port is handed on as separate text instead of being merged into the URL.
            if (username.trimmed().isEmpty())
                co_return failure(QStringLiteral("missing username"));
            // Arguments as locals: temporaries inside a co_await expression are not safe with GCC 12.
            const QString full = address.contains(u"://") ? address : scheme + u"://" + address;
            const std::optional<QString> portArg = noneIfEmpty(port);
            std::optional<QList<CustomDomain>> routesArg;
            // An empty list is passed as absent, so "no routes sent" and "no usable route sent"
            // look the same to the add call.
            if (!routes.isEmpty())
                routesArg = routes;
            const QString user = username.trimmed();
            co_await appState->serverSessions().addServer(name, full, iconUrl, password, portArg, remark, scheme, user, serverType,
                                         routesArg, activate);
        }
        // Checked again because of the suspension above; the error text must not be read from a
        // state that is gone.
        if (!appState)
            co_return failure(QStringLiteral("app not ready"));
        // An add that returns without throwing still counts as failed when the state holds an
        // error text.
        if (appState->error().isEmpty())
            co_return QJsonObject{{QStringLiteral("ok"), true}};
        co_return failure(appState->error());
    } catch (const std::exception &e) {
        // Exceptions become an ordinary failure answer, so the remote gets a reply and the
        // caller's await does not throw for them.
        co_return failure(failureText(e));
    }
}

// Text in which the parser finds no group is no failure: the answer is still ok, with an empty
// "groups" array.
QJsonObject TvRemoteApi::parseShareText(const QJsonObject &body)
{
    QJsonArray groups;
    for (const ServerShareTextGroup &group : ServerShareTextParser::parse(asText(body.value(u"text")))) {
        QJsonArray lines;
        for (const ServerShareTextLine &line : group.lines)
            lines.append(QJsonObject{{QStringLiteral("name"), line.name},
                                     {QStringLiteral("url"), line.url},
                                     {QStringLiteral("selectedByDefault"), line.selectedByDefault}});
        groups.append(QJsonObject{{QStringLiteral("password"), group.password}, {QStringLiteral("lines"), lines}});
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("groups"), groups}};
}

int TvRemoteApi::delayTimeoutMs(const QJsonValue &value)
{
    // A number with a fraction counts as missing, as its text is no whole number.
    bool ok = false;
    // Read as 64 bits so that a text too large for an int is clamped instead of counting as
    // missing: "3000000000" gives 15000, "200" gives 500 and "abc" gives 5000.
    const qint64 parsed = asText(value).trimmed().toLongLong(&ok);
    return int(std::clamp<qint64>(ok ? parsed : 5000, 500, 15000));
}

QCoro::Task<QJsonObject> TvRemoteApi::proxyDelays(QJsonObject body)
{
    BuiltInProxyService &proxy = BuiltInProxyService::instance();
    const BuiltInProxyState state = proxy.status().state;
    if (state == BuiltInProxyState::Unsupported)
        co_return failure(QStringLiteral("built-in proxy not supported"));
    // Delays are measured by the running proxy, so a stopped one is reported apart from a platform
    // that has none.
    if (state != BuiltInProxyState::Running)
        co_return failure(QStringLiteral("built-in proxy not running"));
    QStringList names;
    // A value that is no array reads as an empty one and so ends in "missing nodes", as does a
    // list of blank names.
    for (const QJsonValue &element : body.value(u"nodes").toArray()) {
        const QString name = asText(element).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    if (names.isEmpty())
        co_return failure(QStringLiteral("missing nodes"));
    QString testUrl = asText(body.value(u"url")).trimmed();
    if (testUrl.isEmpty())
        testUrl = defaultDelayTestUrl.toString();
    const int timeout = delayTimeoutMs(body.value(u"timeoutMs"));
    QJsonObject delays;
    // A node without a measured delay stays in the answer as null, so the remote can tell it from
    // one that was not reported.
    for (const auto &[name, delay] :
         co_await proxy.fetchProxyDelayMsBatch(names, std::chrono::milliseconds(timeout), testUrl))
        delays.insert(name, delay ? QJsonValue(*delay) : QJsonValue(QJsonValue::Null));
    co_return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("delays"), delays}};
}

} // namespace tavimo
