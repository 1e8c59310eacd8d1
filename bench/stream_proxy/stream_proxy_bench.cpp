// Throughput of the loopback stream relay against fetching the same upstream directly: one
// stream in pairs of a direct and a relayed fetch, then 32 concurrent range clients (aggregate),
// with the relay's memory growth over the concurrent phase and a digest of every relayed body
// against the same bytes fetched directly, and the relay's CPU time and wake-ups per GiB, which
// the machine's load does not blur, and the time a seek takes: a 64 KiB range at a new offset,
// request to last byte, directly and through the relay. The upstream serves a file with
// sendfile, as a real file server does. Last line: "ratio: X", the median over the pairs of
// relayed / direct for one stream.
#include "streams/relay/http_stream_proxy.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavimo;

namespace {

constexpr qint64 bodySize = qint64(1) << 30;
constexpr int clients = 32;
constexpr qint64 rangeBytes = bodySize / clients;
// A seek as a player makes one: a short range at a new offset.
constexpr qint64 seekBytes = 64 * 1024;
constexpr int seeks = 41;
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

// Serves the patterned body of bodySize bytes with Range support, as a file server does: the
// body is a file (in the page cache after it is written) that each connection's thread hands to
// the kernel with sendfile, so the upstream costs next to nothing and is not what is measured.
class Upstream
{
public:
    explicit Upstream(const QString &dir) : m_path((dir + u"/body.bin"_qs).toLocal8Bit())
    {
        QFile f(QString::fromLocal8Bit(m_path));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the upstream's body");
        for (qint64 at = 0; at < bodySize;) {
            const qint64 n = std::min<qint64>(patternBytes, bodySize - at);
            f.write(pattern().constData(), n);
            at += n;
        }
    }

    // Listens on loopback and returns the port; connections are served on threads of their own.
    quint16 start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listener, 128) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            qFatal("upstream cannot listen");
        std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd >= 0)
                    std::thread([this, fd] { serve(fd); }).detach();
            }
        }).detach();
        return ntohs(addr.sin_port);
    }

private:
    void serve(int fd)
    {
        QByteArray head;
        char buf[4096];
        while (!head.contains("\r\n\r\n")) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            head.append(buf, n);
        }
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
        response += "\r\n";
        const int file = ::open(m_path.constData(), O_RDONLY);
        bool ok = file >= 0 && ::write(fd, response.constData(), size_t(response.size())) == response.size();
        off_t offset = start;
        while (ok && offset <= end) {
            const ssize_t sent = ::sendfile(fd, file, &offset, size_t(end + 1 - offset));
            ok = sent > 0;
        }
        if (file >= 0)
            ::close(file);
        ::shutdown(fd, SHUT_WR);
        // Drain until the client closes, so that the last bytes are not reset away.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
    }

    QByteArray m_path;
    int m_listener = -1;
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

