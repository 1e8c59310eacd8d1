/*
 * Tests the remote's server mostly over real loopback connections: routing and token checks, start
 * and stop, the choice of port and asset, connection limits, WebSocket messages, and the effect of
 * navigation commands on widgets. A networked test builds its own fixture, starts it, and uses the
 * returned port and the fixture's token to send raw HTTP or hold sockets open. Conditions are
 * polled while the event loop runs, because both ends make progress through events. The command
 * dispatcher is a single instance shared between tests, so whatever a test sets on it has to be
 * put back.
 */
#include "app/services/tv_remote/tv_remote_command_dispatcher.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/tv/tv_focusable.h"
#include "ui/navigator.h"

#include "no_descriptors_left.h"
#include "remote_client.h"
#include "remote_fixture.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Processes events while it polls and returns false on timeout, so the result has to be checked by
// the caller.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A connected WebSocket client to the remote, or a failure.
std::unique_ptr<QWebSocket> openSocket(quint16 port, const QString &token)
{
    auto socket = std::make_unique<QWebSocket>();
    socket->open(QUrl(u"ws://127.0.0.1:" + QString::number(port) + u"/ws?token=" + token));
    // QWebSocket reports ConnectedState only after the handshake has succeeded. A refused token
    // therefore ends here too, as null after the full ten seconds.
    if (!waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
        return nullptr;
    return socket;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once per
// row. Fixtures are locals, so no server or token carries over from one run to the next.
class TestTvRemoteServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireSecretService(); }

    void routesByMethodAndToken_data()
    {
        // Column names and types must match the QFETCH lines in the test itself. An empty
        // contentType or allow means that the header is expected to be absent or empty.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target"); // TOKEN stands for the right token
        QTest::addColumn<QByteArray>("body");   // null: no body
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bodyStart");
        QTest::addColumn<QByteArray>("allow");

        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray text = "text/plain; charset=utf-8";
        const QByteArray json = "application/json; charset=utf-8";
        // Bodies are compared byte for byte from the start, so key order counts. Here "ok" comes
        // first, while some rows below expect "error" or "groups" before it.
        const QByteArray unauthorizedJson = "{\"ok\":false,\"error\":\"unauthorized\"}";
        const QByteArray none;

        // The page itself needs no token; the token is asked for by the API routes and the
        // WebSocket.
        QTest::newRow("form page without token") << QByteArray("GET") << QByteArray("/") << none << 200 << html
                                                 << QByteArray("<!doctype html>") << none;
        QTest::newRow("form page by POST") << QByteArray("POST") << QByteArray("/index.html") << QByteArray("{}")
                                           << 200 << html << QByteArray("<!doctype html>") << none;
        QTest::newRow("shipped asset") << QByteArray("GET") << QByteArray("/remote") << none << 200 << html
                                       << QByteArray("<!doctype html>") << none;
        QTest::newRow("asset by file name") << QByteArray("GET") << QByteArray("/remote.css") << none << 200
                                            << QByteArray("text/css; charset=utf-8") << QByteArray("body{") << none;
        // A wrong method on an asset is answered 404 like a missing file, whereas the POST-only
        // API routes below answer 405 with an Allow header.
        QTest::newRow("asset only by GET") << QByteArray("POST") << QByteArray("/remote.css") << QByteArray("{}")
                                           << 404 << text << QByteArray("not found") << none;
        QTest::newRow("missing asset") << QByteArray("GET") << QByteArray("/nothing.html") << none << 404 << text
                                       << QByteArray("not found") << none;
        // %2e%2e decodes to "..", so this shows that the check applies to the decoded path. The
        // answer is the same as for a missing asset.
        QTest::newRow("encoded dot-dot") << QByteArray("GET") << QByteArray("/%2e%2e/remote.css") << none << 404
                                         << text << QByteArray("not found") << none;
        QTest::newRow("encoded backslash") << QByteArray("GET") << QByteArray("/x%5c..%5cremote.css") << none
                                           << 404 << text << QByteArray("not found") << none;
        // The name before the NUL is that of a shipped asset, so a path cut off at the NUL would
        // be answered with 200.
        QTest::newRow("encoded NUL") << QByteArray("GET") << QByteArray("/remote.css%00.png") << none << 404 << text
                                     << QByteArray("not found") << none;
        QTest::newRow("info") << QByteArray("GET") << QByteArray("/api/info?token=TOKEN") << none << 200 << json
                              << QByteArray("{\"app\":") << none;
        // %20 decodes to a blank: blanks around the token are trimmed before it is compared.
        QTest::newRow("info, token with blanks") << QByteArray("GET") << QByteArray("/api/info?token=%20TOKEN%20")
                                                 << none << 200 << json << QByteArray("{\"app\":") << none;
        QTest::newRow("info, any method") << QByteArray("DELETE") << QByteArray("/api/info?token=TOKEN") << none
                                          << 200 << json << QByteArray("{\"app\":") << none;
        // This route refuses in plain text, while /api/ping below refuses in JSON. Clients see
        // both forms, so each is pinned.
        QTest::newRow("info, wrong token") << QByteArray("GET") << QByteArray("/api/info?token=nope") << none << 401
                                           << text << QByteArray("unauthorized") << none;
        QTest::newRow("info, no token") << QByteArray("GET") << QByteArray("/api/info") << none << 401 << text
                                        << QByteArray("unauthorized") << none;
        QTest::newRow("ping, lower-case method") << QByteArray("get") << QByteArray("/api/ping?token=TOKEN") << none
                                                 << 200 << json << QByteArray("{\"ok\":true,\"ts\":") << none;
        QTest::newRow("ping, wrong token") << QByteArray("GET") << QByteArray("/api/ping?token=x") << none << 401
                                           << json << unauthorizedJson << none;
        // There is no token here and the answer is still 405, so the method is checked before the
        // token.
        QTest::newRow("addServer by GET") << QByteArray("GET") << QByteArray("/api/addServer") << none << 405
                                          << QByteArray() << QByteArray() << QByteArray("POST");
        // The body is not JSON, yet the answer is 405: the method is also checked before the body
        // is parsed.
        QTest::newRow("parseShareText by PUT") << QByteArray("PUT") << QByteArray("/api/parseShareText")
                                               << QByteArray("not json") << 405 << QByteArray() << QByteArray()
                                               << QByteArray("POST");
        QTest::newRow("settings by PUT") << QByteArray("PUT") << QByteArray("/api/settings") << QByteArray("{}")
                                         << 405 << QByteArray() << QByteArray() << QByteArray("GET, POST");
        // Valid JSON that is not an object is refused with 400 before a token is looked for, hence
        // 400 and not 401.
        QTest::newRow("array body before token") << QByteArray("POST") << QByteArray("/api/addServer")
                                                 << QByteArray("[1,2]") << 400 << json
                                                 << QByteArray("{\"ok\":false,\"error\":\"invalid json\"}") << none;
        // A body that cannot be parsed at all takes another path than the array above: 500 in
        // plain text instead of 400 in JSON.
        QTest::newRow("body not JSON") << QByteArray("POST") << QByteArray("/api/addServer")
                                       << QByteArray("token=abc") << 500 << text << QByteArray("error: ") << none;
        QTest::newRow("body not UTF-8") << QByteArray("POST") << QByteArray("/api/parseShareText")
                                        << QByteArray("{\"text\":\"\xff\xfe\"}") << 500 << text
                                        << QByteArray("error: ") << none;
        QTest::newRow("body token wrong") << QByteArray("POST") << QByteArray("/api/addServer")
                                          << QByteArray("{\"token\":\"wrong\"}") << 401 << json << unauthorizedJson
                                          << none;
        // UPPERTOKEN is replaced by the right token in capitals, so the 401 shows that case
        // matters.
        QTest::newRow("body token in other case") << QByteArray("POST") << QByteArray("/api/parseShareText")
                                                  << QByteArray("{\"token\":\"UPPERTOKEN\"}") << 401 << json
                                                  << unauthorizedJson << none;
        QTest::newRow("parse share text") << QByteArray("POST") << QByteArray("/api/parseShareText")
                                          << QByteArray("{\"token\":\"TOKEN\"}") << 200 << json
                                          << QByteArray("{\"groups\":[],\"ok\":true}") << none;
        QTest::newRow("proxy delays here") << QByteArray("POST") << QByteArray("/api/proxyDelays")
                                           << QByteArray("{\"token\":\"TOKEN\",\"nodes\":[\"a\"],\"timeoutMs\":100}")
                                           << 200 << json
                                           << QByteArray("{\"error\":\"built-in proxy not supported\",\"ok\":false}")
                                           << none;
        QTest::newRow("proxy delays, no token") << QByteArray("POST") << QByteArray("/api/proxyDelays")
                                                << QByteArray("{}") << 401 << json << unauthorizedJson << none;
        QTest::newRow("settings GET") << QByteArray("GET") << QByteArray("/api/settings?token=TOKEN") << none << 200
                                      << json << QByteArray("{\"constraints\":") << none;
        QTest::newRow("settings GET, wrong token") << QByteArray("GET") << QByteArray("/api/settings?token=x")
                                                   << none << 401 << json << unauthorizedJson << none;
        QTest::newRow("settings, empty values") << QByteArray("POST") << QByteArray("/api/settings")
                                                << QByteArray("{\"token\":\"TOKEN\",\"values\":{}}") << 400 << json
                                                << QByteArray("{\"ok\":false,\"error\":\"missing values\"}") << none;
        // The key is blank once trimmed and so counts as missing, even though a value is given.
        QTest::newRow("settings, blank key") << QByteArray("POST") << QByteArray("/api/settings")
                                             << QByteArray("{\"token\":\"TOKEN\",\"key\":\"  \",\"value\":1}") << 400
                                             << json << QByteArray("{\"ok\":false,\"error\":\"missing values\"}")
                                             << none;
        QTest::newRow("ws without token") << QByteArray("GET") << QByteArray("/ws") << none << 401 << text
                                          << QByteArray("unauthorized") << none;
        // The token is right but the upgrade headers are missing. Together with the row above this
        // shows the order: token first, then handshake.
        QTest::newRow("ws, no handshake") << QByteArray("GET") << QByteArray("/ws?token=TOKEN") << none << 400
                                          << text << QByteArray("upgrade failed: ") << none;
        QTest::newRow("anything else") << QByteArray("GET") << QByteArray("/api/nothing?token=TOKEN") << none << 404
                                       << text << QByteArray("not found") << none;
    }

    void routesByMethodAndToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bodyStart);
        QFETCH(QByteArray, allow);

        RemoteFixture f;
        const quint16 port = f.start();
        const QByteArray token = f.token().toUtf8();
        QCOMPARE(token.size(), TvRemoteService::tokenLength);
        target.replace("TOKEN", token);
        // Must come before the next line: UPPERTOKEN contains TOKEN, and replacing the shorter
        // word first would leave "UPPER" followed by the plain token.
        body.replace("UPPERTOKEN", token.toUpper());
        body.replace("TOKEN", token);

        const RawResponse r = exchange(port, rawRequest(method, target, body));
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("content-type"), contentType);
        // Only the start is compared because the rest can vary, such as the time after "ts". On
        // failure the first 200 bytes are printed.
        QVERIFY2(r.body.startsWith(bodyStart), r.body.left(200).constData());
        QCOMPARE(r.headers.value("allow"), allow);
        if (status == 405)
            QVERIFY(r.body.isEmpty());
        QCOMPARE(r.headers.value("referrer-policy"), QByteArray("no-referrer"));
        // Without these headers a browser does not let a page from another origin read the
        // answers.
        for (const QByteArray &name : r.headers.keys())
            QVERIFY2(!name.startsWith("access-control-"), name.constData());
        const bool cached = r.headers.contains("cache-control");
        // Holds in both directions: a 200 must carry Cache-Control and no other status may.
        QCOMPARE(cached, status == 200);
    }

    void startStoresTokenAndPortAndNotifiesOnce()
    {
        RemoteFixture f;
        QSignalSpy changed(f.remote.get(), &TvRemoteService::changed);
        await(f.remote->stop()); // stopped: nobody notified
        QCOMPARE(changed.size(), 0);

        // Two starts while the first is under way share it.
        auto first = f.remote->start(*f.state);
        // No await lies between the two calls, so the second one arrives before the first has
        // finished.
        auto second = f.remote->start(*f.state);
        await(std::move(first));
        await(std::move(second));
        QVERIFY(f.remote->isRunning());
        QCOMPARE(changed.size(), 1);

        const auto stored = await(f.secrets.read(QString(TvRemoteService::tokenKey)));
        QVERIFY(stored.has_value());
        // The whole string is anchored: exactly 20 characters, lower-case letters and digits only.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{20}$")).match(*stored).hasMatch());
        QCOMPARE(f.token(), *stored);

        const int port = *f.remote->port();
        // Comparing optionals also fails when nothing was stored. The port written here is the one
        // the next start tries first.
        QCOMPARE(f.store->getInt(QString(TvRemoteService::portKey)), std::optional<qint64>(port));
        // Another port only when the default one was taken; whoever held it (another test run on
        // this machine) may have let it go since, so that cannot be checked afterwards.
        QVERIFY(port > 0 && port <= 65535);
        QCOMPARE(f.remote->firstRemoteUrl()->toString(),
                 u"http://192.168.1.20:" + QString::number(port) + u"/?token=" + *stored);

        await(f.remote->start(*f.state)); // running: nothing happens
        QCOMPARE(changed.size(), 1);
        await(f.remote->stop());
        // One notification came from the start and one from this stop; the repeated start in
        // between added none.
        QCOMPARE(changed.size(), 2);
        QVERIFY(!f.remote->isRunning());
        QVERIFY(!f.remote->port());
        QVERIFY(!f.remote->firstRemoteUrl());
        QVERIFY(f.remote->ipv4Addresses().isEmpty());
        // Even the right token is refused while the remote is stopped, although it is still kept
        // in the secret store.
        QVERIFY(!f.remote->checkToken(*stored));
    }

    void storedTokenIsTrimmedOrRegenerated_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("used"); // empty: a fresh one
        QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
        QTest::newRow("surrounding blanks") << QStringLiteral("  abc123  ") << QStringLiteral("abc123");
    }

    void storedTokenIsTrimmedOrRegenerated()
    {
        QFETCH(QString, stored);
        QFETCH(QString, used);
        RemoteFixture f;
        // Written before start(), which is when the stored token is taken up.
        await(f.secrets.write(QString(TvRemoteService::tokenKey), stored));
        f.start();
        const auto after = await(f.secrets.read(QString(TvRemoteService::tokenKey)));
        // A token made of blanks counts as none: a new one is made and replaces the stored value.
        if (used.isEmpty()) {
            QCOMPARE(f.token().size(), TvRemoteService::tokenLength);
            QCOMPARE(*after, f.token());
        } else {
            QCOMPARE(f.token(), used);
            QCOMPARE(*after, stored); // used trimmed, not written back
            // The argument is trimmed as well, so "  abc123  " in the store matches " abc123 "
            // here. Other case or a missing last character does not match.
            QVERIFY(f.remote->checkToken(QStringLiteral(" abc123 ")));
            QVERIFY(!f.remote->checkToken(QStringLiteral("ABC123")));
            QVERIFY(!f.remote->checkToken(QStringLiteral("abc12")));
        }
    }

    void portChoice_data()
    {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<int>("tried");
        // The default of 17890 also takes the place of stored values that cannot be a port, here 0
        // and 70000; 20001 is used as it is.
        QTest::newRow("none") << std::optional<qint64>() << 17890;
        QTest::newRow("zero") << std::optional<qint64>(0) << 17890;
        QTest::newRow("too large") << std::optional<qint64>(70000) << 17890;
        QTest::newRow("valid") << std::optional<qint64>(20001) << 20001;
    }

    void portChoice()
    {
        QFETCH(std::optional<qint64>, stored);
        QFETCH(int, tried);
        QCOMPARE(TvRemoteService::portToTry(stored), tried);
    }

    void takenPortFallsBackAndIsTriedFirstNextTime()
    {
        RemoteFixture f;
        QTcpServer blocker;
        // Port 0 makes the system pick a free port, which the blocker then holds for the whole
        // test. Storing its number makes the first attempt fail on any machine.
        QVERIFY(blocker.listen(QHostAddress::AnyIPv4, 0));
        f.store->setInt(QString(TvRemoteService::portKey), blocker.serverPort());
        const quint16 fallback = f.start();
        QVERIFY(fallback != blocker.serverPort());
        // The fallback replaces the stored port, which is what makes the restart below land on the
        // same number.
        QCOMPARE(f.store->getInt(QString(TvRemoteService::portKey)), std::optional<qint64>(fallback));
        await(f.remote->stop());
        QCOMPARE(f.start(), fallback);
    }

    void remoteUrlSkipsEmptyAddresses()
    {
        // The empty first entry is passed over and the next address is used, so a URL exists as
        // long as one entry is usable.
        QCOMPARE(TvRemoteService::remoteUrlFor({QString(), QStringLiteral("10.0.0.5")}, 17890, QStringLiteral("t0k"))
                     ->toString(),
                 QStringLiteral("http://10.0.0.5:17890/?token=t0k"));
        // Without an address or without a token there is no URL at all, rather than an incomplete
        // one.
        QVERIFY(!TvRemoteService::remoteUrlFor({}, 17890, QStringLiteral("t0k")));
        QVERIFY(!TvRemoteService::remoteUrlFor({QStringLiteral("10.0.0.5")}, 17890, QString()));
        // Runs over the addresses of the machine at hand, so the list may be empty. Loopback and
        // link-local ranges must not appear in it.
        for (const QString &address : TvRemoteService::listIPv4()) {
            QVERIFY(!address.startsWith(u"127."));
            QVERIFY(!address.startsWith(u"169.254."));
        }
    }

    void assetPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("asset"); // empty: none
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("assets/tv_remote/index.html")
                              << QByteArray("text/html; charset=utf-8");
        QTest::newRow("setup") << QStringLiteral("/setup") << QStringLiteral("assets/tv_remote/setup.html")
                               << QByteArray("text/html; charset=utf-8");
        // Surrounding blanks are trimmed, a missing slash is tolerated, and a name without an
        // extension gets ".html": " settings " becomes settings.html.
        QTest::newRow("no leading slash") << QStringLiteral(" settings ")
                                          << QStringLiteral("assets/tv_remote/settings.html")
                                          << QByteArray("text/html; charset=utf-8");
        // The asset keeps the capitals of the request, while the content type is found from the
        // extension regardless of case.
        QTest::newRow("sub-folder, capital CSS") << QStringLiteral("/css/Main.CSS")
                                                 << QStringLiteral("assets/tv_remote/css/Main.CSS")
                                                 << QByteArray("text/css; charset=utf-8");
        QTest::newRow("jpeg") << QStringLiteral("/a.jpeg") << QStringLiteral("assets/tv_remote/a.jpeg")
                              << QByteArray("image/jpeg");
        QTest::newRow("unknown kind") << QStringLiteral("/a.bin") << QStringLiteral("assets/tv_remote/a.bin")
                                      << QByteArray("application/octet-stream");
        QTest::newRow("dot-dot") << QStringLiteral("/x/../y.js") << QString() << QByteArray();
        QTest::newRow("backslash") << QStringLiteral("/x\\y.js") << QString() << QByteArray();
        // The API and WebSocket paths are reserved for their routes and do not resolve to files.
        QTest::newRow("api") << QStringLiteral("/api/info") << QString() << QByteArray();
        QTest::newRow("ws") << QStringLiteral("/ws") << QString() << QByteArray();
        // A blank path resolves to nothing, unlike "/", which stands for index.html.
        QTest::newRow("empty") << QStringLiteral("  ") << QString() << QByteArray();
    }

    void assetPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, asset);
        QFETCH(QByteArray, contentType);
        const auto resolved = TvRemoteService::resolveAssetPath(path);
        // An unresolved path becomes an empty string here, to match the empty cell in the table.
        QCOMPARE(resolved.value_or(QString()), asset);
        if (resolved)
            QCOMPARE(TvRemoteService::contentTypeForAsset(*resolved), contentType);
    }

    void oversizeBodyClosesTheConnectionUnanswered()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        // The header announces 2 MiB (2,097,152 bytes), but only 64 KiB follow. The server has to
        // give up without having received the announced length.
        const QByteArray head = "POST /api/addServer HTTP/1.1\r\nHost: x\r\nContent-Length: "
                              + QByteArray::number(2 * 1024 * 1024) + "\r\n\r\n";
        const RawResponse r = exchange(port, {head, QByteArray(64 * 1024, 'x')});
        // Status 0 together with an empty raw reply means that the connection ended without a
        // single byte of answer.
        QCOMPARE(r.status, 0);
        QVERIFY(r.raw.isEmpty());
        // The server goes on serving.
        QCOMPARE(exchange(port, rawRequest("GET", "/nothing")).status, 404);
    }

    // A moment without free descriptors, met by an accept, does not end the remote's serving.
    void servesAgainAfterAMomentWithoutDescriptors()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        // Made before the descriptors are used up, because the client's end needs one itself.
        const int waiting = connectedInKernel(port);
        QVERIFY(waiting >= 0);
        {
            // The block limits the shortage to one turn of the event loop. The request after it
            // needs descriptors again on both sides.
            NoDescriptorsLeft full;
            QVERIFY(!full.taken.empty());
            // Only the accept's turn: anything else that wants a descriptor meanwhile fails too.
            QCoreApplication::processEvents();
        }
        ::close(waiting);
        // The 404 is the ordinary answer for an unknown path and serves here as proof that
        // connections are accepted again.
        QCOMPARE(exchange(port, rawRequest("GET", "/nothing")).status, 404);
    }

    void slowRequestIsAnsweredAndDoesNotHoldOthers()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        const QByteArray body = "{\"token\":\"" + f.token().toUtf8() + "\",\"text\":\"\"}";
        const QByteArray request = rawRequest("POST", "/api/parseShareText", body);
        QList<QByteArray> trickle;
        // Pieces of 7 bytes, the last one shorter: a request of 200 bytes gives 29 pieces, the
        // last of 4 bytes. At 15 ms each they take more than 400 ms.
        for (qsizetype i = 0; i < request.size(); i += 7)
            trickle.append(request.mid(i, 7));

        // The slow client trickles its request on this event loop; meanwhile another request is
        // answered in full.
        QTcpSocket slowSocket;
        QByteArray slowReceived;
        bool slowDone = false;
        connect(&slowSocket, &QTcpSocket::readyRead, this, [&] { slowReceived += slowSocket.readAll(); });
        // The end of the connection marks the end of the slow answer, so slowDone stays false for
        // as long as the request is incomplete or unanswered.
        connect(&slowSocket, &QTcpSocket::disconnected, this, [&] { slowDone = true; });
        slowSocket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(slowSocket.waitForConnected(5000));
        QTimer pacer;
        qsizetype next = 0;
        connect(&pacer, &QTimer::timeout, this, [&] {
            if (next < trickle.size())
                slowSocket.write(trickle[next++]);
        });
        pacer.start(15);
        // Lets about four pieces out, some 28 bytes, so the slow request has begun but is far from
        // complete when the quick one is sent.
        QTest::qWait(60);
        const RawResponse quick = exchange(port, rawRequest("GET", "/api/ping?token=" + f.token().toUtf8()));
        QCOMPARE(quick.status, 200);
        // Checked right after the quick answer: this is what shows that the two requests
        // overlapped.
        QVERIFY(!slowDone);
        QVERIFY(waitFor([&] { return slowDone; }, 20000));
        // Picks up bytes that may have arrived together with the close, before the reply is
        // parsed.
        slowReceived += slowSocket.readAll();
        const RawResponse slow = parseRawResponse(slowReceived);
        QCOMPARE(slow.status, 200);
        QCOMPARE(slow.json().value(u"ok").toBool(), true);
    }

    // With every slot taken by WebSockets, which no newcomer displaces, a new connection is
    // closed until one of them ends.
    void connectionsPastTheCapAreClosed()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        // The vector keeps the clients alive; destroying one would free its slot before the cap is
        // reached.
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        for (int i = 0; i < TvRemoteService::maxConnections; ++i) {
            sockets.push_back(openSocket(port, f.token()));
            QVERIFY(sockets.back());
        }
        // Waits for the server's own count, as a connected client alone does not show that all
        // slots are taken on the server's side.
        QVERIFY(waitFor([&] { return f.remote->openConnectionCount() == TvRemoteService::maxConnections; }));
        const RawResponse refused = exchange(port, rawRequest("GET", "/nothing"));
        QCOMPARE(refused.status, 0);
        sockets.pop_back();
        // Destroying the client only starts the close. The server has to notice it before the slot
        // is free for the request below.
        QVERIFY(waitFor([&] { return f.remote->openConnectionCount() < TvRemoteService::maxConnections; }));
        QCOMPARE(exchange(port, rawRequest("GET", "/nothing")).status, 404);
    }

    // Sockets that others hold open without a request never lock the phone out: the oldest
    // gives way to a new connection.
    void idleConnectionsGiveWayToTheToken()
    {
        RemoteFixture f;
        f.remote->setIdleTimeout(std::chrono::minutes(10)); // the slots are freed by giving way alone
        const quint16 port = f.start();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < TvRemoteService::maxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(idle.back()->waitForConnected(5000));
            // Odd entries send an unfinished head and even ones send nothing, so both kinds of
            // idle connection fill the slots.
            if (i % 2)
                idle.back()->write("GET /api/ping HTTP/1.1\r\nHost: x\r\n"); // a head never finished
        }
        // waitForConnected() needs only the system's handshake. The server accepts the connections
        // when its events are processed, which happens during this wait.
        QVERIFY(waitFor([&] { return f.remote->openConnectionCount() == TvRemoteService::maxConnections; }));
        // Repeated to show that room is made again for later newcomers and not just once.
        for (int round = 0; round < 3; ++round) {
            const RawResponse ping = exchange(port, rawRequest("GET", "/api/ping?token=" + f.token().toUtf8()));
            QCOMPARE(ping.status, 200);
            QCOMPARE(ping.json().value(u"ok").toBool(), true);
        }
        // The front entry connected first and is therefore the oldest, the first to give way.
        QVERIFY(waitFor([&] { return idle.front()->state() == QAbstractSocket::UnconnectedState; }));
        QVERIFY(f.remote->openConnectionCount() <= TvRemoteService::maxConnections);
    }

    // A connection that does not bring its request (head or body) in time is closed.
    void idleConnectionsAreClosed_data()
    {
        // The rows stop at three stages of a request. In the last one 40 bytes are announced and
        // only the 9 bytes of {"token": are sent, so 31 are still owed.
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a head") << QByteArray("GET /api/ping HTTP/1.1\r\nHost: x\r\n");
        QTest::newRow("half a body")
            << QByteArray("POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n{\"token\":");
    }
    void idleConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        RemoteFixture f;
        // Short, so that the test ends quickly. The wait below allows 20 seconds, which leaves
        // room for a slow machine.
        f.remote->setIdleTimeout(std::chrono::seconds(1));
        const quint16 port = f.start();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(sent);
        QVERIFY2(waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000),
                 "the idle connection stayed open");
        // The client seeing the close is not enough: the server must also give the slot back.
        QVERIFY(waitFor([&] { return f.remote->openConnectionCount() == 0; }));
        // A request that arrives whole is still answered.
        QCOMPARE(exchange(port, rawRequest("GET", "/api/ping?token=" + f.token().toUtf8())).status, 200);
    }

    void webSocketPingAndIgnoredMessages()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        auto socket = openSocket(port, f.token());
        QVERIFY(socket);
        // The server may register the socket a moment after the client reports being connected.
        QVERIFY(waitFor([&] { return f.remote->openWebSocketCount() == 1; }));
        QStringList received;
        connect(socket.get(), &QWebSocket::textMessageReceived, this,
                [&](const QString &message) { received.append(message); });

        // The first four messages must bring no reply: a binary frame even though it holds a valid
        // ping, text that is not JSON, an array, and an unknown type. Messages stay in order on a
        // socket, so a reply to one of them would arrive ahead of the two pongs.
        socket->sendBinaryMessage("{\"type\":\"ping\",\"id\":1}");
        socket->sendTextMessage(QStringLiteral("not json"));
        socket->sendTextMessage(QStringLiteral("[1,2]"));
        socket->sendTextMessage(QStringLiteral("{\"type\":\"other\"}"));
        socket->sendTextMessage(QStringLiteral("{\"type\":\" ping \",\"id\":7}"));
        socket->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
        QVERIFY(waitFor([&] { return received.size() == 2; }));
        // The type was sent with blanks around it and the id as the number 7; the id comes back as
        // the string "7". A ping without an id gets an empty one.
        QVERIFY2(received[0].startsWith(QString::fromUtf8("{\"type\":\"pong\",\"id\":\"7\",\"ts\":")), qPrintable(received[0]));
        QVERIFY2(received[1].startsWith(QString::fromUtf8("{\"type\":\"pong\",\"id\":\"\",\"ts\":")), qPrintable(received[1]));
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);

        // A frame past the cap ends that socket only.
        QSignalSpy closed(socket.get(), &QWebSocket::disconnected);
        // The characters are ASCII, one byte each in UTF-8, so the frame is 10 bytes over the cap.
        socket->sendTextMessage(QString(TvRemoteService::maxFrameBytes + 10, u'x'));
        QVERIFY(closed.wait(10000));
        // The closed socket also has to leave the server's count; afterwards a new client can
        // connect as usual.
        QVERIFY(waitFor([&] { return f.remote->openWebSocketCount() == 0; }));
        QVERIFY(openSocket(port, f.token()));
    }

    void webSocketRefusedWithoutToken()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        QWebSocket socket;
        // The overload has to be named because QWebSocket has both a signal and a getter called
        // error.
        QSignalSpy failed(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
        socket.open(QUrl(u"ws://127.0.0.1:" + QString::number(port) + u"/ws?token=wrong"));
        QVERIFY(failed.wait(10000));
        QCOMPARE(f.remote->openWebSocketCount(), 0);
    }

    void stopClosesEverySocket()
    {
        RemoteFixture f;
        const quint16 port = f.start();
        auto a = openSocket(port, f.token());
        auto b = openSocket(port, f.token());
        QVERIFY(a && b);
        QVERIFY(waitFor([&] { return f.remote->openWebSocketCount() == 2; }));
        await(f.remote->stop());
        // Compared without waiting: the server's count must already be zero when stop() has
        // finished. The clients learn of the close through their own events, hence the wait that
        // follows.
        QCOMPARE(f.remote->openWebSocketCount(), 0);
        QVERIFY(waitFor([&] {
            return a->state() == QAbstractSocket::UnconnectedState && b->state() == QAbstractSocket::UnconnectedState;
        }));
    }

    void commandsMoveFocusAcrossTheGridAndActivate()
    {
        // A 3 x 2 grid of buttons; the middle of the top row is a focus wrapper around a label.
        QWidget window;
        auto *grid = new QGridLayout(&window);
        // Starts out all null. The entry at row 0, column 1 stays null because the wrapper takes
        // that cell, so it must not be used below.
        QPushButton *buttons[2][3] = {};
        int pressed = 0;
        int wrapperPressed = 0;
        TvFocusable *wrapper = nullptr;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (row == 0 && column == 1) {
                    // Selecting the wrapper runs this callback. It has a counter of its own, so a
                    // press there cannot be mistaken for a button click.
                    wrapper = new TvFocusable(new QLabel(QStringLiteral("tile")),
                                              {.onPressed = [&] { ++wrapperPressed; }});
                    wrapper->setMinimumSize(80, 40);
                    grid->addWidget(wrapper, row, column);
                    continue;
                }
                // The labels count through the grid row by row: row 1, column 2 gives "5".
                buttons[row][column] = new QPushButton(QString::number(row * 3 + column));
                buttons[row][column]->setMinimumSize(80, 40);
                connect(buttons[row][column], &QPushButton::clicked, this, [&] { ++pressed; });
                grid->addWidget(buttons[row][column], row, column);
            }
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus moves only show in an active window; without this the hasFocus() checks could not
        // succeed.
        QApplication::setActiveWindow(&window);

        // Showing the window may already have given a button the focus, which would make the
        // select below press it.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        // These two commands are given to the dispatcher directly. From the fixture on, they
        // travel through the WebSocket as the phone's would.
        auto &dispatcher = TvRemoteCommandDispatcher::instance();
        dispatcher.dispatch(QStringLiteral("nav.up"));
        dispatcher.dispatch(QStringLiteral("nav.select")); // nothing focused: nothing happens
        QCOMPARE(pressed, 0);

        RemoteFixture f;
        const quint16 port = f.start();
        auto socket = openSocket(port, f.token());
        QVERIFY(socket);
        auto send = [&](const char *name) {
            socket->sendTextMessage(QJsonDocument(QJsonObject{{"type", "command"}, {"name", name}}).toJson());
        };

        buttons[0][0]->setFocus();
        QVERIFY(waitFor([&] { return buttons[0][0]->hasFocus(); }));
        // The blanks are deliberate: names are trimmed before they are looked up, though their
        // case must match, as shown further down.
        send("  nav.right ");
        QVERIFY(waitFor([&] { return wrapper->hasFocus(); }));
        send("nav.select");
        QVERIFY(waitFor([&] { return wrapperPressed == 1; }));
        send("nav.right");
        QVERIFY(waitFor([&] { return buttons[0][2]->hasFocus(); }));
        send("nav.down");
        QVERIFY(waitFor([&] { return buttons[1][2]->hasFocus(); }));
        // Sent together with the valid command. Were both obeyed, the focus would move two columns
        // to the left, and the later check on the middle button would fail.
        send("NAV.LEFT"); // names are exact
        send("nav.left");
        QVERIFY(waitFor([&] { return buttons[1][1]->hasFocus(); }));
        send("nav.down"); // nothing below: focus stays
        send("nav.select");
        // The commands are handled in order, so one press means that nav.down before it has been
        // dealt with as well. All buttons share this counter, so the focus check after it tells
        // which one was pressed.
        QVERIFY(waitFor([&] { return pressed == 1; }));
        QVERIFY(buttons[1][1]->hasFocus());
        send("nav.up");
        QVERIFY(waitFor([&] { return wrapper->hasFocus(); }));
    }

    void backAndHomeActOnTheRootNavigator()
    {
        auto *home = new QWidget;
        Navigator navigator(home);
        NavigatorKey key{&navigator};
        auto &dispatcher = TvRemoteCommandDispatcher::instance();
        // The dispatcher outlives this test while key and navigator are locals, so the earlier key
        // is remembered and put back at the end.
        NavigatorKey *before = dispatcher.rootNavigatorKey();
        dispatcher.setRootNavigatorKey(&key);

        dispatcher.dispatch(QStringLiteral("nav.back")); // first page: nothing
        dispatcher.dispatch(QStringLiteral("nav.home"));
        // Depth counts the first page too: 1 means that home is alone, and neither command removes
        // it.
        QCOMPARE(navigator.depth(), 1);
        auto first = navigator.open(new QWidget);
        auto second = navigator.open(new QWidget);
        auto third = navigator.open(new QWidget);
        // Home plus three opened pages. One nav.back takes off a single page, giving 3, while
        // nav.home goes from there to 1 in one command.
        QCOMPARE(navigator.depth(), 4);
        dispatcher.dispatch(QStringLiteral("nav.back"));
        QCOMPARE(navigator.depth(), 3);
        dispatcher.dispatch(QStringLiteral("nav.home"));
        QCOMPARE(navigator.depth(), 1);
        // Must happen before the locals go out of scope, or the dispatcher would keep a pointer to
        // a key that no longer exists.
        dispatcher.setRootNavigatorKey(before);
    }
};

// Supplies main() with a QApplication, which the widget tests need as well as the event loop
// behind the sockets.
QTEST_MAIN(TestTvRemoteServer)
#include "tst_tv_remote_server.moc"
