/*
 * Runs the HTTP and WebSocket server through which a phone controls the app. start() loads or
 * makes the token, binds a port and fills the shared state; each accepted socket then becomes a
 * TvRemoteConnection whose request goes through handle() and route(), or through handleWebSocket()
 * to the WebSocket server. A non-null m_server marks the service as running, and the token is
 * checked against m_token, which stop() clears. Handlers are coroutines, so connections and the
 * app state can vanish while they wait and are held through QPointer.
 */
#include "app/services/tv_remote/tv_remote_service.h"

#include "app/package_info.h"
#include "app/services/tv_remote/tv_remote_api.h"
#include "app/services/tv_remote/tv_remote_command_dispatcher.h"
#include "app/services/tv_remote/tv_remote_connection.h"
#include "app/services/tv_remote/tv_remote_form_page.h"
#include "app/services/tv_remote/tv_remote_parsing.h"
#include "app/services/tv_remote/tv_remote_replies.h"
#include "app/services/tv_remote/tv_remote_settings_api.h"
#include "app/services/tv_remote/tv_remote_values.h"
#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/ordered_json_object.h"
#include "core/random_id.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "streams/relay/loopback_http_server.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QCoroSignal>

namespace tavimo {

using namespace tv_remote_replies;
using tv_remote_values::asText;

namespace {

// The connection leaves requests for this path unread, and resolveAssetPath() keeps it from being
// looked up as a file.
constexpr QStringView webSocketPath = u"/ws";

} // namespace

TvRemoteService &TvRemoteService::instance()
{
    static TvRemoteService service;
    return service;
}

TvRemoteService::TvRemoteService(QObject *parent)
    : QObject(parent), m_idleTimeout(TvRemoteConnection::defaultIdleTimeout), m_clock(&Clock::system())
{
}

QWebSocketServer *TvRemoteService::webSocketServer()
{
    // Made on the first upgrade: the service itself exists from the start-up on.
    if (!m_wsServer) {
        // This server never listens on a port of its own; it gets sockets through
        // handleConnection(), after the token check.
        m_wsServer = new QWebSocketServer(QStringLiteral("Tavimo"), QWebSocketServer::NonSecureMode, this);
        connect(m_wsServer, &QWebSocketServer::newConnection, this, &TvRemoteService::onWebSocket);
    }
    return m_wsServer;
}

TvRemoteService::~TvRemoteService()
{
    for (QWebSocket *socket : std::as_const(m_sockets))
        socket->abort();
    delete m_server;
}

AppState *TvRemoteService::appState() const
{
    return m_appState;
}

std::optional<int> TvRemoteService::port() const
{
    // The port really bound, which can differ from the stored or default one; none while stopped.
    return m_server ? std::optional<int>(m_server->serverPort()) : std::nullopt;
}

std::optional<QUrl> TvRemoteService::firstRemoteUrl() const
{
    if (!m_server)
        return std::nullopt;
    return remoteUrlFor(m_addresses, m_server->serverPort(), m_token);
}

std::optional<QUrl> TvRemoteService::remoteUrlFor(const QStringList &addresses, int port, const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    for (const QString &address : addresses) {
        if (address.isEmpty())
            continue;
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(address);
        url.setPort(port);
        url.setPath(QStringLiteral("/"));
        QUrlQuery query;
        // Encoded beforehand because a bare plus sign would stay as it is in the query, and the
        // page's URLSearchParams would read it as a space.
        query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        url.setQuery(query);
        return url;
    }
    return std::nullopt;
}

int TvRemoteService::portToTry(std::optional<qint64> stored)
{
    // Checked before the narrowing casts: 65535 is kept, while 0 and 65536 give the default port.
    if (!stored || *stored < 1 || *stored > 65535)
        return defaultPort;
    return int(*stored);
}

QStringList TvRemoteService::listIPv4()
{
    QStringList addresses;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // Loopback and link-local addresses are left out since a phone on the network could
            // not open them. The interfaces' order is kept, and it matters: firstRemoteUrl() takes
            // the first entry.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            const QString text = ip.toString();
            if (text.isEmpty() || text.startsWith(u"127.") || text.startsWith(u"169.254."))
                continue;
            addresses.append(text);
        }
    }
    return addresses;
}

