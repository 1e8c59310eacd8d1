/*
 * Drives clients built by TavimoHttpClientFactory, and an HttpThread built from the same
 * configuration, against loopback servers and compares what arrives at both ends. Most tests
 * script a FakeHttpServer, send through get() or send(), and then read back the recorded requests;
 * a connection dropped after a POST comes from the hand-written DroppingServer instead. The
 * factory's configuration is shared by the whole process, so declaration order matters: the first
 * slot needs the untouched defaults and leaves its own settings to the later ones. Tests that
 * change the certificate flag, the proxy override or an environment variable put it back
 * themselves.
 */
#include "core/errors.h"
#include "fake_http_server.h"
#include "server_adapters/server_api_bootstrap.h"
#include "server_api/network/http_thread.h"
#include "server_api/network/proxy_directive.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoroTask>
#include "await.h"
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {
// Blocks in await(), which has to run the event loop because servers such as DroppingServer live
// on this same thread. A failed exchange surfaces as the exception that send() throws, which the
// tests catch around this call.
HttpResponse get(HttpClient &client, const QUrl &url)
{
    HttpRequest req;
    req.url = url;
    return test::await(client.send(req));
}

// Reads whole requests and counts them by method; answers a GET and drops the connection after
// reading a POST, as a server that restarts or times out a kept-alive connection does.
class DroppingServer : public QTcpServer
{
public:
    // Requests read whole so far, keyed by the method as it came over the wire; value() gives 0
    // for a method not yet seen.
    QHash<QByteArray, int> counts;

    DroppingServer()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // The loop drains whatever is queued and ends on null, so connections that arrive
            // close together are all wired up.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Holds one connection's unread bytes between calls of the readyRead lambda; the
                // lambda's shared pointer keeps it alive as long as that connection to the signal
                // exists.
                auto buffer = std::make_shared<QByteArray>();
                // Deletion is deferred because close() below can emit disconnected while the
                // readyRead lambda is still running on this socket.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // One read may bring part of a request or several at once: complete ones are
                    // taken off the front until the rest is incomplete, and that rest waits for
                    // the next readyRead.
                    for (;;) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        const QByteArray head = buffer->left(end);
                        qsizetype length = 0;
                        // Without a Content-Length line the length stays 0, so a GET ends at its
                        // blank line. The 15 is the length of "content-length:", and trimmed()
                        // also drops the \r that splitting at \n leaves: "Content-Length: 7\r"
                        // gives 7.
                        for (const QByteArray &line : head.split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        // The 4 is the blank line's \r\n\r\n. A head of 100 bytes with a 7-byte
                        // body needs 111 bytes; counting earlier would record a POST whose body
                        // had not arrived.
                        if (buffer->size() < end + 4 + length)
                            return;
                        buffer->remove(0, end + 4 + length);
                        const QByteArray method = head.left(head.indexOf(' '));
                        ++counts[method];
                        // The POST is already counted and nothing has been written back, so the
                        // client sees a drop at the point where it cannot know whether the request
                        // was carried out.
                        if (method == "POST") {
                            socket->close();
                            return;
                        }
                        // Content-Length matches the two bytes of "ok", so the client knows where
                        // the answer ends and can keep the connection for its next request.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
                    }
                });
            }
        });
    }
};

// Sets an environment variable for one scope. Restoring in the destructor also covers a failed
// check, which returns from the test slot early.
struct EnvGuard
{
    QByteArray name, old;
    // The old value is read in the initializer list, before the body overwrites it.
    EnvGuard(const char *n, const QByteArray &value) : name(n), old(qgetenv(n)) { qputenv(n, value); }
    // A variable that was unset and one that was set to nothing both read back as empty, so both
    // end up unset.
    ~EnvGuard() { old.isEmpty() ? qunsetenv(name) : qputenv(name, old); }
};
} // namespace

