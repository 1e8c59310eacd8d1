// Prints the median time from process start to the first painted window of the app and of a bare
// Qt Widgets window, both on the offscreen platform; the last line is their ratio.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runs = 9;
constexpr int timeoutMs = 60000;

// Milliseconds until the program printed its first-frame line; negative when it did not.
double timeToFirstFrame(const QString &program, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVIMO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray out;
    while (timer.elapsed() < timeoutMs) {
        if (!process.waitForReadyRead(timeoutMs - int(timer.elapsed())))
            break;
        out += process.readAllStandardOutput();
        if (out.contains("first frame\n")) {
            const double ms = timer.nsecsElapsed() / 1e6;
            process.waitForFinished(timeoutMs);
            return ms;
        }
    }
    process.kill();
    process.waitForFinished();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString appBinary = QStringLiteral(TAVIMO_APP_BINARY);
    const QString bareBinary = QStringLiteral(BARE_WINDOW_BINARY);

    // One untimed run of each warms the file cache.
    timeToFirstFrame(appBinary, home.path());
    timeToFirstFrame(bareBinary, home.path());

    std::vector<double> appTimes, bareTimes;
    for (int i = 0; i < runs; ++i) {
        const double a = timeToFirstFrame(appBinary, home.path());
        const double b = timeToFirstFrame(bareBinary, home.path());
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            return 1;
        }
        appTimes.push_back(a);
        bareTimes.push_back(b);
    }
    const double appMedian = median(appTimes);
    const double bareMedian = median(bareTimes);
    std::printf("app: median %.1f ms to the first frame over %d runs\n", appMedian, runs);
    std::printf("bare Qt Widgets window: median %.1f ms\n", bareMedian);
    std::printf("ratio: %.2f\n", appMedian / bareMedian);
    return 0;
}
