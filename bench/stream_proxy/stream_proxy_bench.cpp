// Throughput of the loopback stream relay against fetching the same upstream directly, the relay's
// peak memory growth, and 32 concurrent range clients. Last line: "ratio: proxied/direct".
#include "streams/relay/http_stream_proxy.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr qint64 bodySize = qint64(1) << 30;

// Serves a generated body of bodySize bytes with Range support.
class Upstream : public QObject
{
public:
    quint16 port = 0;
    void start()
    {
        auto *server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket *s = server->nextPendingConnection())
                serve(s);
        });
    }

private:
    void serve(QTcpSocket *s)
    {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [s] {
            QByteArray head = s->property("head").toByteArray() + s->readAll();
            s->setProperty("head", head);
            if (!head.contains("\r\n\r\n") || s->property("busy").toBool())
                return;
            s->setProperty("busy", true);
            qint64 start = 0, end = bodySize - 1;
            static const QRegularExpression re(QStringLiteral("[Rr]ange: bytes=(\\d+)-(\\d*)"));
            const auto m = re.match(QString::fromLatin1(head));
            const bool ranged = m.hasMatch();
            if (ranged) {
                start = m.captured(1).toLongLong();
                if (!m.captured(2).isEmpty())
                    end = std::min(end, m.captured(2).toLongLong());
            }
            const qint64 length = end - start + 1;
            QByteArray response = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            response += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(length)
                + "\r\nConnection: close\r\n";
            if (ranged)
                response += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                    + QByteArray::number(bodySize) + "\r\n";
            s->write(response + "\r\n");
            auto remaining = std::make_shared<qint64>(length);
            static const QByteArray chunk(256 * 1024, 'v');
            auto feed = [s, remaining] {
                while (s->bytesToWrite() < 4 * 1024 * 1024 && *remaining > 0) {
                    const qint64 n = std::min<qint64>(*remaining, chunk.size());
                    s->write(chunk.constData(), n);
                    *remaining -= n;
                }
                if (*remaining == 0 && s->bytesToWrite() == 0)
                    s->disconnectFromHost();
            };
            connect(s, &QTcpSocket::bytesWritten, s, feed);
            feed();
        });
    }
};

struct CurlRun
{
    int exitCode = -1;
    QByteArray out;
};

QList<CurlRun> runCurls(const QList<QStringList> &argLists)
{
    QList<QProcess *> procs;
    for (const QStringList &args : argLists) {
        auto *p = new QProcess;
        p->start(QStringLiteral("curl"), QStringList{"-s", "--max-time", "300"} + args);
        procs.append(p);
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::all_of(procs.begin(), procs.end(), [](QProcess *p) { return p->state() == QProcess::NotRunning; }))
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    QList<CurlRun> out;
    for (QProcess *p : procs) {
        out.append({p->exitCode(), p->readAllStandardOutput()});
        delete p;
    }
    return out;
}

double downloadSpeed(const QString &url)
{
    const auto runs = runCurls({{"-o", "/dev/null", "-w", "%{speed_download}", url}});
    return runs[0].exitCode == 0 ? runs[0].out.toDouble() : 0.0;
}

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template<typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto r = runner();
    if (!result)
        loop.exec();
    return *result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == u"--serve-upstream") {
        Upstream upstream;
        upstream.start();
        std::printf("%d\n", upstream.port);
        std::fflush(stdout);
        return app.exec();
    }
    // The upstream runs in a process of its own, as a remote server would: it shares no
    // scheduler placement or allocator with the relay, and the relay's memory is measured alone.
    QProcess upstreamProcess;
    upstreamProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-upstream")});
    if (!upstreamProcess.waitForStarted() || !upstreamProcess.waitForReadyRead(10000)) {
        std::fprintf(stderr, "upstream did not start\n");
        return 1;
    }
    const int upstreamPort = upstreamProcess.readLine().trimmed().toInt();
    const QString direct = QStringLiteral("http://127.0.0.1:%1/big.mp4").arg(upstreamPort);

    HttpStreamProxyServer &proxy = HttpStreamProxyServer::instance();
    const QUrl local = run(proxy.registerStream(QUrl(direct), {{"User-Agent", "bench"}}, QStringLiteral("big.mp4")));
    const int runs = qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") > 0 ? qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") : 7;

    // Direct and proxied fetches alternate, so load from elsewhere on the machine falls on both alike.
    QList<double> directSpeeds, proxiedSpeeds;
    const qint64 rssBeforeKb = statusKb("VmRSS:");
    for (int i = 0; i < runs; ++i) {
        directSpeeds.append(downloadSpeed(direct));
        proxiedSpeeds.append(downloadSpeed(local.toString()));
    }
    const qint64 peakKb = statusKb("VmHWM:");

    // 32 concurrent range clients, 8 MiB each, spread over the body.
    QList<QStringList> rangeArgs;
    for (int i = 0; i < 32; ++i) {
        const qint64 start = i * (bodySize / 32);
        rangeArgs.append({"-o", "/dev/null", "-w", "%{http_code} %{size_download}", "-r",
                          QStringLiteral("%1-%2").arg(start).arg(start + 8 * 1024 * 1024 - 1), local.toString()});
    }
    int errors = 0;
    for (const CurlRun &r : runCurls(rangeArgs))
        if (r.exitCode != 0 || r.out != "206 8388608")
            ++errors;

    const double d = median(directSpeeds) / (1024.0 * 1024.0);
    const double p = median(proxiedSpeeds) / (1024.0 * 1024.0);
    for (int i = 0; i < runs; ++i)
        std::printf("run %d: direct %.1f MiB/s, proxied %.1f MiB/s\n", i + 1, directSpeeds[i] / (1024.0 * 1024.0),
                    proxiedSpeeds[i] / (1024.0 * 1024.0));
    std::printf("direct_median_MiB_s: %.1f\n", d);
    std::printf("proxied_median_MiB_s: %.1f\n", p);
    std::printf("proxy_peak_rss_growth_MiB: %.1f\n", std::max<qint64>(0, peakKb - rssBeforeKb) / 1024.0);
    std::printf("concurrent_range_clients: 32 errors: %d\n", errors);
    std::printf("ratio: %.3f\n", d > 0 ? p / d : 0.0);
    upstreamProcess.kill();
    upstreamProcess.waitForFinished();
    return 0;
}
