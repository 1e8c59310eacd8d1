// Costs of the STRM and redirect paths that run before every STRM playback: parsing a text at
// the reading cap, and answering a repeated redirect probe from the cache (one SHA-1 of a short
// text). The last line is the cache-hit figure.
#include "streams/stream_resolver/stream_redirect_resolver.h"
#include "streams/strm/strm_target_parser.h"
#include "streams/strm/strm_text_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace tavimo;

namespace {

// Times two steps separately, each as a loop total divided by its number of rounds. The first
// parses one large text built in memory; the second resolves one URL with fixed headers again and
// again, after a first resolve against a loopback server in this process. That server and the
// resolver share the main thread, so run() has to spin an event loop for either to make progress.
template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto running = runner();
    // A QCoro task starts at once and may end before runner() returns. Its quit() then came before
    // exec() and has no effect, so entering the loop would wait forever.
    if (!result)
        loop.exec();
    return std::move(*result);
}

QString strmTextAtCap()
{
    QString text;
    // One pass adds 124 characters plus four copies of the number, at most 164 for an int, so
    // stopping within 200 of the cap never overshoots it. The text is ASCII, so characters count
    // as bytes.
    for (int i = 0; text.size() < StrmTextReader::maxContentBytes - 200; ++i) {
        text += QStringLiteral("#EXTINF:-1,Channel %1\n#EXTVLCOPT:http-user-agent=Box/%1\n").arg(i);
        // arg() replaces only the lowest-numbered marker, here %1, which leaves the %3A and %2F
        // escapes intact. A second arg() on this string would overwrite the %2F ones.
        text += QStringLiteral("\"http://media.test/live/%1.m3u8|Referer=http%3A%2F%2Fr.test%2F&X-Token=t%1\"\n").arg(i);
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const QString text = strmTextAtCap();
    constexpr int parseRounds = 200;
    QElapsedTimer parseTimer;
    parseTimer.start();
    qsizetype targets = 0;
    for (int i = 0; i < parseRounds; ++i)
        targets += StrmTargetParser::parse(text, 20).size();
    std::printf("strm parse of %lld bytes (20 targets): %.1f us\n", static_cast<long long>(text.toUtf8().size()),
                parseTimer.nsecsElapsed() / 1000.0 / parseRounds);
    // 20 targets in each of 200 rounds make 4000. The check disappears in builds without Qt
    // assertions.
    Q_ASSERT(targets == 20 * parseRounds);

    // One loopback answer for the probe that fills the cache.
    QTcpServer server;
    // No port is given, so the system picks a free one, which serverPort() reports below.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 0\r\n\r\n");
            // Closes only after the pending answer has been written.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/v.mkv").arg(server.serverPort()));
    const StreamHeaders headers{{"User-Agent", "bench"}, {"Cookie", "sid=1"}};
    const auto first = run(StreamRedirectResolver::resolve(url, headers));
    // Without a first answer, the loop below would not be timing hits.
    if (!first) {
        std::printf("probe failed\n");
        return 1;
    }

    constexpr int hitRounds = 20000;
    QElapsedTimer hitTimer;
    hitTimer.start();
    // The figure includes run()'s own event loop object and coroutine for each call, not just the
    // lookup.
    for (int i = 0; i < hitRounds; ++i)
        run(StreamRedirectResolver::resolve(url, headers));
    std::printf("redirect cache hit: %.2f us\n", hitTimer.nsecsElapsed() / 1000.0 / hitRounds);
    return 0;
}
