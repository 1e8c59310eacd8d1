/*
 * Checks how reply bodies are read: size caps, inflating of compressed bodies, and the time limits
 * on the head and on the whole exchange. A FakeHttpServer is scripted with one response; the test
 * then either calls send(), which returns the finished body, or calls start() and hands the reply
 * to readBoundedBody(), readReplyBody() or waitForReplyHead(). With start() the reply stays with
 * the test, which can look at its state once reading has ended.
 */
#include "await.h"
#include "fake_http_server.h"
#include "server_api/network/http_client.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include "core/errors.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

// Lets OverCap be stored in a QVariant, which test data columns need; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(tavimo::OverCap)

namespace {

// The letters follow the position, so lost or misplaced pieces show up in a comparison: a missing
// 300-byte chunk shifts the pattern by 14 letters (300 % 26).
QByteArray numberedBody(int size)
{
    QByteArray body;
    for (int i = 0; i < size; ++i)
        body.append(char('a' + i % 26));
    return body;
}

// A zlib stream (deflate with zlib framing): qCompress without its length prefix.
QByteArray deflated(const QByteArray &data)
{
    // The four bytes dropped are Qt's own addition and no part of the zlib format that
    // "Content-Encoding: deflate" stands for.
    return qCompress(data).mid(4);
}

} // namespace

