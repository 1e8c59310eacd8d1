/*
 * Drives the stream relay from both sides: a test registers an upstream URL with its headers, gets
 * a loopback URL back, fetches that with curl, a bare socket or mpv, and compares what the client
 * received with what the upstream was asked. Upstreams are either a fake HTTP server for
 * well-formed answers or a plain TCP server for exact bytes, broken heads and endless bodies. They
 * run on the test's own thread, so waits have to keep the event loop turning. Two tests go below
 * the proxy, to LoopbackHttpServer and openRawUpstream.
 */
#include "await.h"
#include "curl_fetch.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "no_descriptors_left.h"
#include "range_file_server.h"
#include "relay_pattern.h"
#include "silent_upstream.h"
#include "test_clip.h"
#include "core/credential_headers.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/relay/loopback_http_server.h"
#include "streams/relay/raw_http_upstream.h"
#include "streams/relay/upstream_open.h"
#include "core/errors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <mpv/client.h>

#include <clocale>
#include <memory>

#include <unistd.h>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Takes turns between Qt's events and mpv's, a few milliseconds each. The fake upstream is served
// by this thread, so one long mpv_wait_event would starve it and the file would never load. Gives
// false at the time limit or when the file ends in an error; events of other kinds are dropped.
bool waitForEvent(mpv_handle *h, mpv_event_id wanted, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mpv_event *e = mpv_wait_event(h, 0.005);
        if (e->event_id == wanted)
            return true;
        // Ends the wait early when loading failed. The id is tested first because data points to
        // an mpv_event_end_file for that event alone.
        if (e->event_id == MPV_EVENT_END_FILE
            && static_cast<mpv_event_end_file *>(e->data)->reason == MPV_END_FILE_REASON_ERROR)
            return false;
    }
    return false;
}

// An upstream that answers every connection with the given bytes and then closes or stays open.
void serveRaw(QTcpServer &server, QByteArray response, bool closeAfter)
{
    // The response is copied into the handlers, which run long after this call has returned; the
    // server is held by reference and is also the connection's context, so the handler goes away
    // with it.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, response, closeAfter] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, response, closeAfter] {
                s->readAll();
                // A request may arrive in several pieces, and each raises readyRead; the property
                // makes sure that a socket gets the response once.
                if (s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                s->write(response);
                // disconnectFromHost() sends what is still queued before it closes, so even a body
                // of megabytes leaves complete.
                if (closeAfter)
                    s->disconnectFromHost();
            });
        }
    });
}

} // namespace