bool TvRemoteService::checkToken(QStringView candidate) const
{
    // Without this an empty candidate would match the empty token of a stopped service.
    if (m_token.isEmpty())
        return false;
    // Compared in constant time, so the answer's timing tells nothing of the token.
    const QByteArray expected = m_token.toUtf8();
    const QByteArray given = candidate.trimmed().toUtf8();
    // The length difference goes into the result first. With "abc" expected and "abcd" given, the
    // loop finds no difference, but 3 ^ 4 = 7 already makes the answer false.
    unsigned diff = unsigned(expected.size() ^ given.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= unsigned(uchar(expected[i]) ^ uchar(i < given.size() ? given[i] : 0));
    return diff == 0;
}

QCoro::Task<> TvRemoteService::start(AppState &appState)
{
    // Starting a running service does nothing, so its port and token stay as they are.
    if (m_server)
        co_return;
    if (m_starting) {
        // A second caller waits for the start under way instead of binding another port. An empty
        // text means success; any other is thrown here, so both callers see the failure.
        const QString error = co_await qCoro(this, &TvRemoteService::startFinished);
        if (!error.isEmpty())
            throw AppError(error);
        co_return;
    }
    m_starting = true;
    try {
        co_await startInternal(appState);
    } catch (const std::exception &e) {
        // Cleared before the signal, so that a waiter resumed by it can start again.
        m_starting = false;
        emit startFinished(failureText(e));
        throw;
    }
    m_starting = false;
    emit startFinished(QString());
}

QCoro::Task<> TvRemoteService::startInternal(AppState &appStateRef)
{
    if (m_server)
        co_return;
    // The app state may be destroyed while the secret store is awaited, so it is checked again
    // after the last wait. From there on nothing suspends.
    QPointer<AppState> appState(&appStateRef);
    if (!m_secrets)
        throw StateError(QStringLiteral("no credential storage for the remote's token"));
    SecretStore &secrets = *m_secrets;
    QString token = (co_await secrets.read(tokenKey)).value_or(QString()).trimmed();
    if (token.isEmpty()) {
        // The new token is stored before the port opens, so the same address and token work after
        // a restart. If the write throws, the service stays stopped.
        token = randomId(tokenLength);
        co_await secrets.write(tokenKey, token);
    }
    if (!appState)
        throw StateError(QStringLiteral("app not ready"));
    SettingsStore &store = appState->settingsStore();
    const std::optional<qint64> stored = store.getInt(portKey);
    auto server = std::make_unique<QTcpServer>();
    // Falls back to port 0, which lets the system choose, when the wanted port is taken. If 50000
    // is stored but busy and the system gives 51234, then 51234 is stored and tried first next
    // time.
    if (!server->listen(m_listenAddress, quint16(portToTry(stored)))) {
        if (!server->listen(m_listenAddress, 0))
            throw AppError(server->errorString());
    }
    const int bound = server->serverPort();
    if (bound > 0 && (!stored || *stored != bound))
        store.setInt(portKey, bound);

    // Members are set only once the port is bound, so a failure above leaves the service's state
    // untouched.
    m_token = token;
    try {
        m_addresses = m_addressLister ? m_addressLister() : listIPv4();
    } catch (...) {
        // A failed lookup does not stop the start: the server still answers, but firstRemoteUrl()
        // has nothing to offer.
        m_addresses.clear();
    }
    const PackageInfo package = PackageInfo::current();
    // Joined as version+build, for instance "1.2.0+45"; empty when the version is unknown.
    m_appVersion = package.version.isEmpty() ? QString() : package.version + u'+' + package.buildNumber;
    m_appState = appState;
    // From here the service owns the server: stop() or the destructor deletes it. Connections
    // already waiting are not missed, as newConnection comes from the event loop, after this
    // function has run on.
    m_server = server.release();
    connect(m_server, &QTcpServer::newConnection, this, &TvRemoteService::onNewConnection);
    resumeAcceptingAfterFailures(m_server);
    AppDiagnosticsLogger::instance().info(QStringLiteral("tv_remote"), QStringLiteral("started"),
                                          {{QStringLiteral("port"), bound}});
    emit changed();
}

QCoro::Task<> TvRemoteService::stop()
{
    if (!m_server)
        co_return;
    // Taken out first, so that whatever the closing below triggers already sees a stopped service.
    QTcpServer *server = std::exchange(m_server, nullptr);
    m_token.clear();
    m_addresses.clear();
    m_appState = nullptr;

    // The set is emptied before closing because each socket's disconnected handler removes it from
    // m_sockets, which would disturb a loop over that set.
    const QSet<QWebSocket *> sockets = std::exchange(m_sockets, {});
    for (QWebSocket *socket : sockets)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    server->close();
    server->deleteLater();
    // A copy of the keys, since abort() emits finished at once and its handler removes the entry
    // from m_connections. A request still being handled finds its connection pointer null, or its
    // socket closed, and sends nothing.
    const QList<TvRemoteConnection *> connections = m_connections.keys();
    for (TvRemoteConnection *connection : connections)
        connection->abort();
    AppDiagnosticsLogger::instance().info(QStringLiteral("tv_remote"), QStringLiteral("stopped"));
    emit changed();
}

void TvRemoteService::scheduleStop()
{
    // The lambda captures nothing and takes the pointer as a parameter: parameters live in the
    // coroutine's frame, while captures would be gone with the lambda after the first wait. The
    // delay gives the reply time to leave before stop() aborts its connection.
    startGuarded([](QPointer<TvRemoteService> self) -> QCoro::Task<> {
        co_await self->clock().sleep(std::chrono::milliseconds(stopAfterReplyMs));
        if (self)
            co_await self->stop();
    }(this));
}

void TvRemoteService::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (openConnectionCount() >= maxConnections) {
            // Sockets held open without a request must not lock out the phone that holds the
            // token: the oldest of them gives way.
            TvRemoteConnection *oldest = nullptr;
            // The stored value is the acceptance number, so the smallest is the oldest.
            // Connections whose request is being handled are passed over; if all of them are, the
            // newcomer is refused.
            for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
                if (it.key()->waitsOnPeer() && (!oldest || it.value() < m_connections.value(oldest)))
                    oldest = it.key();
            if (!oldest) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Emits finished synchronously, which removes the entry and frees the slot before the
            // new connection is added.
            oldest->abort();
        }
        auto *connection = new TvRemoteConnection(socket, webSocketPath.toString(), m_idleTimeout, this);
        m_connections.insert(connection, m_acceptedCount++);
        // The request handlers may outlast the connection, so they get a guarded pointer. The
        // finished handler needs only the address as a key.
        QPointer<TvRemoteConnection> guard(connection);
        connect(connection, &TvRemoteConnection::finished, this, [this, connection] { m_connections.remove(connection); });
        connect(connection, &TvRemoteConnection::requestReady, this,
                [this, guard](const TvRemoteRequest &request) { startGuarded(handle(guard, request)); });
        connect(connection, &TvRemoteConnection::webSocketRequest, this,
                [this, guard](const TvRemoteRequest &request) { handleWebSocket(guard, request); });
    }
}

