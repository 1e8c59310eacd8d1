#include "relay_pattern.h"
#include "streams/relay/socket_body_relay.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// A connected pair over loopback; the accepted end is returned as the server side.
std::pair<QTcpSocket *, QTcpSocket *> tcpPair(QTcpServer &server)
{
    auto *client = new QTcpSocket(&server);
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!client->waitForConnected(5000) || !server.waitForNewConnection(5000))
        return {nullptr, nullptr};
    QTcpSocket *accepted = server.nextPendingConnection();
    accepted->setParent(&server);
    return {client, accepted};
}

// The two connections a relay stands between: it reads what writer sends and writes to what
// reader receives. It owns its source descriptor, as with an upstream handed over by its reader.
struct RelayEnds {
    QTcpSocket *writer = nullptr;
    QTcpSocket *reader = nullptr;
    QTcpSocket *targetEnd = nullptr;
    int sourceFd = -1;
};

RelayEnds relayEnds(QTcpServer &server)
{
    const auto [writer, sourceEnd] = tcpPair(server);
    const auto [reader, targetEnd] = tcpPair(server);
    if (!writer || !reader)
        return {};
    const int sourceFd = ::fcntl(static_cast<int>(sourceEnd->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    sourceEnd->abort();
    return {writer, reader, targetEnd, sourceFd};
}

} // namespace

Q_DECLARE_METATYPE(tavimo::SocketBodyRelay::Mode)

// The relay that moves a body from an upstream's socket to the client's once the head is through.
class TestSocketBodyRelay : public QObject
{
    Q_OBJECT
private slots:
    // Both ways of moving bytes (kernel splice and the recv/send fallback) deliver the same body
    // and report how it ended. Writing into a connection that is already shut gives EPIPE, and
    // for splice a SIGPIPE that must not end the process.
    void socketRelayModes_data()
    {
        QTest::addColumn<SocketBodyRelay::Mode>("mode");
        QTest::addColumn<qint64>("announced"); // SocketBodyRelay::untilClose or a byte count
        QTest::addColumn<bool>("sourceCloses");
        QTest::addColumn<bool>("targetShut");
        QTest::addColumn<bool>("complete");
        const qint64 rest = 2 * 1024 * 1024 + 5;
        for (const auto mode : {SocketBodyRelay::Mode::Splice, SocketBodyRelay::Mode::Copy}) {
            const char *name = mode == SocketBodyRelay::Mode::Splice ? "splice" : "copy";
            QTest::addRow("%s: counted", name) << mode << rest << false << false << true;
            QTest::addRow("%s: until close", name) << mode << SocketBodyRelay::untilClose << true << false << true;
            QTest::addRow("%s: source breaks off", name) << mode << rest + 4096 << true << false << false;
            QTest::addRow("%s: client side shut", name) << mode << rest << false << true << false;
        }
    }
    void socketRelayModes()
    {
        QFETCH(SocketBodyRelay::Mode, mode);
        QFETCH(qint64, announced);
        QFETCH(bool, sourceCloses);
        QFETCH(bool, targetShut);
        QFETCH(bool, complete);
        const QByteArray buffered = relayPattern(1000);
        const QByteArray rest = relayPattern(2 * 1024 * 1024 + 5);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const RelayEnds ends = relayEnds(server);
        QVERIFY(ends.writer);
        QTcpSocket *writer = ends.writer;
        QTcpSocket *reader = ends.reader;
        if (targetShut)
            ::shutdown(static_cast<int>(ends.targetEnd->socketDescriptor()), SHUT_WR);
        std::optional<bool> finished;
        SocketBodyRelay relay(ends.sourceFd, static_cast<int>(ends.targetEnd->socketDescriptor()), buffered, announced, mode);
        QObject::connect(&relay, &SocketBodyRelay::finished, [&](bool ok) {
            finished = ok;
            ends.targetEnd->disconnectFromHost();
        });
        relay.start();
        writer->write(rest);
        if (sourceCloses)
            writer->disconnectFromHost();
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += reader->readAll(), finished.has_value() && reader->state() != QAbstractSocket::ConnectedState), 10000);
        got += reader->readAll();
        QCOMPARE(*finished, complete);
        QCOMPARE(relay.mode(), mode);
        QVERIFY(got == (targetShut ? QByteArray() : buffered + rest));
    }

    // A relay stopped mid-body, whatever its threads wait for (a silent upstream, or a client that
    // reads nothing while the upstream still sends), stops at once and releases the upstream.
    void stoppingMidBodyReleasesTheUpstream_data()
    {
        QTest::addColumn<SocketBodyRelay::Mode>("mode");
        QTest::addColumn<bool>("clientReads");
        QTest::addColumn<qint64>("upstreamSends");
        for (const auto mode : {SocketBodyRelay::Mode::Splice, SocketBodyRelay::Mode::Copy}) {
            const char *name = mode == SocketBodyRelay::Mode::Splice ? "splice" : "copy";
            QTest::addRow("%s: silent upstream", name) << mode << true << qint64(0);
            QTest::addRow("%s: client reads nothing", name) << mode << false << qint64(16) * 1024 * 1024;
        }
    }
    void stoppingMidBodyReleasesTheUpstream()
    {
        QFETCH(SocketBodyRelay::Mode, mode);
        QFETCH(bool, clientReads);
        QFETCH(qint64, upstreamSends);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const RelayEnds ends = relayEnds(server);
        QVERIFY(ends.writer);
        if (!clientReads)
            ends.reader->setReadBufferSize(1);
        auto relay = std::make_unique<SocketBodyRelay>(ends.sourceFd, static_cast<int>(ends.targetEnd->socketDescriptor()),
                                                       QByteArray("head of the body"), qint64(1) << 40, mode);
        bool finished = false;
        QObject::connect(relay.get(), &SocketBodyRelay::finished, [&] { finished = true; });
        relay->start();
        if (upstreamSends > 0)
            ends.writer->write(QByteArray(upstreamSends, 'u'));
        // Both sides settle: the first bytes reach the client, and a client that reads nothing
        // leaves the upstream's bytes stuck in the kernel's buffers and the relay's.
        QTRY_VERIFY_WITH_TIMEOUT(ends.reader->bytesAvailable() > 0 || ends.reader->waitForReadyRead(50), 10000);
        QTest::qWait(200);

        QElapsedTimer stopping;
        stopping.start();
        relay.reset();
        QVERIFY2(stopping.elapsed() < 5000, "the relay's stop waited on its body");
        QTRY_VERIFY_WITH_TIMEOUT(ends.writer->state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(!finished);
    }

    // A source that goes silent ends the body as broken once the idle limit has passed; a client
    // that reads nothing (a paused player) does not: the relay then waits for the client, not the
    // source.
    void idleLimitCountsOnlyTheSource_data()
    {
        QTest::addColumn<SocketBodyRelay::Mode>("mode");
        QTest::addColumn<bool>("clientReads");
        for (const auto mode : {SocketBodyRelay::Mode::Splice, SocketBodyRelay::Mode::Copy}) {
            const char *name = mode == SocketBodyRelay::Mode::Splice ? "splice" : "copy";
            QTest::addRow("%s: silent source", name) << mode << true;
            QTest::addRow("%s: client reads nothing", name) << mode << false;
        }
    }
    void idleLimitCountsOnlyTheSource()
    {
        QFETCH(SocketBodyRelay::Mode, mode);
        QFETCH(bool, clientReads);
        constexpr std::chrono::milliseconds idle{300};
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const RelayEnds ends = relayEnds(server);
        QVERIFY(ends.writer);
        if (!clientReads)
            ends.reader->setReadBufferSize(1);
        SocketBodyRelay relay(ends.sourceFd, static_cast<int>(ends.targetEnd->socketDescriptor()), QByteArray("head"),
                              qint64(1) << 40, mode);
        relay.setIdleLimit(idle);
        std::optional<bool> finished;
        QObject::connect(&relay, &SocketBodyRelay::finished, [&](bool complete) { finished = complete; });
        if (!clientReads) {
            // More than every buffer between the two ends holds, so that the relay ends up
            // waiting for the client with the source's bytes still coming. The first of them
            // wait in the kernel before the relay starts.
            ends.writer->write(QByteArray(32 * 1024 * 1024, 'u'));
            QVERIFY(ends.writer->waitForBytesWritten(5000));
            relay.start();
            QTest::qWait(int(idle.count()) * 6);
            QVERIFY2(!finished, "a client that reads nothing ended the body");
            QVERIFY(ends.writer->bytesToWrite() > 0);
            return;
        }
        relay.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 10000);
        QCOMPARE(*finished, false);
        QCOMPARE(relay.mode(), mode);
        QTRY_VERIFY_WITH_TIMEOUT(ends.writer->state() == QAbstractSocket::UnconnectedState, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSocketBodyRelay)
#include "tst_socket_body_relay.moc"
