// Throughput of the loopback stream relay against fetching the same upstream directly: one
// stream, then 32 concurrent range clients (aggregate), with the relay's memory growth over the
// concurrent phase and a digest of every relayed body against the same bytes fetched directly.
// Last line: "ratio: proxied/direct" for the single stream.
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

#include <algorithm>
#include <cstdio>

using namespace tavimo;

namespace {

constexpr qint64 bodySize = qint64(1) << 30;
constexpr int clients = 32;
constexpr qint64 rangeBytes = bodySize / clients;
// The body repeats a block whose length shares no factor with the range sizes, so a byte
// delivered at the wrong offset changes the digest.
constexpr qsizetype patternBytes = 1048573; // prime

const QByteArray &pattern()
{
    static const QByteArray bytes = [] {
        QByteArray b(patternBytes, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char &c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return b;
    }();
    return bytes;
}

// Serves the patterned body of bodySize bytes with Range support.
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
            QByteArray response = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            response += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: "
                + QByteArray::number(end - start + 1) + "\r\nConnection: close\r\n";
            if (ranged)
                response += "Content-Range: bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                    + QByteArray::number(bodySize) + "\r\n";
            s->write(response + "\r\n");
            auto next = std::make_shared<qint64>(start);
            auto feed = [s, next, end] {
                while (s->bytesToWrite() < 4 * 1024 * 1024 && *next <= end) {
                    const qsizetype at = qsizetype(*next % patternBytes);
                    const qint64 n = std::min<qint64>({end + 1 - *next, patternBytes - at, 256 * 1024});
                    s->write(pattern().constData() + at, n);
                    *next += n;
                }
                if (*next > end && s->bytesToWrite() == 0)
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

// Runs the commands at once; returns their results and the wall time until the last one ended.
QList<CurlRun> runAll(const QList<QStringList> &commands, double *wallSeconds = nullptr)
{
    QList<QProcess *> procs;
    QEventLoop loop;
    int running = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &command : commands) {
        auto *p = new QProcess;
        QObject::connect(p, &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        ++running;
        p->start(command.first(), command.mid(1));
        procs.append(p);
    }
    if (running > 0)
        loop.exec();
    if (wallSeconds)
        *wallSeconds = timer.nsecsElapsed() / 1e9;
    QList<CurlRun> out;
    for (QProcess *p : procs) {
        out.append({p->exitCode(), p->readAllStandardOutput()});
        delete p;
    }
    return out;
}

QStringList curl(const QStringList &args)
{
    return QStringList{"curl", "-s", "--max-time", "300"} + args;
}

double downloadSpeed(const QString &url)
{
    const auto runs = runAll({curl({"-o", "/dev/null", "-w", "%{speed_download}", url})});
    return runs[0].exitCode == 0 ? runs[0].out.toDouble() : 0.0;
}

QString rangeOf(int client)
{
    const qint64 start = client * rangeBytes;
    return QStringLiteral("%1-%2").arg(start).arg(start + rangeBytes - 1);
}

// Bytes per second over all clients together, each fetching its own slice of the body.
double concurrentSpeed(const QString &url, int *errors)
{
    QList<QStringList> commands;
    for (int i = 0; i < clients; ++i)
        commands.append(curl({"-o", "/dev/null", "-w", "%{http_code} %{size_download}", "-r", rangeOf(i), url}));
    double seconds = 0;
    const QByteArray expected = "206 " + QByteArray::number(rangeBytes);
    for (const CurlRun &r : runAll(commands, &seconds))
        if (r.exitCode != 0 || r.out != expected)
            ++*errors;
    return double(bodySize) / seconds;
}

// The digest of each body fetched from url (a whole one when ranges is empty), computed outside
// this process so the relay's memory and timing are not touched.
QList<QByteArray> digests(const QString &url, const QStringList &ranges)
{
    QList<QStringList> commands;
    for (const QString &range : ranges.isEmpty() ? QStringList{QString()} : ranges) {
        const QString fetch = range.isEmpty() ? QStringLiteral("curl -sf '%1'").arg(url)
                                              : QStringLiteral("curl -sf -r %1 '%2'").arg(range, url);
        commands.append({"bash", "-o", "pipefail", "-c", fetch + QStringLiteral(" | cksum")});
    }
    QList<QByteArray> out;
    for (const CurlRun &r : runAll(commands))
        out.append(r.exitCode == 0 ? r.out.trimmed() : QByteArray("failed"));
    return out;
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

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

constexpr double mib = 1024.0 * 1024.0;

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
    const QString local =
        run(proxy.registerStream(QUrl(direct), {{"User-Agent", "bench"}}, QStringLiteral("big.mp4"))).toString();
    const int runs = qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") > 0 ? qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") : 7;

    // Direct and proxied fetches alternate, so load from elsewhere on the machine falls on both alike.
    QList<double> directSpeeds, proxiedSpeeds;
    const qint64 rssSingleKb = statusKb("VmRSS:");
    resetPeakRss();
    for (int i = 0; i < runs; ++i) {
        directSpeeds.append(downloadSpeed(direct));
        proxiedSpeeds.append(downloadSpeed(local));
    }
    const qint64 peakSingleKb = statusKb("VmHWM:");

    QList<double> directAggregate, proxiedAggregate;
    int errors = 0;
    const qint64 rssBeforeKb = statusKb("VmRSS:");
    resetPeakRss();
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        directAggregate.append(concurrentSpeed(direct, &errors));
        proxiedAggregate.append(concurrentSpeed(local, &errors));
    }
    const qint64 peakKb = statusKb("VmHWM:");

    // Every relayed body against the same bytes fetched directly, whole and in slices at once.
    QStringList ranges;
    for (int i = 0; i < clients; ++i)
        ranges.append(rangeOf(i));
    const QList<QByteArray> wantSlices = digests(direct, ranges);
    const QList<QByteArray> gotSlices = digests(local, ranges);
    int digestMismatches = 0;
    for (int i = 0; i < clients; ++i) {
        const bool bad = wantSlices[i] == "failed" || wantSlices[i] != gotSlices[i];
        if (bad)
            std::fprintf(stderr, "slice %d: direct %s, relayed %s\n", i, wantSlices[i].constData(), gotSlices[i].constData());
        digestMismatches += bad;
    }
    const QList<QByteArray> wantWhole = digests(direct, {});
    digestMismatches += wantWhole[0] == "failed" || wantWhole != digests(local, {});

    for (int i = 0; i < runs; ++i)
        std::printf("single run %d: direct %.1f MiB/s, proxied %.1f MiB/s\n", i + 1, directSpeeds[i] / mib,
                    proxiedSpeeds[i] / mib);
    for (int i = 0; i < directAggregate.size(); ++i)
        std::printf("%d clients run %d: direct %.1f MiB/s, proxied %.1f MiB/s\n", clients, i + 1,
                    directAggregate[i] / mib, proxiedAggregate[i] / mib);
    const double d = median(directSpeeds);
    const double p = median(proxiedSpeeds);
    const double dc = median(directAggregate);
    const double pc = median(proxiedAggregate);
    std::printf("direct_median_MiB_s: %.1f\n", d / mib);
    std::printf("proxied_median_MiB_s: %.1f\n", p / mib);
    std::printf("concurrent_%d_direct_MiB_s: %.1f\n", clients, dc / mib);
    std::printf("concurrent_%d_proxied_MiB_s: %.1f\n", clients, pc / mib);
    std::printf("concurrent_errors: %d\n", errors);
    std::printf("digest_mismatches: %d of %d bodies\n", digestMismatches, clients + 1);
    std::printf("proxy_peak_rss_growth_MiB (single stream): %.1f\n",
                std::max<qint64>(0, peakSingleKb - rssSingleKb) / 1024.0);
    std::printf("proxy_peak_rss_growth_MiB (concurrent phase): %.1f\n",
                std::max<qint64>(0, peakKb - rssBeforeKb) / 1024.0);
    std::printf("concurrent_ratio: %.3f\n", dc > 0 ? pc / dc : 0.0);
    std::printf("ratio: %.3f\n", d > 0 ? p / d : 0.0);
    upstreamProcess.kill();
    upstreamProcess.waitForFinished();
    return digestMismatches == 0 && errors == 0 ? 0 : 1;
}