// Milliseconds from the request to the last byte of a 64 KiB range at the offset, the
// connection included (curl's own clock, so its start-up is not counted); negative on failure.
double seekMs(const QString &url, qint64 offset)
{
    const QString range = QStringLiteral("%1-%2").arg(offset).arg(offset + seekBytes - 1);
    const auto runs = runAll({curl({"-o", "/dev/null", "-w", "%{http_code} %{time_total}", "-r", range, url})});
    const QList<QByteArray> fields = runs[0].out.split(' ');
    if (runs[0].exitCode != 0 || fields.value(0) != "206")
        return -1;
    return fields.value(1).toDouble() * 1000;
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

// CPU time of this process (the relay's threads; the upstream and curl run in processes of
// their own), which the machine's load does not stretch as it does wall time.
struct ProcessCost
{
    double cpuSeconds = 0;
    long wakeUps = 0; // voluntary context switches: each a wait for a socket and a trip through the scheduler

    static ProcessCost now()
    {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6, u.ru_nvcsw};
    }
};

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
        // The body's file goes where STREAM_PROXY_DIR says, else in the temporary folder.
        QTemporaryDir dir(qEnvironmentVariable("STREAM_PROXY_DIR", QDir::tempPath()) + u"/stream_proxy-XXXXXX"_qs);
        Upstream upstream(dir.path());
        std::printf("%d\n", upstream.start());
        std::fflush(stdout);
        return app.exec();
    }
    // The upstream runs in a process of its own, as a remote server would: it shares no
    // scheduler placement or allocator with the relay, and the relay's memory is measured alone.
    QProcess upstreamProcess;
    upstreamProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-upstream")});
    if (!upstreamProcess.waitForStarted() || !upstreamProcess.waitForReadyRead(120000)) {
        std::fprintf(stderr, "upstream did not start\n");
        return 1;
    }
    const int upstreamPort = upstreamProcess.readLine().trimmed().toInt();
    const QString direct = QStringLiteral("http://127.0.0.1:%1/big.mp4").arg(upstreamPort);

    HttpStreamProxyServer &proxy = HttpStreamProxyServer::instance();
    const QString local =
        run(proxy.registerStream(QUrl(direct), {{"User-Agent", "bench"}}, QStringLiteral("big.mp4"))).toString();
    const int runs = qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") > 0 ? qEnvironmentVariableIntValue("STREAM_PROXY_RUNS") : 21;

    // Pairs of one direct and one relayed fetch, back to back, the one going first alternating:
    // load from elsewhere on the machine falls on both of a pair alike, and neither always runs
    // on a cache the other warmed. Each pair gives a ratio; the figure is their median.
    QList<double> directSpeeds, proxiedSpeeds, pairRatios, relayCpu, relayWakeUps;
    const qint64 rssSingleKb = statusKb("VmRSS:");
    resetPeakRss();
    for (int i = 0; i < runs; ++i) {
        double d = 0, p = 0;
        const auto relayed = [&] {
            const ProcessCost before = ProcessCost::now();
            p = downloadSpeed(local);
            const ProcessCost after = ProcessCost::now();
            relayCpu.append(after.cpuSeconds - before.cpuSeconds);
            relayWakeUps.append(double(after.wakeUps - before.wakeUps));
        };
        if (i % 2 == 0) {
            d = downloadSpeed(direct);
            relayed();
        } else {
            relayed();
            d = downloadSpeed(direct);
        }
        directSpeeds.append(d);
        proxiedSpeeds.append(p);
        pairRatios.append(d > 0 ? p / d : 0.0);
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

    // Seeks, alternating which goes first, at offsets spread over the body.
    QList<double> directSeeks, relayedSeeks;
    for (int i = 0; i < seeks; ++i) {
        const qint64 offset = (bodySize - seekBytes) / seeks * i + i * 4099;
        const double first = seekMs(i % 2 ? local : direct, offset);
        const double second = seekMs(i % 2 ? direct : local, offset);
        if (first < 0 || second < 0)
            ++errors;
        directSeeks.append(i % 2 ? second : first);
        relayedSeeks.append(i % 2 ? first : second);
    }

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
        std::printf("pair %d (%s first): direct %.1f MiB/s, proxied %.1f MiB/s, ratio %.3f, relay CPU %.0f ms, %.0f wake-ups\n",
                    i + 1, i % 2 == 0 ? "direct" : "relayed", directSpeeds[i] / mib, proxiedSpeeds[i] / mib, pairRatios[i],
                    relayCpu[i] * 1000, relayWakeUps[i]);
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
    // The body is 1 GiB, so the CPU time of one relayed fetch is its cost per GiB.
    std::printf("relay_cpu_ms_per_GiB (one stream, median): %.0f\n", median(relayCpu) * 1000);
    std::printf("relay_wake_ups_per_GiB (one stream, median): %.0f\n", median(relayWakeUps));
    std::printf("seek_64KiB_ms (median of %d): direct %.2f, relayed %.2f\n", seeks, median(directSeeks),
                median(relayedSeeks));
    std::printf("concurrent_ratio: %.3f\n", dc > 0 ? pc / dc : 0.0);
    std::printf("ratio of the medians: %.3f\n", d > 0 ? p / d : 0.0);
    std::printf("ratio: %.3f\n", median(pairRatios));
    upstreamProcess.kill();
    upstreamProcess.waitForFinished();
    return digestMismatches == 0 && errors == 0 ? 0 : 1;
}