// Takes the request by value because the signal's reference ends once this coroutine suspends.
QCoro::Task<> TvRemoteService::handle(QPointer<TvRemoteConnection> connection, TvRemoteRequest request)
{
    bool stopAfterReply = false;
    TvRemoteReply reply;
    // Copied before the request is moved away, for the log entry in the catch.
    const QString path = request.path;
    try {
        reply = co_await route(std::move(request), &stopAfterReply);
    } catch (const std::exception &e) {
        const QString message = failureText(e);
        AppDiagnosticsLogger::instance().warn(QStringLiteral("tv_remote"), QStringLiteral("request failed"),
                                              {{QStringLiteral("path"), AppDiagnosticsLogger::summarizeUrl(path)},
                                               {QStringLiteral("error"), AppDiagnosticsLogger::summarizeError(message)}});
        reply = text(500, u"error: " + message);
    }
    // The client may have gone while the route was working; the result is then dropped, but a
    // requested stop still takes place.
    if (connection)
        connection->reply(reply);
    // Scheduled after the reply is queued, as stopping at once would cut off the answer to the
    // very request that asked for it.
    if (stopAfterReply)
        scheduleStop();
}

// Bundled files come first, then the built-in page, then the API routes. Pages load without a
// token; the API routes check it, from the query for GET and from the JSON body for the POST
// routes. An exception, such as a body that is not JSON, ends in handle() as a 500.
QCoro::Task<TvRemoteReply> TvRemoteService::route(TvRemoteRequest request, bool *stopAfterReply)
{
    const QString &path = request.path;
    const QString &method = request.method;
    if (method == u"GET") {
        // A name with no matching resource falls through, which is how "/" reaches the built-in
        // form page below.
        if (const auto asset = resolveAssetPath(path)) {
            QFile file(u":/" + *asset);
            if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly))
                co_return page(contentTypeForAsset(*asset), file.readAll());
        }
    }
    if (path == u"/" || path == u"/index.html")
        co_return page("text/html; charset=utf-8", TvRemoteFormPage::html());
    if (path == u"/api/info") {
        // Refused in plain text, while the other API routes refuse in JSON.
        if (!checkToken(request.queryValue(QStringLiteral("token"))))
            co_return text(401, QStringLiteral("unauthorized"));
        co_return json(TvRemoteApi::info(*this));
    }
    if (path == u"/api/ping") {
        if (!checkToken(request.queryValue(QStringLiteral("token"))))
            co_return refusal(401, QStringLiteral("unauthorized"));
        QJsonObject answer = TvRemoteApi::ping();
        // Added here because the time comes from the service's own clock.
        answer[QStringLiteral("ts")] = m_clock->nowMs();
        co_return json(answer);
    }
    const bool settings = path == u"/api/settings";
    if (settings || path == u"/api/addServer" || path == u"/api/parseShareText" || path == u"/api/proxyDelays") {
        if (settings && method == u"GET") {
            if (!checkToken(request.queryValue(QStringLiteral("token"))))
                co_return refusal(401, QStringLiteral("unauthorized"));
            co_return json(co_await TvRemoteSettingsApi::payload(m_appState));
        }
        // Decided before the body is parsed, so a wrong method gets its 405 whatever it carries.
        if (method != u"POST")
            co_return methodNotAllowed(settings ? "GET, POST" : "POST");
        bool isObject = false;
        const QJsonObject body = tv_remote_parsing::parseBodyObject(request.body, &isObject);
        // Valid JSON that is no object, such as "[]", gets a 400.
        if (!isObject)
            co_return refusal(400, QStringLiteral("invalid json"));
        if (!checkToken(asText(body.value(u"token"))))
            co_return refusal(401, QStringLiteral("unauthorized"));
        if (path == u"/api/addServer")
            co_return json(co_await TvRemoteApi::addServer(m_appState, body));
        if (path == u"/api/parseShareText")
            co_return json(TvRemoteApi::parseShareText(body));
        if (path == u"/api/proxyDelays")
            co_return json(co_await TvRemoteApi::proxyDelays(body));
        // Only a POST to /api/settings comes this far. The raw body goes along because the parsed
        // object has lost the order of its members.
        const TvRemoteSettingsApi::Entries entries = tv_remote_parsing::settingEntries(body, request.body);
        if (entries.isEmpty())
            co_return refusal(400, QStringLiteral("missing values"));
        const QJsonObject answer = co_await TvRemoteSettingsApi::update(*this, m_appState, entries);
        *stopAfterReply = answer.value(u"stopTvRemote").toBool();
        co_return json(answer);
    }
    co_return text(404, QStringLiteral("not found"));
}

