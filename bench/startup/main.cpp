// Time from process start to the first painted window: the app with no saved server, the app
// with a saved active server whose workspace is its home (the demo server answering on
// loopback, from this process), and a bare Qt Widgets window with one text label. All three run
// on the offscreen platform, in turn, after one untimed run each. Last line: "ratio: X", the
// empty start's median over the bare window's.
#include "demo_media_server.h"

#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runs = 9;
constexpr int timeoutMs = 60000;

// Milliseconds until the program printed its first-frame line; negative when it did not. The
// event loop runs meanwhile, so the demo server in this process answers the app.
double timeToFirstFrame(const QString &program, const QString &home, const QString &screenshot = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVIMO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    // As in a desktop session; without it the toolkit warns at start-up, which the app logs.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (!screenshot.isEmpty())
        env.insert(QStringLiteral("TAVIMO_SCREENSHOT"), screenshot);
    if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    // Kept to say why a program did not report its first frame.
    QTemporaryFile errors;
    errors.open();
    process.setStandardErrorFile(errors.fileName());
    QEventLoop loop;
    QByteArray out;
    double ms = -1;
    QElapsedTimer timer;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += process.readAllStandardOutput();
        if (ms < 0 && out.contains("first frame\n")) {
            ms = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    timer.start();
    process.start(program, {});
    loop.exec();
    if (ms < 0 || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        const QByteArray tail = errors.readAll().right(2000);
        std::fprintf(stderr, "%s (home %s) ended without its first frame: exit status %d, %s\n%s\n",
                     qPrintable(program), qPrintable(home), process.exitCode(),
                     process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", tail.constData());
        return -1;
    }
    return ms;
}

// A settings file whose active server is the demo server, signed in: its home is the workspace.
// The token is written in clear, as an older version kept it; the first (untimed) start moves it
// to the keychain where one runs.
void saveActiveServer(const QString &home, tavimo::test::DemoMediaServer &server)
{
    tavimo::SettingsStore store(home + QStringLiteral("/config/tavimo/settings.json"));
    const QString id = QStringLiteral("bench-demo-server");
    const QJsonObject profile{{u"id"_qs, id},
                              {u"serverType"_qs, u"emby"_qs},
                              {u"username"_qs, server.username()},
                              {u"name"_qs, server.serverName()},
                              {u"baseUrl"_qs, server.baseUrl().toString()},
                              {u"token"_qs, server.issueToken()},
                              {u"userId"_qs, server.userId()},
                              {u"apiPrefix"_qs, server.apiPrefix()}};
    const QString servers = QString::fromUtf8(QJsonDocument(QJsonArray{profile}).toJson(QJsonDocument::Compact));
    if (!store.setString(QStringLiteral("servers_v1"), servers) || !store.setString(QStringLiteral("activeServerId_v1"), id))
        qFatal("could not write the saved server");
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tavimo::test::DemoMediaServer server(tavimo::test::DemoMediaServer::Options{.makeClips = false});
    QTemporaryDir emptyHome;
    QTemporaryDir savedHome;
    saveActiveServer(savedHome.path(), server);
    const QString appBinary = QStringLiteral(TAVIMO_APP_BINARY);
    const QString bareBinary = QStringLiteral(BARE_WINDOW_BINARY);

    // One untimed run of each warms the file cache (and moves the saved token). With
    // STARTUP_SCREENSHOT_DIR set, the app's untimed runs save their first frames there, to see
    // what each case shows.
    const QString shots = qEnvironmentVariable("STARTUP_SCREENSHOT_DIR");
    const QList<std::pair<QString, QString>> kinds = {
        {appBinary, emptyHome.path()}, {appBinary, savedHome.path()}, {bareBinary, emptyHome.path()}};
    std::vector<double> times[3];
    for (int i = -1; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const QString shot = i < 0 && k < 2 && !shots.isEmpty()
                ? QStringLiteral("%1/startup-%2.png").arg(shots, k == 0 ? u"empty"_qs : u"saved-server"_qs)
                : QString();
            const double ms = timeToFirstFrame(kinds[k].first, kinds[k].second, shot);
            if (ms < 0) {
                std::fprintf(stderr, "a program did not report its first frame\n");
                return 1;
            }
            if (i >= 0)
                times[k].push_back(ms);
        }
    }
    const double empty = median(times[0]);
    const double saved = median(times[1]);
    const double bare = median(times[2]);
    std::printf("app, no saved server: median %.1f ms to the first frame over %d runs\n", empty, runs);
    std::printf("app, saved active server (workspace home): median %.1f ms\n", saved);
    std::printf("bare Qt Widgets window with a label: median %.1f ms\n", bare);
    std::printf("saved_server_ratio: %.2f\n", saved / bare);
    std::printf("ratio: %.2f\n", empty / bare);
    return 0;
}
