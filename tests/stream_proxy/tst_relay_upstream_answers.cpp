// What both loopback relays make of unusual upstream answers and client requests, spoken over raw
// loopback sockets on both sides so that every byte is the test's own.
#include "await.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/relay/webdav_proxy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// An upstream on 127.0.0.1 that records each request head and answers it with the given bytes,
// then closes the connection or keeps it open; a kept one may go on trickling the given piece.
class RawUpstream : public QObject
{
public:
    RawUpstream(QByteArray answer, bool closeAfter, QByteArray trickle = {}, int trickleMs = 0)
        : m_answer(std::move(answer)), m_closeAfter(closeAfter), m_trickle(std::move(trickle)), m_trickleMs(trickleMs)
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                auto received = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, received] {
                    *received += s->readAll();
                    const qsizetype end = received->indexOf("\r\n\r\n");
                    if (end < 0 || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    heads.append(received->left(end));
                    s->write(m_answer);
                    if (m_closeAfter)
                        s->disconnectFromHost();
                    if (!m_trickle.isEmpty()) {
                        auto *timer = new QTimer(s);
                        connect(timer, &QTimer::timeout, s, [this, s] { s->write(m_trickle); });
                        timer->start(m_trickleMs);
                    }
                });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++closedConnections; });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/f.mkv").arg(m_server.serverPort())); }

    QList<QByteArray> heads;
    int closedConnections = 0;

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_closeAfter;
    QByteArray m_trickle;
    int m_trickleMs;
};

struct Exchange
{
    QByteArray head; // status line and headers, names as sent
    QByteArray body;
    bool closed = false;

    int status() const { return head.mid(9, 3).toInt(); }
    bool hasHeader(const QByteArray &lowerName) const { return head.toLower().contains(QByteArray("\r\n" + lowerName + ':')); }
};

// Sends one GET with the extra header lines and reads until the relay closes the connection.
Exchange get(const QUrl &local, const QByteArray &extraHeaders = {}, int timeoutMs = 15000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(local.port()));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders
                 + "\r\n");
    QByteArray received;
    Exchange out;
    out.closed = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    received += socket.readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    out.head = end < 0 ? received : received.left(end);
    out.body = end < 0 ? QByteArray() : received.mid(end + 4);
    return out;
}

// One relay of each kind, so that every case runs through both.
struct Relays
{
    HttpStreamProxyServer stream;
    WebDavProxyServer webdav;

    QUrl registerFor(const QString &kind, const QUrl &remote)
    {
        if (kind == u"stream")
            return await(stream.registerStream(remote, {}, QStringLiteral("f.mkv")));
        return await(webdav.registerFile(QStringLiteral("f.mkv"), remote, {}, {}));
    }
};

void addBothRelays(const char *name, const QByteArray &answer, int status, const QByteArray &body)
{
    for (const char *kind : {"stream", "webdav"})
        QTest::addRow("%s: %s", kind, name) << QString::fromLatin1(kind) << answer << status << body;
}

// Restores the shared HTTP configuration a test changed.
struct ConfigGuard
{
    TavimoHttpClientConfig saved = TavimoHttpClientFactory::config();
    ~ConfigGuard() { TavimoHttpClientFactory::setConfig(saved); }
};

} // namespace