// Tests that need a relay build their own, so ids, ports and stored entries do not carry over from
// one test to the next.
class TestHttpStreamProxy : public QObject
{
    Q_OBJECT
private slots:
    // libmpv refuses to create a handle unless LC_NUMERIC is "C". Qt takes over the user's locale
    // when the application object is made, so it is set back here, after that.
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reserved characters") << "a:b?.mkv" << "" << "a_b_.mkv";
        // The blanks are trimmed and the question mark replaced; the remaining "_" is not blank,
        // so it does not give way to the fallback.
        QTest::newRow("lone question mark") << " ? " << "" << "_";
        QTest::newRow("blank uses fallback") << "  " << "movie.mp4" << "movie.mp4";
        QTest::newRow("nothing at all") << "" << "" << "stream.bin";
        // The literal is split because "\x01b" would be read as a single hexadecimal escape that
        // swallows the b.
        QTest::newRow("control characters") << QString("a\x01" "b") << "" << "a_b";
    }
    void safeFileNames()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(HttpStreamProxyServer::safeFileName(suggested, fallback), expected);
    }

    void storedHeaders()
    {
        // One entry for each reason to drop a header: it belongs to the connection or the request
        // itself (in whatever letter case), its name or value is blank, or it holds a line break
        // or NUL. The four that remain are the expected list, with " UA " trimmed.
        const HeaderList in = {{"Range", "bytes=0-"}, {"HOST", "x"},        {"Connection", "keep-alive"},
                               {"User-Agent", " UA "}, {"Referer", "r"},    {"Cookie", "c=1"},
                               {"Authorization", "Bearer t"}, {"X-Blank", "  "}, {" ", "v"},
                               // Outside input that would split the upstream request.
                               {"X-Split", "a\r\nX-Injected: 1"}, {"X-Bad\nName", "v"}, {"X-Nul", QString(u"a\u0000b"_qs)}};
        const HeaderList expected = {{"User-Agent", "UA"}, {"Referer", "r"}, {"Cookie", "c=1"}, {"Authorization", "Bearer t"}};
        QCOMPARE(HttpStreamProxyServer::sanitizeStoredHeaders(in), expected);
        const QString id = HttpStreamProxyServer::randomId();
        // Twenty-two characters out of 36 leave room for about 113 bits, as one character holds a
        // little over five.
        QCOMPARE(id.size(), 22);
        QVERIFY(QRegularExpression("^[a-z0-9]{22}$").match(id).hasMatch());
    }

    void localUrlShape()
    {
        HttpStreamProxyServer proxy;
        // The upstream path ends in a slash and no name is given, so there is nothing to take a
        // file name from and the local URL falls back to stream.bin.
        const QUrl local = await(proxy.registerStream(QUrl("http://192.168.1.10/dir/"), {}, QString()));
        QCOMPARE(local.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(local.path().startsWith(u"/stream/"));
        QVERIFY(local.path().endsWith(u"/stream.bin"));
        const QUrl named = await(proxy.registerStream(QUrl("http://h/x"), {}, QStringLiteral("a b#c.mkv")));
        // The name has to be percent-encoded: a bare # would start a fragment and the path would
        // end at "a b".
        QVERIFY2(named.toString(QUrl::FullyEncoded).endsWith(u"/a%20b%23c.mkv"), qPrintable(named.toString()));
    }

    void relaysWithStoredHeadersAndRanges()
    {
        FakeHttpServer upstream;
        const QByteArray content = relayPattern(100000);
        // Adds three headers to the file server's answer: ETag has to reach the player, while
        // Set-Cookie and Server must stay behind.
        upstream.onHandler("GET", "/media/file.mkv", [&](const RecordedRequest &r) {
            FakeResponse resp = rangeServing(content)(r);
            resp.headers.emplaceBack("Set-Cookie", "s=1");
            resp.headers.emplaceBack("Server", "upstream");
            resp.headers.emplaceBack("ETag", "\"e1\"");
            return resp;
        });
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(
            upstream.url("/media/file.mkv"),
            {{"User-Agent", "Special/1"}, {"Referer", "http://ref/"}, {"Authorization", "Bearer tok"}, {"Range", "bytes=5-"}},
            QString()));

        // Asks without a range, so a Range reaching the upstream could only come from the stored
        // headers.
        const CurlResult whole = curl({local.toString()});
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, content);
        QVERIFY(whole.head.contains("etag: \"e1\""));
        QVERIFY(!whole.head.contains("set-cookie"));
        QVERIFY(!whole.head.contains("server:"));
        const RecordedRequest &sent = upstream.requests().last();
        QCOMPARE(sent.header("User-Agent"), QByteArray("Special/1"));
        QCOMPARE(sent.header("Referer"), QByteArray("http://ref/"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(sent.header("Range"), QByteArray()); // the stored Range was dropped
        QCOMPARE(sent.header("Accept"), QByteArray("*/*"));

        // The player's own range does go through. Both ends are inclusive, so 1000-1999 is 1000
        // bytes, the same as mid(1000, 1000).
        const CurlResult part = curl({"-r", "1000-1999", local.toString()});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, content.mid(1000, 1000));
        QVERIFY(part.head.contains("content-range: bytes 1000-1999/100000"));
        QCOMPARE(upstream.requests().last().header("Range"), QByteArray("bytes=1000-1999"));
    }

    void headFallsBackToFirstByte()
    {
        FakeHttpServer upstream;
        // With HEAD refused, the relay has to learn the size another way: it asks for the first
        // byte with GET. The total of 5000 then stands in Content-Range, while Content-Length is
        // 1.
        upstream.on("HEAD", "/f", FakeResponse::text(405, ""));
        upstream.onHandler("GET", "/f", rangeServing(relayPattern(5000)));
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(upstream.url("/f"), {}, QString()));
        // The -I option makes curl send HEAD.
        const CurlResult r = curl({"-I", local.toString()});
        QCOMPARE(r.status, 206);
        QVERIFY(r.head.contains("content-range: bytes 0-0/5000"));
        QVERIFY(r.head.contains("content-length: 1"));
        QCOMPARE(upstream.requests().last().method, QByteArray("GET"));
        QCOMPARE(upstream.requests().last().header("Range"), QByteArray("bytes=0-0"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("curlArgs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headContains");
        QTest::newRow("unknown id") << "/stream/nope/x" << QStringList{} << 404 << QByteArray();
        // ID stands for the registered id and is filled in by the test, so in this row nothing but
        // the prefix is wrong.
        QTest::newRow("wrong prefix") << "/webdav/ID/x" << QStringList{} << 404 << QByteArray();
        QTest::newRow("root") << "/" << QStringList{} << 404 << QByteArray();
        QTest::newRow("post refused") << "/stream/ID/x" << QStringList{"-X", "POST"} << 405
                                      << QByteArray("allow: get, head");
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, curlArgs);
        QFETCH(int, status);
        QFETCH(QByteArray, headContains);
        HttpStreamProxyServer proxy;
        // The expected statuses come from the relay itself, so this upstream never has to answer.
        const QUrl local = await(proxy.registerStream(QUrl("http://127.0.0.1:9/x"), {}, QString()));
        // The path is /stream/<id>/<name>. Section 0 is the empty text before the first slash and
        // section 1 is "stream", which makes the id section 2.
        const QString id = local.path().section(u'/', 2, 2);
        QUrl target = local;
        target.setPath(QString(path).replace(u"ID"_qs, id));
        const CurlResult r = curl(curlArgs + QStringList{target.toString()});
        QCOMPARE(r.status, status);
        // Rows that expect no particular header pass an empty value, which is contained in any
        // head.
        QVERIFY(r.head.contains(headContains));
    }

    void unreachableUpstreamIs502()
    {
        // Listening and closing again yields a port that was free a moment ago, so the connect is
        // refused at once instead of running into a time limit.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), {}, {}));
        const CurlResult r = curl({local.toString()});
        QCOMPARE(r.status, 502);
        QCOMPARE(r.body, QByteArray("HTTP stream proxy error"));
        QVERIFY(r.head.contains("content-type: text/plain; charset=utf-8"));
    }

    void errorStatusesPassThrough()
    {
        FakeHttpServer upstream;
        upstream.on("GET", "/gone", FakeResponse::text(403, "denied"));
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(upstream.url("/gone"), {}, {}));
        const CurlResult r = curl({local.toString()});
        // An error status is still an answer: it reaches the player with its body, unlike the
        // relay's own 502 for an upstream that gave no usable answer.
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body, QByteArray("denied"));
    }

    void credentialsStayWithTheirOrigin()
    {
        FakeHttpServer origin, other;
        const QByteArray content = relayPattern(300);
        origin.onHandler("GET", "/same", [&](const RecordedRequest &) {
            FakeResponse r;
            r.status = 302;
            r.headers = {{"Location", "/final"}};
            return r;
        });
        origin.onHandler("GET", "/final", rangeServing(content));
        // The target is absolute and on the other server. Both run on the same machine, but the
        // different port makes it another origin; the relative "/final" above stays on the same
        // one.
        origin.onHandler("GET", "/away", [&](const RecordedRequest &) {
            FakeResponse r;
            r.status = 302;
            r.headers = {{"Location", other.url("/final").toEncoded()}};
            return r;
        });
        other.onHandler("GET", "/final", rangeServing(content));
        HttpStreamProxyServer proxy;
        const HeaderList creds = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"},
                                  {"X-Emby-Token", "emby"},           {"X-Emby-Authorization", "MediaBrowser Token=\"e\""},
                                  {"X-Plex-Token", "plex"},           {"X-AppSecret", "app"},
                                  {"User-Agent", "UA/1"}};

        // curl runs without -L, so getting the content and not a 302 shows that the relay followed
        // the redirect itself.
        QCOMPARE(curl({await(proxy.registerStream(origin.url("/same"), creds, {})).toString()}).body, content);
        QCOMPARE(origin.requestsTo("/final").last().header("Authorization"), QByteArray("Bearer secret"));
        QCOMPARE(origin.requestsTo("/final").last().header("X-Plex-Token"), QByteArray("plex"));

        QCOMPARE(curl({await(proxy.registerStream(origin.url("/away"), creds, {})).toString()}).body, content);
        const RecordedRequest hop = other.requestsTo("/final").last();
        // Goes through the relay's own list of credential names. A name added there also needs an
        // entry in creds above, or its check passes without having tested anything.
        for (const QByteArray &name : credentialHeaderNames())
            QVERIFY2(hop.header(name).isEmpty(), name.constData());
        // The counterpart to the loop above: an ordinary header has to survive the hop, so
        // dropping all headers would not pass.
        QCOMPARE(hop.header("User-Agent"), QByteArray("UA/1"));
    }

    void redirectLoopIs502()
    {
        FakeHttpServer upstream;
        upstream.onHandler("GET", "/loop", [](const RecordedRequest &) {
            FakeResponse r;
            r.status = 302;
            r.headers = {{"Location", "/loop"}};
            return r;
        });
        HttpStreamProxyServer proxy;
        const CurlResult r = curl({await(proxy.registerStream(upstream.url("/loop"), {}, {})).toString()});
        // The player gets an error once the redirects are used up, not the last 302.
        QCOMPARE(r.status, 502);
        QCOMPARE(upstream.requests().size(), 6); // the first request and 5 redirects
    }

    // A moment without free descriptors (many players and their connections at once) must
    // neither stop the relay for the rest of the session nor leave an upstream connect waiting
    // out its whole time limit for an error that has already happened.
    void aMomentWithoutDescriptors()
    {
        FakeHttpServer upstream;
        upstream.onHandler("GET", "/f", rangeServing(relayPattern(5000)));
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(upstream.url("/f"), {}, QString()));

        // The relay's accept meets the shortage.
        const int waiting = connectedInKernel(static_cast<quint16>(local.port()));
        // The client's end is opened before the shortage because it takes a descriptor too. The
        // relay's accept should still be due when the descriptors run out.
        QVERIFY(waiting >= 0);
        {
            NoDescriptorsLeft full;
            // Confirms that descriptors were really taken; without a shortage the rest would prove
            // nothing.
            QVERIFY(!full.taken.empty());
            // Only the accept's turn: anything else that wants a descriptor meanwhile fails too.
            QCoreApplication::processEvents();
        }
        ::close(waiting);
        // A fresh connection shows that the relay still listens after the failed accept. curl runs
        // as a process of its own and needs descriptors, so the shortage has to be over by now.
        const CurlResult after = curl({local.toString()});
        QCOMPARE(after.status, 200);
        QCOMPARE(after.body, relayPattern(5000));

        // An upstream connect that cannot even make its socket fails at once, saying why.
        UpstreamRequest request;
        request.url = upstream.url("/f");
        QString failure;
        // Starts as a kind the test does not accept, so an open that throws nothing fails the
        // check below as well.
        NetworkError::Kind kind = NetworkError::Kind::Other;
        {
            NoDescriptorsLeft full;
            QCoro::Task<std::unique_ptr<RawHttpUpstream>> opening =
                openRawUpstream(request, RawHttpUpstream::socketBufferBytes);
            // A QCoro task runs at once up to its first suspension, so the open has already begun
            // during the shortage. The descriptors are given back before the wait, which could
            // otherwise fail for want of one itself.
            full.release();
            try {
                await(std::move(opening));
            } catch (const NetworkError &e) {
                failure = e.message();
                kind = e.kind();
            }
        }
        QVERIFY2(kind == NetworkError::Kind::Connect, qPrintable(failure));
        // The text is checked as well as the kind, to tell an error reported at once from one that
        // came after the connect limit had run out.
        QVERIFY2(!failure.contains(u"timed out"), qPrintable(failure));
    }

    void expiryAndEviction()
    {
        // Declared before the proxy, which is given a pointer to it, so the clock is destroyed
        // after the proxy.
        ManualClock clock;
        HttpStreamProxyServer proxy(&clock);
        FakeHttpServer upstream;
        upstream.onHandler("GET", "/f", rangeServing("data"));
        const QUrl first = await(proxy.registerStream(upstream.url("/f"), {}, {}));
        // An entry lives 21600 seconds from its last use. The first fetch comes at 21590; the
        // second, at 43180, succeeds only because the first one renewed the entry. After that
        // 21601 idle seconds are one too many, and the answer is 404.
        clock.advance(std::chrono::seconds(21600 - 10));
        QCOMPARE(curl({first.toString()}).status, 200); // renews
        clock.advance(std::chrono::seconds(21600 - 10));
        QCOMPARE(curl({first.toString()}).status, 200);
        clock.advance(std::chrono::seconds(21601));
        QCOMPARE(curl({first.toString()}).status, 404);

        const QUrl oldest = await(proxy.registerStream(upstream.url("/f"), {}, {}));
        // Makes this entry older than the 256 that follow, which all share one time; without the
        // step nothing would mark it as the oldest.
        clock.advance(std::chrono::seconds(1));
        for (int i = 0; i < 256; ++i)
            await(proxy.registerStream(upstream.url("/f"), {}, {}));
        // With the oldest there would be 257 live entries. The count stops at 256, and the 404
        // below shows which one had to go.
        QCOMPARE(proxy.entryCount(), 256);
        QCOMPARE(curl({oldest.toString()}).status, 404);
    }

    void malformedRequests_data()
    {
        // No stream is registered under the id in these paths, so a 404 would mean that the
        // malformed head had been accepted and looked up.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("garbage") << QByteArray("HELLO\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("header without colon") << QByteArray("GET /stream/x/y HTTP/1.1\r\nbroken\r\n\r\n") << QByteArray("HTTP/1.1 400");
        // The single header value of 40000 bytes is well-formed, only too long, hence 431 and not
        // 400.
        QTest::newRow("huge head") << (QByteArray("GET /stream/x/y HTTP/1.1\r\nX: ") + QByteArray(40000, 'a') + "\r\n\r\n")
                                   << QByteArray("HTTP/1.1 431");
        // A lone CR or LF is no line break: a header must not hide behind one.
        QTest::newRow("lone CR") << QByteArray("GET /stream/x/y HTTP/1.1\r\nX-A: 1\rRange: bytes=0-\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400");
        QTest::newRow("lone LF") << QByteArray("GET /stream/x/y HTTP/1.1\nX-A: 1\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("CR in the request line") << QByteArray("GET /stream/x/y\r HTTP/1.1\r\n\r\n")
                                                << QByteArray("HTTP/1.1 400");
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, statusLine);
        HttpStreamProxyServer proxy;
        // Starts the relay without registering a stream; the test needs nothing but its port.
        const QUrl base = await(proxy.ensureStarted());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, base.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(raw);
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        // The wait has to run the event loop, which moves the data of this socket. If no answer
        // comes within five seconds the text stays empty and the check below fails.
        while (!answer.contains("\r\n\r\n") && t.elapsed() < 5000) {
            QTest::qWait(5);
            answer += socket.readAll();
        }
        QVERIFY2(answer.startsWith(statusLine), answer.left(40).constData());
    }

    // A client that never finishes its request head is answered and dropped, not kept for ever.
    void unfinishedHeadTimesOut()
    {
        // Uses the server below the proxy directly, because the head limit can be shortened there.
        // The handler would answer 200, so a 408 shows that it was never reached.
        LoopbackHttpServer server([](const LoopbackRequest &, LoopbackResponse *r) { r->respond(200, {}, "ok"); });
        server.setHeadTimeout(std::chrono::milliseconds(200));
        QVERIFY(server.listen());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.baseUrl().port());
        QVERIFY(socket.waitForConnected(5000));
        // The blank line that ends a head is missing, so the server keeps waiting for more.
        socket.write("GET /x HTTP/1.1\r\nHost: a\r\n");
        QByteArray answer;
        // The condition is evaluated again on every try, and each time it appends what has
        // arrived, so an answer in pieces is put together here.
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n"), 10000);
        QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
        // The answer alone is not enough: the server has to close the connection too, or idle
        // clients would pile up.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    }

    // An upstream head that could frame its body two ways, or that breaks its lines, is refused.
    void doubtfulUpstreamHeadsAre502_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // The body has six bytes: by the first length "!" would be left over, by the second it
        // would not. Two readers could disagree on where the answer ends.
        QTest::newRow("two different lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!");
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello");
        // Twenty digits exceed what 64 bits can hold, so a parser that wraps around would arrive
        // at some other, plausible length.
        QTest::newRow("overlong length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello");
        // Number parsers often accept a plus sign, but Content-Length consists of digits only.
        QTest::newRow("length with a sign") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello");
        QTest::newRow("CR in the reason") << QByteArray("HTTP/1.1 200 O\rK\r\nContent-Length: 5\r\n\r\nhello");
        QTest::newRow("lone LF between headers")
            << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\nContent-Length: 5\r\n\r\nhello");
        // The value alone is 102400 bytes, and the head is complete. The limit must therefore hold
        // even when the end of the head is found, not just while the relay waits for it.
        QTest::newRow("head over the limit in one piece")
            << QByteArray("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(100 * 1024, 'a') + "\r\nContent-Length: 5\r\n\r\nhello");
    }
    void doubtfulUpstreamHeadsAre502()
    {
        QFETCH(QByteArray, answer);
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        serveRaw(upstream, answer, true);
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(upstream.serverPort())), {}, {}));
        QCOMPARE(curl({local.toString()}).status, 502);
    }

    void sameLengthTwiceIsOneLength()
    {
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        // The connection stays open, so the length is the one thing that ends the body; if the
        // relay ignored the repeated header, the answer would not end.
        serveRaw(upstream, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", false);
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(upstream.serverPort())), {}, {}));
        const CurlResult r = curl({local.toString()});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("hello"));
    }

    // An IPv6 upstream gets its address in brackets in the Host header.
    void ipv6UpstreamHostInBrackets()
    {
        QTcpServer upstream;
        QVERIFY2(upstream.listen(QHostAddress::LocalHostIPv6, 0), "needs an IPv6 loopback address");
        QByteArray seen;
        connect(&upstream, &QTcpServer::newConnection, &upstream, [&upstream, &seen] {
            while (QTcpSocket *s = upstream.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s, &seen] {
                    seen += s->readAll();
                    // Collects the request until its head is complete, as the check at the end
                    // needs the whole Host line; the property keeps the answer to one.
                    if (seen.contains("\r\n\r\n") && !s->property("answered").toBool()) {
                        s->setProperty("answered", true);
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                        s->disconnectFromHost();
                    }
                });
            }
        });
        HttpStreamProxyServer proxy;
        const QUrl local =
            await(proxy.registerStream(QUrl(QStringLiteral("http://[::1]:%1/f").arg(upstream.serverPort())), {}, {}));
        QCOMPARE(curl({local.toString()}).status, 200);
        // The leading line break ties the match to the start of a header line, and the port has to
        // follow outside the brackets.
        const QByteArray expected = "\r\nHost: [::1]:" + QByteArray::number(upstream.serverPort()) + "\r\n";
        QVERIFY2(seen.contains(expected), seen.constData());
    }

    // Bodies read straight from the upstream's socket end where their framing says, and a peer
    // that breaks off early gives a short body and a closed connection, not a hang.
    void bodyEndings_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("sentBytes");
        QTest::addColumn<bool>("upstreamCloses");
        QTest::addColumn<int>("expectedBytes");
        // The 17 extra bytes make 3145745, no multiple of a usual block size, so the last piece is
        // a partial one and a relay that moves whole blocks only would lose it.
        const int size = 3 * 1024 * 1024 + 17;
        const QByteArray length = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
        QTest::newRow("length, upstream stays open") << length << size << false << size;
        // Without a length, the close is the only mark of the end.
        QTest::newRow("until the upstream closes") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << size << true << size;
        // Promises 3145745 bytes and sends 3144745. curl treats that as a broken transfer, but the
        // helper does not look at its exit code, so status and short body can still be compared.
        QTest::newRow("upstream closes early") << length << size - 1000 << true << size - 1000;
        // The upstream stays open and sends no body byte, so the relay must finish on the head
        // alone instead of waiting for data.
        QTest::newRow("empty body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 0 << false << 0;
    }
    void bodyEndings()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, sentBytes);
        QFETCH(bool, upstreamCloses);
        QFETCH(int, expectedBytes);
        const QByteArray content = relayPattern(sentBytes);
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        serveRaw(upstream, head + content, upstreamCloses);
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(upstream.serverPort())), {}, {}));
        QElapsedTimer t;
        t.start();
        const CurlResult r = curl({local.toString()});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), expectedBytes);
        QVERIFY(r.body == content.left(expectedBytes));
        // Ten seconds is below the 20 that curl is allowed, so a relay that delivers all the bytes
        // but leaves the connection hanging is caught here.
        QVERIFY2(t.elapsed() < 10000, "the relay did not end the response");
    }

    // A player that drops the connection mid-body (as on every seek) must release the upstream
    // connection, and writing into the dropped connection must not end the process.
    void clientLeavingReleasesUpstream()
    {
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        bool upstreamClosed = false;
        const QByteArray chunk(256 * 1024, 'q');
        QObject::connect(&upstream, &QTcpServer::newConnection, [&] {
            QTcpSocket *s = upstream.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::disconnected, s, [&] { upstreamClosed = true; });
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                s->readAll();
                if (s->property("started").toBool())
                    return;
                s->setProperty("started", true);
                // Promises 1 GiB, far more than the test reads, so the body cannot come to its
                // natural end before the client leaves.
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
                auto feed = [&, s] {
                    // Keeps about 1 MiB queued and is run again whenever some of it has been
                    // written. The state check is needed to leave the loop: on a closed socket the
                    // writes add nothing and the queue would never fill.
                    while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 1024 * 1024)
                        s->write(chunk);
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, feed);
                feed();
            });
        });
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(upstream.serverPort())), {}, {}));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, local.port());
        QVERIFY(client.waitForConnected(5000));
        client.write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        qint64 received = 0;
        // Adds up what is read on each try. More than 4 MiB shows that the body is well under way
        // when the client goes.
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll().size()) > 4 * 1024 * 1024, 10000);
        client.abort();
        QTRY_VERIFY_WITH_TIMEOUT(upstreamClosed, 10000);
    }

    // A player that leaves (a seek, a stop, a fast re-open) before the upstream answered takes
    // the upstream's request with it: a stream, and the playlists and manifests read whole.
    void playerLeavingEndsTheUpstreamOpen_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("manifest");
        // The playlist is registered like a stream and differs in its path; the manifest has its
        // own way of registering, which the flag selects.
        QTest::newRow("stream") << u"/film.mkv"_qs << false;
        QTest::newRow("playlist") << u"/list.m3u8"_qs << false;
        QTest::newRow("manifest") << u"/dash/film.mpd"_qs << true;
    }

    void playerLeavingEndsTheUpstreamOpen()
    {
        QFETCH(QString, path);
        QFETCH(bool, manifest);
        SilentUpstream upstream;
        HttpStreamProxyServer proxy;
        const QUrl local = manifest ? await(proxy.registerManifest(upstream.url(path), {}))
                                    : await(proxy.registerStream(upstream.url(path), {}, {}));
        // The helper waits for exactly one request and one closed connection, so each row needs a
        // fresh upstream.
        QVERIFY(upstreamLetGoWhenPlayerLeaves(upstream, local));
    }

    // Bodies move on worker threads: clients served at once must each get exactly their own bytes,
    // whichever thread relays them.
    void concurrentClientsGetTheirOwnBytes()
    {
        QByteArray content(8 * 1024 * 1024, Qt::Uninitialized);
        // A xorshift generator with a fixed seed gives the same bytes on every run; the seed must
        // not be zero, as zero would stay zero. relayPattern would not do here: it repeats after
        // 26 bytes, so a slice sent to the wrong client could look right.
        quint32 x = 2463534242u;
        for (char &c : content) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        FakeHttpServer upstream;
        upstream.onHandler("GET", "/big", rangeServing(content));
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(upstream.url("/big"), {}, {}));

        constexpr int clients = 16;
        // 8 MiB over 16 clients is 524288 bytes each.
        const qint64 slice = content.size() / clients;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        QList<QByteArray> received(clients);
        for (int i = 0; i < clients; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket *s = socket.get();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &received, i] { received[i] += s->readAll(); });
            s->connectToHost(QHostAddress::LocalHost, local.port());
            // The last client starts at 7864335 and asks up to 8388622, past the final byte at
            // 8388607. The upstream cuts that to 524273 bytes, and mid() in the comparison below
            // is cut the same way.
            const qint64 first = i * slice + i; // unaligned, so no two slices start alike
            // Written before the connection is up: the socket queues it until then. The event loop
            // does not run in between, so all the requests are out together.
            s->write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: x\r\nRange: bytes="
                     + QByteArray::number(first) + '-' + QByteArray::number(first + slice - 1) + "\r\n\r\n");
            sockets.push_back(std::move(socket));
        }
        // The sockets left the unconnected state when they were told to connect, so being back in
        // it means that the relay has ended that response and closed.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(),
                                             [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                                 30000);
        for (int i = 0; i < clients; ++i) {
            const qsizetype headEnd = received[i].indexOf("\r\n\r\n");
            QVERIFY2(received[i].startsWith("HTTP/1.1 206"), received[i].left(40).constData());
            // Compares from just behind the blank line, without the head. The client's number is
            // the failure message, which tells whose bytes were mixed up.
            QVERIFY2(received[i].mid(headEnd + 4) == content.mid(i * slice + i, slice), qPrintable(QString::number(i)));
        }
    }

    // A client that stops reading must not make the relay buffer the rest of the stream.
    void stalledReaderKeepsMemoryFlat()
    {
        // An upstream that writes only as fast as the kernel accepts and counts what left it.
        QTcpServer upstream;
        QVERIFY(upstream.listen(QHostAddress::LocalHost, 0));
        qint64 sent = 0;
        constexpr qint64 total = qint64(512) * 1024 * 1024;
        QByteArray chunk(64 * 1024, 'z');
        QObject::connect(&upstream, &QTcpServer::newConnection, [&] {
            QTcpSocket *s = upstream.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                s->readAll();
                if (s->property("started").toBool())
                    return;
                s->setProperty("started", true);
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(total)
                         + "\r\n\r\n");
                auto feed = [&, s] {
                    // At most about 320 KiB wait in the socket, so sent stays close to what the
                    // kernel has taken. The second condition stops at the promised length, which
                    // is 8192 chunks of 64 KiB.
                    while (s->bytesToWrite() < 256 * 1024 && sent < total) {
                        s->write(chunk);
                        sent += chunk.size();
                    }
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, feed);
                feed();
            });
        });
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(upstream.serverPort())), {}, {}));
        QTcpSocket client;
        // Once its 64 KiB buffer is full the socket stops taking data from the kernel, and since
        // the test never reads, the stall works its way back to the relay.
        client.setReadBufferSize(64 * 1024); // reads a little, then nothing
        client.connectToHost(QHostAddress::LocalHost, local.port());
        QVERIFY(client.waitForConnected(5000));
        client.write("GET " + local.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // A fixed wait, because success means that nothing more happens. It gives a relay that
        // buffers without limit time to run past the bound below.
        QTest::qWait(2500);
        // Kernel socket buffers on both legs plus the relay's own two 1 MiB windows.
        QVERIFY2(sent < qint64(48) * 1024 * 1024, qPrintable(QString::number(sent)));
        // Rules out passing because nothing was relayed at all.
        QVERIFY(sent > 0);
        client.abort();
    }

    void mpvPlaysAndSeeksThroughTheRelay()
    {
        QFile clipFile(makeTestClip({.seconds = 6}));
        QVERIFY(clipFile.open(QIODevice::ReadOnly));
        FakeHttpServer upstream;
        // The clip's bytes are read once and kept in the handler. A request without X-Token gets
        // 403, and mpv is never told about that header, so playback works only if the relay adds
        // it.
        upstream.onHandler("GET", "/v/clip.mkv", [&, content = clipFile.readAll()](const RecordedRequest &r) {
            if (r.header("X-Token") != "t1")
                return FakeResponse::text(403, "missing token");
            return rangeServing(content)(r);
        });
        HttpStreamProxyServer proxy;
        const QUrl local = await(proxy.registerStream(upstream.url("/v/clip.mkv"), {{"X-Token", "t1"}}, QStringLiteral("clip.mkv")));

        mpv_handle *mpv = mpv_create();
        // Null outputs let mpv run without a display or a sound device.
        mpv_set_option_string(mpv, "vo", "null");
        mpv_set_option_string(mpv, "ao", "null");
        // Paused, so that the position read after the seek has not moved on by itself.
        mpv_set_option_string(mpv, "pause", "yes");
        QCOMPARE(mpv_initialize(mpv), 0);
        // Kept in a variable because the command array below only points into it.
        const QByteArray url = local.toEncoded();
        const char *load[] = {"loadfile", url.constData(), nullptr};
        QCOMPARE(mpv_command(mpv, load), 0);
        QVERIFY(waitForEvent(mpv, MPV_EVENT_FILE_LOADED, 20000));
        double duration = 0;
        QCOMPARE(mpv_get_property(mpv, "duration", MPV_FORMAT_DOUBLE, &duration), 0);
        QVERIFY(qAbs(duration - 6.0) < 0.3);
        // "exact" goes to second 4 itself and not to a nearby keyframe, which the tolerance of 0.2
        // seconds depends on.
        const char *seek[] = {"seek", "4", "absolute", "exact", nullptr};
        QCOMPARE(mpv_command(mpv, seek), 0);
        QVERIFY(waitForEvent(mpv, MPV_EVENT_PLAYBACK_RESTART, 20000));
        double pos = 0;
        mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &pos);
        QVERIFY2(qAbs(pos - 4.0) < 0.2, qPrintable(QString::number(pos)));
        mpv_terminate_destroy(mpv);
        // At least one request must have carried a range: mpv could also reach second 4 by reading
        // on from the start, and that would hide a relay which loses the header.
        bool ranged = false;
        for (const auto &r : upstream.requests())
            ranged = ranged || !r.header("Range").isEmpty();
        QVERIFY(ranged);
    }
};

QTEST_GUILESS_MAIN(TestHttpStreamProxy)
#include "tst_http_stream_proxy.moc"