// Maps a decoded URL path to a resource name without checking that it exists. "/app.js" gives
// "assets/tv_remote/app.js", and "/setup" gives the same file as "/setup.html".
std::optional<QString> TvRemoteService::resolveAssetPath(const QString &rawPath)
{
    QString path = rawPath.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // The path is already percent-decoded, so "%2e%2e" shows up here as "..". API and WebSocket
    // paths are excluded so that a file can never stand in for a route.
    if (path.contains(u"..") || path.contains(u'\\') || path.contains(QChar(0)) || path == webSocketPath
        || path.startsWith(u"/api/"))
        return std::nullopt;
    const QString folder = QStringLiteral("assets/tv_remote/");
    if (path == u"/" || path == u"/index.html")
        return folder + u"index.html";
    if (path == u"/setup" || path == u"/setup.html")
        return folder + u"setup.html";
    if (path == u"/remote" || path == u"/remote.html")
        return folder + u"remote.html";
    if (path == u"/settings" || path == u"/settings.html")
        return folder + u"settings.html";
    return folder + path.mid(1);
}

QByteArray TvRemoteService::contentTypeForAsset(const QString &asset)
{
    // Lower case lets "LOGO.PNG" match too. An unknown ending is sent as plain bytes.
    const QString name = asset.toLower();
    if (name.endsWith(u".html"))
        return "text/html; charset=utf-8";
    if (name.endsWith(u".css"))
        return "text/css; charset=utf-8";
    if (name.endsWith(u".js"))
        return "application/javascript; charset=utf-8";
    if (name.endsWith(u".json"))
        return "application/json; charset=utf-8";
    if (name.endsWith(u".png"))
        return "image/png";
    if (name.endsWith(u".jpg") || name.endsWith(u".jpeg"))
        return "image/jpeg";
    if (name.endsWith(u".svg"))
        return "image/svg+xml; charset=utf-8";
    return "application/octet-stream";
}