class TestRelayUpstreamAnswers : public QObject
{
    Q_OBJECT

private slots:
    // Framing, interim answers and control characters of the upstream's answer.
    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray chunkedHello = "5\r\nhello\r\n0\r\n\r\n";
        addBothRelays("chunked with a length",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\n\r\n" + chunkedHello, 200,
                      "hello");
        addBothRelays("chunked on the second of two lines",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedHello,
                      502, "");
        addBothRelays("a coding after chunked on another line",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + chunkedHello,
                      502, "");
        addBothRelays("gzip then chunked on one line",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunkedHello, 502, "");
        addBothRelays("chunked in capitals", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunkedHello, 200,
                      "hello");
        addBothRelays("100 Continue first",
                      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello");
        addBothRelays("two interim answers, one with headers",
                      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n"
                      "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\nContent-Range: bytes 0-4/9\r\n\r\nhello",
                      206, "hello");
        addBothRelays("a protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", 502, "");
        addBothRelays("NUL in a passed header",
                      "HTTP/1.1 200 OK\r\nContent-Type: video/mp4" + QByteArray(1, '\0')
                          + "x\r\nContent-Length: 5\r\n\r\nhello",
                      502, "");
        addBothRelays("ESC in a passed header",
                      "HTTP/1.1 200 OK\r\nETag: \"a\x1b[31m\"\r\nContent-Length: 5\r\n\r\nhello", 502, "");
        addBothRelays("ESC in the reason", "HTTP/1.1 200 O\x1b[2JK\r\nContent-Length: 5\r\n\r\nhello", 502, "");
        addBothRelays("DEL in a header that is not passed",
                      "HTTP/1.1 200 OK\r\nX-Note: a\x7f\r\nContent-Length: 5\r\n\r\nhello", 502, "");
        addBothRelays("tab inside a value", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4;\tx=1\r\nContent-Length: 5\r\n\r\nhello",
                      200, "hello");
    }
    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RawUpstream upstream(answer, true);
        Relays relays;
        const Exchange r = get(relays.registerFor(kind, upstream.url()));
        QVERIFY(r.closed);
        QCOMPARE(r.status(), status);
        if (status >= 500)
            return;
        QCOMPARE(r.body, body);
        // The body goes out decoded, so no length but its own may travel with it.
        if (answer.contains("Transfer-Encoding"))
            QVERIFY2(!r.hasHeader("content-length"), r.head.constData());
        for (char c : r.head)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n' || c == '\t', r.head.constData());
    }

    // The player's range headers go upstream, so control characters in them are refused there.
    void clientRangeHeaders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        for (const char *kind : {"stream", "webdav"}) {
            QTest::addRow("%s: NUL in Range", kind) << QString::fromLatin1(kind) << QByteArray("Range: bytes=0-" + QByteArray(1, '\0') + "\r\n")
                                                    << 400;
            QTest::addRow("%s: ESC in If-Range", kind)
                << QString::fromLatin1(kind) << QByteArray("Range: bytes=0-\r\nIf-Range: \"e\x1b\"\r\n") << 400;
            QTest::addRow("%s: plain range", kind)
                << QString::fromLatin1(kind) << QByteArray("Range: bytes=0-\r\nIf-Range: \"e\"\r\n") << 206;
        }
    }
    void clientRangeHeaders()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        RawUpstream upstream("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/5\r\nContent-Length: 5\r\n\r\nhello",
                             true);
        Relays relays;
        const Exchange r = get(relays.registerFor(kind, upstream.url()), headers);
        QCOMPARE(r.status(), status);
        if (status == 400)
            QVERIFY(upstream.heads.isEmpty());
        else
            QVERIFY(upstream.heads.value(0).toLower().contains("\r\nrange: bytes=0-\r\n"));
    }

    // An upstream that stops sending: before the head the relay answers 502, after it the
    // relay ends the connection, in either case once the configured idle time has passed.
    void stalledUpstreamEnds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        for (const char *kind : {"stream", "webdav"}) {
            QTest::addRow("%s: chunk size without a line end", kind)
                << QString::fromLatin1(kind) << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5") << 200;
            QTest::addRow("%s: inside a chunk", kind)
                << QString::fromLatin1(kind) << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe")
                << 200;
            QTest::addRow("%s: head never ends", kind)
                << QString::fromLatin1(kind) << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n") << 502;
            // The stream relay hands these bodies to the kernel's splice: the limit holds there too.
            QTest::addRow("%s: inside a counted body", kind)
                << QString::fromLatin1(kind) << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhe") << 200;
            QTest::addRow("%s: inside a body that ends with the connection", kind)
                << QString::fromLatin1(kind) << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\nhe") << 200;
        }
    }
    void stalledUpstreamEnds()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        ConfigGuard guard;
        TavimoHttpClientFactory::setConfig(guard.saved.copyWith({.idleTimeout = std::chrono::milliseconds(300)}));
        RawUpstream upstream(answer, false);
        Relays relays;
        // Far longer than the idle time, far shorter than the wait a player would give up after.
        const Exchange r = get(relays.registerFor(kind, upstream.url()), {}, 20000);
        QVERIFY2(r.closed, "the relay kept the connection open");
        QCOMPARE(r.status(), status);
        QTRY_COMPARE_WITH_TIMEOUT(upstream.closedConnections, 1, 10000);
    }

    // An upstream that trickles a chunk-size line and never ends it: every piece comes well
    // within the idle time, so only the bound on the line's length can end the body.
    void trickledChunkLineEnds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("piece");
        for (const char *kind : {"stream", "webdav"}) {
            QTest::addRow("%s: size digits", kind) << QString::fromLatin1(kind) << QByteArray("0") << QByteArray(1000, '0');
            QTest::addRow("%s: an extension", kind) << QString::fromLatin1(kind) << QByteArray("5;name=") << QByteArray(1000, 'a');
            QTest::addRow("%s: after a whole chunk", kind)
                << QString::fromLatin1(kind) << QByteArray("5\r\nhello\r\n1;x=") << QByteArray(1000, 'b');
        }
    }
    void trickledChunkLineEnds()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, piece);
        ConfigGuard guard;
        TavimoHttpClientFactory::setConfig(guard.saved.copyWith({.idleTimeout = std::chrono::milliseconds(2000)}));
        RawUpstream upstream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + start, false, piece, 100);
        Relays relays;
        const Exchange r = get(relays.registerFor(kind, upstream.url()), {}, 20000);
        QVERIFY2(r.closed, "the relay kept the connection open");
        QCOMPARE(r.status(), 200);
        QCOMPARE(r.body, QByteArray(start.contains("hello") ? "hello" : ""));
        // The relay let go of the upstream too.
        QTRY_COMPARE_WITH_TIMEOUT(upstream.closedConnections, 1, 10000);
    }

    // A chunk longer than its size line says: its tail would otherwise be read as the next size
    // line, and a tail that reads as one would splice other bytes into the body.
    void chunkNotEndedWhereItsSizeSays_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"stream", "webdav"})
            QTest::addRow("%s", kind) << QString::fromLatin1(kind);
    }
    void chunkNotEndedWhereItsSizeSays()
    {
        QFETCH(QString, kind);
        RawUpstream upstream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhelloab3\r\nxyz\r\n0\r\n\r\n",
                             false);
        Relays relays;
        const Exchange r = get(relays.registerFor(kind, upstream.url()), {}, 20000);
        QVERIFY2(r.closed, "the relay kept the connection open");
        QCOMPARE(r.status(), 200);
        QCOMPARE(r.body, QByteArray("hello"));
    }

    // The WebDAV relay speaks with the product's user agent; the stream relay leaves the choice
    // to the registered headers.
    void userAgent()
    {
        RawUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true);
        Relays relays;
        QCOMPARE(get(relays.registerFor(QStringLiteral("webdav"), upstream.url())).status(), 200);
        QCOMPARE(get(relays.registerFor(QStringLiteral("stream"), upstream.url())).status(), 200);
        QCOMPARE(upstream.heads.size(), 2);
        const QByteArray agent = "\r\nUser-Agent: " + TavimoHttpClientFactory::userAgent().toUtf8() + "\r\n";
        QVERIFY(!TavimoHttpClientFactory::userAgent().isEmpty());
        QVERIFY2(upstream.heads[0].contains(agent), upstream.heads[0].constData());
        QVERIFY2(!upstream.heads[1].toLower().contains("user-agent:"), upstream.heads[1].constData());
    }
};

QTEST_GUILESS_MAIN(TestRelayUpstreamAnswers)
#include "tst_relay_upstream_answers.moc"
