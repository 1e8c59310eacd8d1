#include "await.h"
#include "fake_http_server.h"
#include "server_api/network/http_client.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

Q_DECLARE_METATYPE(tavimo::OverCap)

namespace {

QByteArray numberedBody(int size)
{
    QByteArray body;
    for (int i = 0; i < size; ++i)
        body.append(char('a' + i % 26));
    return body;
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
        QTest::newRow("refuse: over") << 1001 << 0 << qint64(1000) << OverCap::Refuse << -1 << true;
        QTest::newRow("refuse: over in pieces") << 4000 << 300 << qint64(1000) << OverCap::Refuse << -1 << true;
        QTest::newRow("truncate: under") << 999 << 0 << qint64(1000) << OverCap::Truncate << 999 << false;
        QTest::newRow("truncate: exactly") << 1000 << 0 << qint64(1000) << OverCap::Truncate << 1000 << true;
        QTest::newRow("truncate: over") << 3000 << 0 << qint64(1000) << OverCap::Truncate << 1000 << true;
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
        QVERIFY(reply->isFinished());
    }

    void headLimit_data()
    {
        QTest::addColumn<int>("headDelayMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("head at once") << 0 << 30000 << true;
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
        request.stallTimeout = std::chrono::milliseconds(0);
        const auto client = TavimoHttpClientFactory::createClient();
        ReplyPtr reply = await(client->start(request));

        QCOMPARE(await(waitForReplyHead(reply.get(), std::chrono::milliseconds(limitMs))), inTime);
        if (!inTime)
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }
};

QTEST_MAIN(TestReplyBodyReader)
#include "tst_reply_body_reader.moc"