void TvRemoteService::handleWebSocket(QPointer<TvRemoteConnection> connection, const TvRemoteRequest &request)
{
    if (!connection)
        return;
    // Both checks come before takeSocket(), for after it the connection has no socket left to
    // refuse on.
    if (!checkToken(request.queryValue(QStringLiteral("token")))) {
        connection->reply(text(401, QStringLiteral("unauthorized")));
        return;
    }
    // The upgrade value is compared without regard to case; header names are already in lower
    // case.
    if (request.header("upgrade").toLower() != "websocket" || request.header("sec-websocket-key").isEmpty()) {
        connection->reply(text(400, QStringLiteral("upgrade failed: not a WebSocket handshake")));
        return;
    }
    // The handshake is still unread in the socket: the WebSocket server reads and answers it.
    if (QTcpSocket *socket = connection->takeSocket())
        webSocketServer()->handleConnection(socket);
}

void TvRemoteService::onWebSocket()
{
    while (m_wsServer->hasPendingConnections()) {
        QWebSocket *socket = m_wsServer->nextPendingConnection();
        // Checked again here because the handshake finishes later, when the service may have been
        // stopped or the slots filled.
        if (!m_server || openConnectionCount() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The service now owns the socket, and the disconnected handler deletes it. The size
        // limits below are set before any message is handled.
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(maxFrameBytes);
        m_sockets.insert(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) { onWsMessage(socket, message); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.remove(socket);
            socket->deleteLater();
        });
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, socket] { m_sockets.remove(socket); });
    }
}

void TvRemoteService::onWsMessage(QWebSocket *socket, const QString &message)
{
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
        // Anything but a JSON object is ignored without an answer, as is an unknown type.
        if (!doc.isObject())
            return;
        const QJsonObject object = doc.object();
        const QString type = asText(object.value(u"type")).trimmed();
        if (type == u"ping") {
            OrderedJsonObject pong;
            pong.insert(QStringLiteral("type"), QStringLiteral("pong"));
            // The sender's id is returned as text so that it can match the pong to its ping; ts is
            // this side's clock in milliseconds.
            pong.insert(QStringLiteral("id"), asText(object.value(u"id")));
            pong.insert(QStringLiteral("ts"), m_clock->nowMs());
            socket->sendTextMessage(pong.toCompactJson());
        } else if (type == u"command") {
            const QString name = asText(object.value(u"name")).trimmed();
            // Commands get no answer, and the dispatcher ignores names it does not know.
            if (!name.isEmpty())
                TvRemoteCommandDispatcher::instance().dispatch(name);
        }
    } catch (const std::exception &) {
        // A bad message never ends the connection.
    }
}

} // namespace tavimo