class TestReplyBodyReader : public QObject
{
    Q_OBJECT
private slots:
    void boundedBody_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<OverCap>("mode");
        QTest::addColumn<int>("expectedBytes");
        QTest::addColumn<bool>("overCap");
        // Refuse keeps what came before the cap was passed, so only the flag is checked there.
        QTest::newRow("no cap") << 5000 << 0 << qint64(-1) << OverCap::Refuse << 5000 << false;
        QTest::newRow("refuse: under") << 999 << 0 << qint64(1000) << OverCap::Refuse << 999 << false;
        QTest::newRow("refuse: exactly") << 1000 << 0 << qint64(1000) << OverCap::Refuse << 1000 << false;
        // An expectedBytes of -1 makes the slot skip the comparison of the bytes.
        QTest::newRow("refuse: over") << 1001 << 0 << qint64(1000) << OverCap::Refuse << -1 << true;
        QTest::newRow("refuse: over in pieces") << 4000 << 300 << qint64(1000) << OverCap::Refuse << -1 << true;
        QTest::newRow("truncate: under") << 999 << 0 << qint64(1000) << OverCap::Truncate << 999 << false;
        // The flag differs between the modes at exactly the cap: Truncate sets it as soon as the
        // cap is reached, whether or not more would follow, while Refuse sets it only once the cap
        // is passed.
        QTest::newRow("truncate: exactly") << 1000 << 0 << qint64(1000) << OverCap::Truncate << 1000 << true;
        QTest::newRow("truncate: over") << 3000 << 0 << qint64(1000) << OverCap::Truncate << 1000 << true;
        // The cap falls inside the fourth piece: three pieces make 900 bytes, and only 100 of the
        // next 300 may be kept.
        QTest::newRow("truncate: over in pieces") << 3000 << 300 << qint64(1000) << OverCap::Truncate << 1000 << true;
        QTest::newRow("truncate: zero cap") << 10 << 0 << qint64(0) << OverCap::Truncate << 0 << true;
    }

    void boundedBody()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        QFETCH(qint64, cap);
        QFETCH(OverCap, mode);
        QFETCH(int, expectedBytes);
        QFETCH(bool, overCap);

        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(200, numberedBody(size));
        response.chunkSize = chunk;
        server.on("GET", QStringLiteral("/body"), response);
        const auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/body"));
        ReplyPtr reply = await(client->start(request));

        const BoundedBody body = await(readBoundedBody(reply.get(), cap, mode));
        QCOMPARE(body.overCap, overCap);
        if (expectedBytes >= 0)
            QCOMPARE(body.bytes, numberedBody(size).left(expectedBytes));
        // Holds for the rows that stop early too: a reader that has had enough must end the
        // transfer and not leave it running.
        QVERIFY(reply->isFinished());
    }

    // The client asks for compression itself on a body the reader takes and inflates it there, so
    // that every reader gets the whole body, a body cut inside its stream as a transfer failure,
    // and a cap that counts what the body inflates to; a caller that names its own encodings gets
    // the body as sent.
    void compressedBodies_data()
    {
        const QByteArray text = numberedBody(300000);
        const QByteArray deflate("deflate");
        QTest::addColumn<QByteArray>("callerEncodings");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("whole") << QByteArray() << deflate << deflated(text) << qint64(-1) << text << "";
        // The server is given the shortened bytes as its whole body, so only the zlib stream
        // itself can show that something is missing.
        QTest::newRow("cut inside the stream") << QByteArray() << deflate << deflated(text).chopped(6) << qint64(-1) << QByteArray()
                                               << "Transfer ended before the end of the compressed body";
        // What arrives is far below the cap of 1,048,576 bytes; the read is refused only because
        // the cap counts inflated bytes.
        QTest::newRow("64 KiB that inflate to 64 MiB, cap 1 MiB")
            << QByteArray() << deflate << deflated(QByteArray(64 * 1024 * 1024, 'x')) << qint64(1024 * 1024) << QByteArray()
            << "Response body exceeds 1048576 bytes";
        QTest::newRow("the caller's own encodings") << QByteArray("deflate") << deflate << deflated(text) << qint64(-1)
                                                    << deflated(text) << "";
        QTest::newRow("identity") << QByteArray() << QByteArray("identity") << text << qint64(-1) << text << "";
        // Any other coding cannot be read: a transfer failure that names it, not a body of noise.
        QTest::newRow("a coding not asked for") << QByteArray() << QByteArray("br") << QByteArray("\x1b\x03\x00\xf8")
                                                << qint64(-1) << QByteArray()
                                                << "The server sent the body in an encoding that was not asked for: br";
        // The text is not valid for this coding, and it does not matter: once the caller has named
        // its encodings, the body is passed on without being decoded.
        QTest::newRow("the caller's own coding") << QByteArray("br") << QByteArray("br") << text << qint64(-1) << text << "";
    }
    void compressedBodies()
    {
        QFETCH(QByteArray, callerEncodings);
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, cap);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(200, body);
        response.headers.append({QByteArray("Content-Encoding"), coding});
        server.on("GET", QStringLiteral("/body"), response);
        const auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/body"));
        if (!callerEncodings.isEmpty())
            request.headers.append({QByteArray("Accept-Encoding"), callerEncodings});
        QString actual;
        HttpResponse answer;
        // Success and failure go through the same checks below: an exception fills actual and
        // leaves answer as it was constructed, so a failing row also shows that no partial body
        // came back.
        try {
            answer = await(client->send(request, cap));
        } catch (const std::exception &e) {
            actual = QString::fromUtf8(e.what());
        }
        QCOMPARE(actual, error);
        QCOMPARE(answer.body, expected);
        // The client offers only the codings it can inflate itself, and a caller's own header
        // replaces that offer instead of being added to it.
        QCOMPARE(server.requests().last().header("Accept-Encoding"),
                 callerEncodings.isEmpty() ? QByteArray("gzip, deflate") : callerEncodings);
    }

    // A body that inflates hugely is handed on a bounded share per turn of the loop: the interface
    // keeps being served, and a read whose reader takes all it is given ends at the exchange's
    // time limit, which fires between turns, however much is still to come.
    void inflationLeavesTheLoopItsTurns()
    {
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(200, deflated(QByteArray(64 * 1024 * 1024, 'x')));
        response.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        server.on("GET", QStringLiteral("/bomb"), response);
        const auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/bomb"));
        request.readBufferBytes = bodyReadBufferBytes;
        ReplyPtr reply = await(client->start(request));

        // A queued call that queues itself again runs once per turn of the loop; the last one
        // queued goes with its context.
        qint64 taken = 0, sinceTurn = 0, mostInOneTurn = 0;
        std::function<void()> turn;
        // Declared after turn and so destroyed before it: the call still queued is dropped while
        // the function it refers to exists.
        QObject turns;
        turn = [&] {
            sinceTurn = 0;
            QMetaObject::invokeMethod(&turns, turn, Qt::QueuedConnection);
        };
        turn();
        await(readReplyBody(reply.get(), 256 * 1024, [&](const QByteArray &piece) {
            taken += piece.size();
            sinceTurn += piece.size();
            mostInOneTurn = std::max(mostInOneTurn, sinceTurn);
            // True asks for more, so nothing on the reader's side slows the inflation down.
            return true;
        }));
        QCOMPARE(taken, qint64(64 * 1024 * 1024));
        // At 2 MiB per turn at most, the 64 MiB need at least 32 turns, and timers and other
        // events get served between them.
        QVERIFY2(mostInOneTurn <= 2 * 1024 * 1024, qPrintable(QString::number(mostInOneTurn)));
    }

    void timeLimitHoldsWhileInflating()
    {
        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(200, deflated(QByteArray(16 * 1024 * 1024, 'x')));
        response.headers.append({QByteArray("Content-Encoding"), QByteArray("deflate")});
        response.endless = true; // one zlib stream after another, without end
        server.on("GET", QStringLiteral("/bombs"), response);
        const auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/bombs"));
        request.readBufferBytes = bodyReadBufferBytes;
        // The body has no end, so only this limit can finish the read; it can fire only if
        // inflating gives way to the event loop.
        request.timeout = std::chrono::seconds(1);
        ReplyPtr reply = await(client->start(request));
        // The read returns normally even though the exchange was cut off. The reason is found only
        // by asking the reply afterwards, so a caller that left out throwIfTransportError() would
        // take a partial body for a whole one.
        await(readReplyBody(reply.get(), 256 * 1024, [](const QByteArray &) { return true; }));
        QString error;
        try {
            HttpClient::throwIfTransportError(reply.get());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, requestTimedOutText.toString());
    }

    void headLimit_data()
    {
        QTest::addColumn<int>("headDelayMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("head at once") << 0 << 30000 << true;
        // Delay and limit lie far apart in both rows, so a slow machine cannot turn one result
        // into the other.
        QTest::newRow("head far too late") << 60000 << 50 << false;
    }

    void headLimit()
    {
        QFETCH(int, headDelayMs);
        QFETCH(int, limitMs);
        QFETCH(bool, inTime);

        FakeHttpServer server;
        FakeResponse response = FakeResponse::text(200, "ok");
        response.delayMs = headDelayMs;
        server.on("GET", QStringLiteral("/slow"), response);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/slow"));
        // Takes the request's own stall limit out of play, so that the limit given to
        // waitForReplyHead() is the one under test.
        request.stallTimeout = std::chrono::milliseconds(0);
        const auto client = TavimoHttpClientFactory::createClient();
        // start() hands over the reply without waiting for the head; otherwise the second row
        // would sit here for its 60 s delay.
        ReplyPtr reply = await(client->start(request));

        QCOMPARE(await(waitForReplyHead(reply.get(), std::chrono::milliseconds(limitMs))), inTime);
        // A late head does more than return false: the reply is cancelled as well, so no exchange
        // is left running behind a caller that has given up.
        if (!inTime)
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }
};

QTEST_MAIN(TestReplyBodyReader)
#include "tst_reply_body_reader.moc"