// Qt Test runs the slots in the order they are declared. A failing QCOMPARE or QVERIFY returns
// from its slot at once, which is why global settings are reset before the checks that follow them
// or by a destructor.
class TestHttpClientFactory : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: the global configuration is still the default one.
    void defaultsThenConfigure()
    {
        QCOMPARE(TavimoHttpClientFactory::userAgent(), QStringLiteral("Tavimo/1.0.0"));
        QVERIFY(!TavimoHttpClientFactory::config().connectionTimeout);
        QVERIFY(!TavimoHttpClientFactory::config().allowBadCertificates);
        QCOMPARE(TavimoHttpClientFactory::config().idleTimeout, 15s);

        // This writes into the factory's global configuration and nothing resets it afterwards, so
        // a slot that needs the defaults has to stand before this one.
        ServerApiBootstrap::configure(u"1.0.0", u"Sorvane", u"Sorvane");
        QCOMPARE(TavimoHttpClientFactory::userAgent(), QStringLiteral("Sorvane/1.0.0"));
        QCOMPARE(TavimoHttpClientFactory::config().connectionTimeout, std::optional(std::chrono::milliseconds(6s)));

        // The first argument is trimmed, so " 2.3.4+56 " ends up as Sorvane/2.3.4+56 with the part
        // after the plus kept; a blank third argument does not disturb the agent.
        ServerApiBootstrap::configure(u" 2.3.4+56 ", u"Sorvane", u"  ");
        QCOMPARE(TavimoHttpClientFactory::userAgent(), QStringLiteral("Sorvane/2.3.4+56"));
    }

    void blankUserAgentChangesNothing()
    {
        // Compared with the value found here rather than a literal, so the test does not depend on
        // which agent an earlier slot left behind.
        const QString before = TavimoHttpClientFactory::userAgent();
        TavimoHttpClientFactory::setUserAgent(u"   ");
        QCOMPARE(TavimoHttpClientFactory::userAgent(), before);
    }

    void copyWithNeverClears()
    {
        TavimoHttpClientConfig c;
        c = c.copyWith({.maxConnectionsPerHost = 4, .proxyResolver = [](const QUrl &) { return QStringLiteral("DIRECT"); }});
        // Only userAgent is named. The limit of 4 and the resolver are left out, and copyWith
        // takes that as "keep", not "clear".
        const TavimoHttpClientConfig d = c.copyWith({.userAgent = QStringLiteral("x")});
        QVERIFY(d.proxyResolver);
        QCOMPARE(d.maxConnectionsPerHost, std::optional(4));
        QCOMPARE(d.userAgent, QStringLiteral("x"));
    }

    void userAgentGoesOverTheWire()
    {
        FakeHttpServer server;
        server.on("GET", "/ua", FakeResponse::text(200, "ok"));
        auto client = TavimoHttpClientFactory::createClient();
        const HttpResponse r = get(*client, server.url("/ua"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("ok"));
        QCOMPARE(server.requests().last().header("User-Agent"), TavimoHttpClientFactory::userAgent().toUtf8());

        // A null QString given explicitly is not the same as a field left out: it takes the
        // configured agent away. The request still carries some User-Agent, but neither product
        // name.
        auto bare = TavimoHttpClientFactory::createHttpClient(TavimoHttpClientFactory::config().copyWith({.userAgent = QString()}));
        get(*bare, server.url("/ua"));
        const QByteArray agent = server.requests().last().header("User-Agent");
        QVERIFY(!agent.isEmpty());
        QVERIFY(!agent.contains("Tavimo") && !agent.contains("Sorvane"));
    }

    void errorStatusesAreReturned()
    {
        FakeHttpServer server;
        server.on("GET", "/missing", FakeResponse::text(404, "nope"));
        auto client = TavimoHttpClientFactory::createClient();
        // A 404 is an answer and not a failure: no exception is thrown and the body is kept, so
        // callers have to look at the status themselves.
        const HttpResponse r = get(*client, server.url("/missing"));
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray("nope"));
    }

    void selfSignedCertificate_data()
    {
        QTest::addColumn<bool>("allowBad");
        QTest::newRow("verified by default: refused") << false;
        QTest::newRow("allowBadCertificates: accepted") << true;
    }
    void selfSignedCertificate()
    {
        QFETCH(bool, allowBad);
        FakeHttpServer server(/*tls=*/true);
        server.on("GET", "/secure", FakeResponse::text(200, "secret"));
        TavimoHttpClientFactory::setAllowBadCertificates(allowBad);
        auto client = TavimoHttpClientFactory::createClient();
        // Reset before the first request is sent: the client keeps the setting it was created
        // with, so the accepting row still works, and an early return below cannot leave the
        // relaxed setting to later tests.
        TavimoHttpClientFactory::setAllowBadCertificates(false);
        if (allowBad) {
            QCOMPARE(get(*client, server.url("/secure")).body, QByteArray("secret"));
        } else {
            // QFAIL is reached only if get() returns; the expected way out of this block is the
            // exception.
            try {
                get(*client, server.url("/secure"));
                QFAIL("an unverifiable certificate was accepted");
            } catch (const NetworkError &e) {
                QCOMPARE(e.kind(), NetworkError::Kind::Tls);
            }
            // The handshake must fail before the request is written, so an unverified peer gets to
            // see neither its path nor its headers.
            QVERIFY(server.requests().isEmpty());
        }
    }

    void proxyChoice()
    {
        // All three answer with the same body, so the body only proves that some proxy was used;
        // which one was chosen shows in the number of requests each has recorded.
        FakeHttpServer envProxy, resolverProxy, overrideProxy;
        for (FakeHttpServer *p : {&envProxy, &resolverProxy, &overrideProxy})
            p->on("GET", "*", FakeResponse::text(200, "via proxy"));
        EnvGuard env("http_proxy", "http://127.0.0.1:" + QByteArray::number(envProxy.port()));
        // Names under .invalid do not resolve, so an answer can only have come through a proxy.
        const QUrl target("http://media.example.invalid/item?x=1");

        // Environment only.
        auto plain = TavimoHttpClientFactory::createHttpClient(TavimoHttpClientConfig{});
        QCOMPARE(get(*plain, target).body, QByteArray("via proxy"));
        QCOMPARE(envProxy.requests().size(), 1);
        // A plain HTTP request to a proxy carries the absolute URL as its target, not just the
        // path; the query has to survive as well.
        QCOMPARE(envProxy.requests().last().target, QByteArray("http://media.example.invalid/item?x=1"));

        // The configuration's resolver wins over the environment.
        int resolverCalls = 0;
        TavimoHttpClientConfig withResolver;
        // The resolver answers with a directive string, in the form that proxyDirectives() below
        // feeds to parseProxyDirective().
        withResolver.proxyResolver = [&](const QUrl &) {
            ++resolverCalls;
            return QStringLiteral("PROXY 127.0.0.1:%1").arg(resolverProxy.port());
        };
        auto resolved = TavimoHttpClientFactory::createHttpClient(withResolver);
        get(*resolved, target);
        // The environment's proxy stays at the one request from the step above while the
        // resolver's proxy gets its first.
        QCOMPARE(resolverProxy.requests().size(), 1);
        QCOMPARE(envProxy.requests().size(), 1);
        QVERIFY(resolverCalls > 0);

        // The override wins over both, and the configuration's resolver is never asked.
        resolverCalls = 0;
        // The client was created before this override was set and still obeys it, so the override
        // is looked up when a request is made and not fixed at creation as the certificate setting
        // is.
        TavimoHttpClientFactory::setProxyOverride(
            [&](const QUrl &) { return QStringLiteral("PROXY 127.0.0.1:%1").arg(overrideProxy.port()); });
        get(*resolved, target);
        // An empty function removes the override. It has to go before this slot returns, because
        // the lambda refers to the local overrideProxy, and before the checks, because a failing
        // one returns early.
        TavimoHttpClientFactory::setProxyOverride({});
        QCOMPARE(overrideProxy.requests().size(), 1);
        QCOMPARE(resolverCalls, 0);
    }

    void environmentProxyRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("proxied");
        QTest::newRow("plain") << "http://a.example/" << QByteArray() << true;
        // An entry with a leading dot covers the hosts below that domain, here media.lan.example.
        QTest::newRow("no_proxy suffix") << "http://media.lan.example/" << QByteArray(".lan.example") << false;
        // Entries are separated by commas and the space after one is ignored; an entry with a port
        // matches a URL with that host and port.
        QTest::newRow("no_proxy exact with port") << "http://nas:8096/" << QByteArray("other, nas:8096") << false;
        QTest::newRow("no_proxy star") << "http://a.example/" << QByteArray("*") << false;
        // http_proxy is set in this row too, but it does not speak for https URLs.
        QTest::newRow("https without https_proxy") << "https://a.example/" << QByteArray() << false;
    }
    void environmentProxyRules()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, proxied);
        // Nothing has to listen on this port: the test only asks which proxy would be chosen and
        // opens no connection.
        EnvGuard http("http_proxy", "http://127.0.0.1:3128");
        // Set to nothing rather than left alone, so that an https_proxy from the machine running
        // the tests cannot change the last row's result.
        EnvGuard https("https_proxy", "");
        EnvGuard no("no_proxy", noProxy);
        const QNetworkProxy p = environmentProxyFor(QUrl(url));
        QCOMPARE(p.type() == QNetworkProxy::HttpProxy, proxied);
    }

    void proxyDirectives_data()
    {
        QTest::addColumn<QString>("directive");
        QTest::addColumn<int>("type");
        QTest::newRow("direct") << "DIRECT" << int(QNetworkProxy::NoProxy);
        QTest::newRow("http") << "PROXY 127.0.0.1:7890" << int(QNetworkProxy::HttpProxy);
        QTest::newRow("socks") << "SOCKS 127.0.0.1:1080" << int(QNetworkProxy::Socks5Proxy);
        QTest::newRow("missing port") << "PROXY 127.0.0.1" << -1;
        QTest::newRow("garbage") << "whatever" << -1;
    }
    void proxyDirectives()
    {
        QFETCH(QString, directive);
        QFETCH(int, type);
        const auto p = parseProxyDirective(directive);
        // No QNetworkProxy type has the value -1, so it can stand for an empty result: a directive
        // without a port and an unknown word are both rejected, not completed with a default.
        QCOMPARE(p ? int(p->type()) : -1, type);
    }

    void connectTimeout()
    {
        // Accepts TCP but never answers the TLS hello: the request never goes out.
        QTcpServer silent;
        // Port 0 lets the system pick a free port, which serverPort() then reports; a fixed one
        // could clash with another process.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        auto client = TavimoHttpClientFactory::createHttpClient(
            TavimoHttpClientFactory::config().copyWith({.connectionTimeout = 300ms}));
        QElapsedTimer t;
        t.start();
        try {
            get(*client, QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort())));
            QFAIL("expected a timeout");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::Timeout);
            // The message is compared as well because a stalled transfer reports the same kind,
            // and this has to be the connection phase.
            QCOMPARE(e.message(), QStringLiteral("Connection timed out"));
        }
        // Leaves a slow machine plenty of room over 300 ms, yet stays below the 6 s that
        // defaultsThenConfigure() put into the global configuration, so a client that ignored its
        // own timeout would fail here.
        QVERIFY(t.elapsed() < 5000);
    }

    void stalledTransferTimesOut()
    {
        FakeHttpServer server;
        FakeResponse stalled = FakeResponse::text(200, "never");
        stalled.stallAfterHead = true;
        server.on("GET", "/stall", stalled);
        // The counterpart of connectTimeout(): the connection is made and the request has gone
        // out, so it is the 300 ms without data that has to end this exchange, although a 200 is
        // already on its way.
        auto client = TavimoHttpClientFactory::createHttpClient(
            TavimoHttpClientFactory::config().copyWith({.idleTimeout = 300ms}));
        try {
            get(*client, server.url("/stall"));
            QFAIL("expected a stall timeout");
        } catch (const NetworkError &e) {
            QCOMPARE(e.kind(), NetworkError::Kind::Timeout);
        }
    }

    void bodyCap()
    {
        FakeHttpServer server;
        server.on("GET", "/big", FakeResponse::text(200, QByteArray(100'001, 'x')));
        auto client = TavimoHttpClientFactory::createClient();
        HttpRequest req;
        req.url = server.url("/big");
        // The cap is the largest size allowed: 100,001 bytes against a cap of 100,000 throws, and
        // the same body against a cap of 100,001 comes back whole.
        QVERIFY_THROWS_EXCEPTION(ResponseTooLargeError, test::await(client->send(req, 100'000)));
        req.url = server.url("/big");
        QCOMPARE(test::await(client->send(req, 100'001)).body.size(), 100'001);
    }

    // The library resends a request whose connection drops before an answer; a POST must not be
    // sent twice, on a kept-alive connection or a fresh one.
    void postIsNeverResent_data()
    {
        QTest::addColumn<bool>("reuseConnection");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("kept-alive connection") << true << QByteArray("{\"a\":1}");
        QTest::newRow("fresh connection") << false << QByteArray("{\"a\":1}");
        // With no bytes to upload, the rule has to hold for the POST itself and cannot depend on
        // its body.
        QTest::newRow("empty body") << true << QByteArray();
    }

    void postIsNeverResent()
    {
        QFETCH(bool, reuseConnection);
        QFETCH(QByteArray, body);
        DroppingServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()));
        auto client = TavimoHttpClientFactory::createClient();
        // The answered GET leaves a kept-alive connection in the client for the POST to go out on;
        // without it the POST has to open one.
        if (reuseConnection)
            QCOMPARE(get(*client, url).status, 200);
        HttpRequest post;
        post.method = "POST";
        post.url = url;
        post.headers = {{"Content-Type", "application/json"}};
        post.body = body;
        try {
            test::await(client->send(post));
            QFAIL("expected the dropped connection to fail the request");
        } catch (const NetworkError &e) {
            QVERIFY2(e.message().contains(u"closed by the server"), qPrintable(e.message()));
        }
        // A resend could still arrive after the error was reported. Waiting with the event loop
        // running gives the server the chance to read and count it.
        QTest::qWait(100);
        // Exactly one: 2 would be a resend, and 0 would mean the request had failed before it
        // reached the server.
        QCOMPARE(server.counts.value("POST"), 1);
        // Other requests still go out as before.
        QCOMPARE(get(*client, url).status, 200);
    }

    // A one-shot body still follows a 307 or 308: the request is sent again by hand.
    void postBodyFollowsARedirect_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void postBodyFollowsARedirect()
    {
        QFETCH(int, status);
        FakeHttpServer server;
        // A 307 or 308 requires the same method and body at the new address. Only POST is scripted
        // for /final, so a redirect turned into a GET would not match it.
        server.on("POST", "/start", FakeResponse{status, {}, {{"Location", "/final"}}, {}});
        server.on("POST", "/final", FakeResponse::text(200, "done"));
        auto client = TavimoHttpClientFactory::createClient();
        HttpRequest post;
        post.method = "POST";
        post.url = server.url("/start");
        post.body = "x=1";
        const HttpResponse response = test::await(client->send(post));
        QCOMPARE(response.status, 200);
        QCOMPARE(server.requestsTo("/final").size(), 1);
        QCOMPARE(server.requestsTo("/final").first().body, QByteArray("x=1"));
    }

    // ---- a client on a thread of its own

    void httpThreadAnswersOnTheCallersThread()
    {
        FakeHttpServer server;
        server.on("GET", "/ua", FakeResponse::text(200, "ok"));
        server.on("GET", "/missing", FakeResponse::text(404, "nope"));
        server.on("GET", "/big", FakeResponse::text(200, QByteArray(100'001, 'x')));
        HttpThread http(TavimoHttpClientFactory::config(), QStringLiteral("TestHttp"));
        QThread *resumedOn = nullptr;
        // The closure holds references to the locals, so it has to outlive its tasks; they are all
        // awaited in this slot. The path is taken by value so that the coroutine keeps its own
        // copy.
        auto fetch = [&](QString path, qint64 cap) -> QCoro::Task<HttpResponse> {
            HttpRequest request;
            request.url = server.url(path);
            request.headers = {{"X-Probe", "1"}};
            QCoro::Task<HttpResponse> sending = http.send(std::move(request), cap);
            HttpResponse response = co_await std::move(sending);
            // Code after co_await runs on whichever thread resumed the coroutine, so this records
            // where the answer was delivered.
            resumedOn = QThread::currentThread();
            co_return response;
        };
        const HttpResponse ok = test::await(fetch(QStringLiteral("/ua"), -1));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, QByteArray("ok"));
        QCOMPARE(server.requests().last().header("X-Probe"), QByteArray("1"));
        // This has to be the test's own thread and not the one named TestHttp, so that callers can
        // touch their own objects after co_await without locking.
        QCOMPARE(resumedOn, QThread::currentThread());
        // Statuses come back as they do from the client itself; failures are thrown here.
        QCOMPARE(test::await(fetch(QStringLiteral("/missing"), -1)).status, 404);
        QVERIFY_THROWS_EXCEPTION(ResponseTooLargeError, test::await(fetch(QStringLiteral("/big"), 100'000)));
        // Listening and closing again yields a port that was free a moment ago, so a connection to
        // it should be refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        HttpRequest refused;
        refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(http.send(refused)));
    }

    // Requests cross as copies and answers come back as copies: every part of each must arrive
    // whole, also when many are in flight together and one of them is given up on the way.
    void httpThreadKeepsEachExchangeWhole()
    {
        FakeHttpServer server;
        // Puts the request's path, body and header into different parts of the answer, so that a
        // mix-up between exchanges shows. Request 3 sends body-3 with X-Probe 21 and must get the
        // body "body-3|21", the reason "Made /echo/3" and the ETag "21" in quotes.
        server.onHandler("POST", QStringLiteral("/echo/*"), [](const RecordedRequest &request) {
            FakeResponse echo = FakeResponse::text(201, request.body + '|' + request.header("X-Probe"));
            echo.reason = "Made " + request.path.toUtf8();
            echo.headers.append({"ETag", '"' + request.header("X-Probe") + '"'});
            return echo;
        });
        // The percent-encoded query has to come through the redirect and the thread crossing
        // exactly as written, neither decoded nor encoded twice; landed.url is checked for that
        // below.
        server.on("GET", "/moved", FakeResponse{302, {}, {{"Location", "/landed?x=%C3%A9"}}, {}});
        server.on("GET", "/landed", FakeResponse::text(200, "here"));
        FakeResponse held = FakeResponse::text(200, "late");
        // Keeps the answer to /late back until release() is called, so the test decides when the
        // abandoned exchange is answered.
        held.hold = std::make_shared<FakeHold>();
        server.on("GET", "/late", held);
        HttpThread http(TavimoHttpClientFactory::config(), QStringLiteral("TestHttp"));

        {
            // Given up before its answer: the answer must find nobody waiting and harm nothing.
            HttpRequest late;
            late.url = server.url(QStringLiteral("/late"));
            QCoro::Task<HttpResponse> abandoned = http.send(std::move(late));
            // Waits until the server has the request, so that the task is destroyed at the end of
            // this scope with the exchange under way and not before it was sent.
            QTRY_VERIFY(!server.requestsTo("/late").isEmpty());
        }

        constexpr int count = 24;
        // Sized once and not resized afterwards: the coroutines below hold references to its
        // elements.
        std::vector<std::optional<HttpResponse>> answers(count);
        // Keeps the tasks alive until their answers are in; a dropped task would be given up like
        // the one above.
        std::vector<QCoro::Task<>> sends;
        for (int i = 0; i < count; ++i) {
            // The lambda captures nothing and takes all it needs as parameters: the closure is a
            // temporary that is gone after this statement, while the coroutine's frame keeps its
            // parameters across the co_await.
            sends.push_back([](HttpThread &http, QUrl url, int i, std::optional<HttpResponse> &out) -> QCoro::Task<> {
                HttpRequest request;
                request.method = "POST";
                request.url = url;
                request.body = "body-" + QByteArray::number(i);
                request.headers = {{"X-Probe", QByteArray::number(i * 7)}};
                QCoro::Task<HttpResponse> sending = http.send(std::move(request));
                out = co_await std::move(sending);
            }(http, server.url(u"/echo/" + QString::number(i)), i, answers[i]));
        }
        HttpRequest moved;
        moved.url = server.url(QStringLiteral("/moved"));
        const HttpResponse landed = test::await(http.send(std::move(moved)));
        // Answers may come in any order, so this polls with the event loop running until all slots
        // are filled; the loop below then checks them by index.
        QTRY_VERIFY(std::all_of(answers.begin(), answers.end(), [](const auto &a) { return a.has_value(); }));
        for (int i = 0; i < count; ++i) {
            const HttpResponse &answer = *answers[i];
            QCOMPARE(answer.status, 201);
            QCOMPARE(answer.body, "body-" + QByteArray::number(i) + '|' + QByteArray::number(i * 7));
            QCOMPARE(answer.reason, "Made /echo/" + QByteArray::number(i));
            // Asked for in lower case although the server sent "ETag": the lookup must ignore
            // case.
            QCOMPARE(answer.header("etag"), '"' + QByteArray::number(i * 7) + '"');
            QCOMPARE(answer.url, server.url(u"/echo/" + QString::number(i)));
        }
        QCOMPARE(landed.body, QByteArray("here"));
        QCOMPARE(landed.url, server.url(QStringLiteral("/landed?x=%C3%A9")));
        // The abandoned answer comes back now; the thread still serves.
        QCOMPARE(held.hold->release(), 1);
        HttpRequest again;
        again.url = server.url(QStringLiteral("/landed"));
        QCOMPARE(test::await(http.send(std::move(again))).status, 200);
    }

    void httpThreadGoesWhileASendWaits()
    {
        FakeHttpServer server;
        FakeResponse stalled = FakeResponse::text(200, "never");
        stalled.stallAfterHead = true;
        server.on("GET", "/stall", stalled);
        // Held by pointer so that the test can destroy it while a send is still waiting.
        auto http = std::make_unique<HttpThread>(TavimoHttpClientFactory::config(), QStringLiteral("TestHttp"));
        bool resumed = false;
        // http is used only before the coroutine suspends, so resetting it later leaves nothing
        // dangling in the frame.
        auto fetch = [&]() -> QCoro::Task<> {
            HttpRequest request;
            request.url = server.url(QStringLiteral("/stall"));
            QCoro::Task<HttpResponse> sending = http->send(std::move(request));
            // Swallows any exception so that resumed is set whichever way the wait ends: neither
            // an answer nor an error may wake the coroutine once the HttpThread is gone.
            try {
                co_await std::move(sending);
            } catch (...) {
            }
            resumed = true;
        };
        {
            QCoro::Task<> waiting = fetch();
            QTRY_VERIFY(!server.requests().isEmpty());
            http.reset();
            // A resumption could be queued on this thread, so the event loop gets time to run it
            // before the flag is checked.
            QTest::qWait(100);
            QVERIFY2(!resumed, "a send whose client went must not resume");
        }
    }

    void perHostConnectionLimit()
    {
        FakeHttpServer server;
        FakeResponse slow = FakeResponse::text(200, "done");
        slow.delayMs = 400;
        server.on("GET", "/slow", slow);
        auto client = TavimoHttpClientFactory::createHttpClient(
            TavimoHttpClientFactory::config().copyWith({.maxConnectionsPerHost = 2}));
        std::vector<QCoro::Task<HttpResponse>> tasks;
        for (int i = 0; i < 4; ++i) {
            HttpRequest req;
            req.url = server.url("/slow");
            tasks.push_back(client->send(req));
        }
        // At 200 ms the first answers are still about 200 ms away, so the two requests seen are
        // the ones the limit lets through. The other two wait in the client until a connection is
        // free, which brings the total to 4 by the end.
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 2);
        for (auto &task : tasks)
            QCOMPARE(test::await(std::move(task)).status, 200);
        QCOMPARE(server.requests().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestHttpClientFactory)
#include "tst_http_client_factory.moc"
