// Time from process start to the first painted window: the app with no saved server, the app
// with a saved active server whose workspace is its home, timed until the home's first rows of
// items were painted (the demo server answering on loopback, from this process), and a bare Qt
// Widgets window with one text label. All three run in turn, after one untimed run each, on the
// offscreen platform and, when there is a display, on it (xcb), where the window system and GL
// are real. Then the resident memory of the app idling on that home, against the bare window's.
// Last line: the empty start's and the saved-server start's medians over the bare window's on
// the display, and the idle home's memory. The saved server's token is in the keyring, as a
// user has it: the benchmark runs itself in a D-Bus session of its own with an unlocked
// gnome-keyring (as scripts/test does), its home a temporary folder.
#include "await.h"
#include "demo_media_server.h"

#include "core/app_config.h"
#include "core/secret_store.h"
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
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 9;
constexpr int timeoutMs = 60000;
// Set in the benchmark's own D-Bus session, where the keyring runs.
constexpr const char *inKeyringSession = "STARTUP_IN_KEYRING_SESSION";
constexpr int keyringWriteLimitMs = 20000;

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QProcessEnvironment environment(const QString &platform, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    // As in a desktop session; without it the toolkit warns at start-up, which the app logs.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

// Milliseconds until the program printed its first-frame line; negative when it did not. The
// event loop runs meanwhile, so the demo server in this process answers the app. endPoint is
// "1" (the first frame) or "home" (the home's rows painted); with idleMs > 0 the program is left
// running that long after it and *rssKb gets its resident memory before it is ended.
double timeToFirstFrame(const QString &program, const QString &platform, const QString &home,
                        const QString &endPoint, const QString &screenshot = {}, int idleMs = 0, qint64 *rssKb = nullptr)
{
    QProcess process;
    QProcessEnvironment env = environment(platform, home);
    env.insert(idleMs > 0 ? QStringLiteral("TAVIMO_REPORT_FIRST_FRAME") : QStringLiteral("TAVIMO_EXIT_AFTER_FIRST_FRAME"),
               endPoint);
    if (!screenshot.isEmpty())
        env.insert(QStringLiteral("TAVIMO_SCREENSHOT"), screenshot);
    process.setProcessEnvironment(env);
    // Kept to say why a program did not report its first frame.
    QTemporaryFile errors;
    errors.open();
    process.setStandardErrorFile(errors.fileName());
    QEventLoop loop;
    QByteArray out;
    double ms = -1;
    QElapsedTimer timer;
    const auto read = [&] {
        out += process.readAllStandardOutput();
        if (ms < 0 && out.contains("first frame\n")) {
            ms = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, read);
    // A program that printed its line and ended at once may be seen ending first.
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        read();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    timer.start();
    process.start(program, {});
    loop.exec();
    if (ms >= 0 && idleMs > 0) {
        QEventLoop idle;
        QTimer::singleShot(idleMs, &idle, &QEventLoop::quit);
        idle.exec();
        *rssKb = residentKb(process.processId());
        process.kill();
    }
    // waitForFinished says false for a program already seen ending.
    if (ms < 0 || (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))) {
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
// The token is in the keyring under the app's own service name and the profile holds none, as
// the app saves it.
void saveActiveServer(const QString &home, tavimo::test::DemoMediaServer &server)
{
    tavimo::SettingsStore store(home + QStringLiteral("/config/tavimo/settings.json"));
    const QString id = QStringLiteral("bench-demo-server");
    tavimo::KeychainSecretStore keyring(tavimo::toId(tavimo::AppConfig::current().product()));
    // A keyring that could not open its login collection asks for a password through a prompt
    // that never comes here: give up soon rather than wait for it.
    try {
        tavimo::test::await(keyring.write(u"serverSecret_v1:"_qs + id, server.issueToken()), keyringWriteLimitMs);
    } catch (const std::exception &e) {
        qFatal("could not store the token in the keyring (run the benchmark again): %s", e.what());
    }
    const QJsonObject profile{{u"id"_qs, id},
                              {u"serverType"_qs, u"emby"_qs},
                              {u"username"_qs, server.username()},
                              {u"name"_qs, server.serverName()},
                              {u"baseUrl"_qs, server.baseUrl().toString()},
                              {u"userId"_qs, server.userId()},
                              {u"apiPrefix"_qs, server.apiPrefix()}};
    const QString servers = QString::fromUtf8(QJsonDocument(QJsonArray{profile}).toJson(QJsonDocument::Compact));
    if (!store.setString(QStringLiteral("servers_v1"), servers) || !store.setString(QStringLiteral("activeServerId_v1"), id))
        qFatal("could not write the saved server");
}

// Runs this program again inside a D-Bus session of its own with an unlocked keyring whose
// files go in a temporary home; the session ends with it. Returns its exit status.
int runInKeyringSession()
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        qFatal("cannot find this program's file");
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary folder for the keyring");
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        setenv(inKeyringSession, "1", 1);
        const char *script =
            "echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\"";
        execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self, static_cast<char *>(nullptr));
        std::perror("dbus-run-session");
        std::_Exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Medians
{
    double empty = 0, saved = 0, bare = 0;
};

// One untimed run of each warms the file cache and the keyring's daemon, then the rounds.
// With STARTUP_SCREENSHOT_DIR set, the app's untimed runs save their first frames there.
std::optional<Medians> measure(const QString &platform, const QString &emptyHome, const QString &savedHome)
{
    const QString appBinary = QStringLiteral(TAVIMO_APP_BINARY);
    const QString bareBinary = QStringLiteral(BARE_WINDOW_BINARY);
    const QString shots = qEnvironmentVariable("STARTUP_SCREENSHOT_DIR");
    struct Kind
    {
        QString program, home, endPoint, name;
    };
    const QList<Kind> kinds = {{appBinary, emptyHome, u"1"_qs, u"empty"_qs},
                               {appBinary, savedHome, u"home"_qs, u"saved-server"_qs},
                               {bareBinary, emptyHome, u"1"_qs, QString()}};
    std::vector<double> times[3];
    for (int i = -1; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const QString shot = i < 0 && k < 2 && !shots.isEmpty()
                ? QStringLiteral("%1/startup-%2-%3.png").arg(shots, platform, kinds[k].name)
                : QString();
            const double ms = timeToFirstFrame(kinds[k].program, platform, kinds[k].home, kinds[k].endPoint, shot);
            if (ms < 0)
                return std::nullopt;
            if (i >= 0)
                times[k].push_back(ms);
        }
    }
    return Medians{median(times[0]), median(times[1]), median(times[2])};
}

void print(const QString &platform, const Medians &m)
{
    const QByteArray p = platform.toLatin1();
    std::printf("%s: app, no saved server: median %.1f ms to the first frame over %d runs\n", p.constData(), m.empty, runs);
    std::printf("%s: app, saved active server: median %.1f ms to the home's rows on screen\n", p.constData(), m.saved);
    std::printf("%s: bare Qt Widgets window with a label: median %.1f ms\n", p.constData(), m.bare);
    std::printf("%s: saved_server_ratio: %.2f, ratio: %.2f\n", p.constData(), m.saved / m.bare, m.empty / m.bare);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty(inKeyringSession))
        return runInKeyringSession();
    // The benchmark's own window system is never shown; the children pick theirs.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tavimo::test::DemoMediaServer server(tavimo::test::DemoMediaServer::Options{.makeClips = false});
    QTemporaryDir emptyHome;
    QTemporaryDir savedHome;
    saveActiveServer(savedHome.path(), server);

    QStringList platforms{u"offscreen"_qs};
    if (display)
        platforms << u"xcb"_qs;
    Medians last;
    for (const QString &platform : platforms) {
        const std::optional<Medians> m = measure(platform, emptyHome.path(), savedHome.path());
        if (!m) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            return 1;
        }
        print(platform, *m);
        last = *m;
    }

    // Memory: the app left idle for a while on its home with the rows shown, and the bare window.
    const QString platform = platforms.last();
    qint64 appKb = -1, bareKb = -1;
    for (int i = 0; i < 3; ++i) {
        qint64 kb = -1;
        if (timeToFirstFrame(QStringLiteral(TAVIMO_APP_BINARY), platform, savedHome.path(), u"home"_qs, {}, 3000, &kb) < 0)
            return 1;
        appKb = appKb < 0 ? kb : std::min(appKb, kb);
        if (timeToFirstFrame(QStringLiteral(BARE_WINDOW_BINARY), platform, emptyHome.path(), u"1"_qs, {}, 3000, &kb) < 0)
            return 1;
        bareKb = bareKb < 0 ? kb : std::min(bareKb, kb);
    }
    std::printf("%s: resident memory idle, least of 3: app on its home %.1f MB, bare window %.1f MB\n",
                qPrintable(platform), appKb / 1024.0, bareKb / 1024.0);
    std::printf("%s_ratio: %.2f, %s_saved_server_ratio: %.2f, idle_home_mb: %.1f\n", qPrintable(platform),
                last.empty / last.bare, qPrintable(platform), last.saved / last.bare, appKb / 1024.0);
    return 0;
}
