// The demo media server (and the fake danmaku API) to run by hand or from scripts: prints the
// addresses and the login as KEY=value lines (DEMO_SERVER_URL, DEMO_USER, DEMO_PASSWORD,
// DEMO_ROUTE_URL, DEMO_DANMAKU_URL, ...), then "READY", and serves until SIGINT or SIGTERM.
#include "demo_danmaku_server.h"
#include "demo_media_server.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using tavimo::test::DemoMediaServer;

namespace {
// A connected socket pair: the signal handler writes to [1] and the event loop watches [0]. It is
// global because a signal handler gets no context of its own.
int signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, so Qt must not be called here. write() is allowed
// in a handler, and one byte is enough to wake the notifier in main().
void onSignal(int)
{
    const char byte = 1;
    // Nothing could be done about a failed write at this point, so the result is stored just to
    // satisfy the compiler.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
}
} // namespace

int main(int argc, char **argv)
{
    // Lets the server run without a display, while a platform set by the caller is kept. It must
    // come before QGuiApplication, which reads the variable when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demo Emby/Jellyfin server with a small library"));
    parser.addHelpOption();
    const QCommandLineOption dialect(u"dialect"_qs, u"emby or jellyfin (default emby)"_qs, u"name"_qs, u"emby"_qs);
    const QCommandLineOption user(u"user"_qs, u"user name (default demo)"_qs, u"name"_qs, u"demo"_qs);
    const QCommandLineOption password(u"password"_qs, u"password (default demo)"_qs, u"text"_qs, u"demo"_qs);
    const QCommandLineOption cacheDir(u"cache-dir"_qs, u"folder for the clips"_qs, u"path"_qs);
    const QCommandLineOption routes(u"routes"_qs, u"extra addresses of the same server"_qs, u"count"_qs, u"1"_qs);
    const QCommandLineOption second(u"second-server"_qs, u"also start a second, different server"_qs);
    const QCommandLineOption noClips(u"no-clips"_qs, u"make no clips (streams answer 404)"_qs);
    parser.addOptions({dialect, user, password, cacheDir, routes, second, noClips});
    parser.process(app);

    DemoMediaServer::Options options;
    // Any value other than "jellyfin", in any case, selects Emby; a misspelt dialect is not
    // reported.
    options.dialect = parser.value(dialect).compare(u"jellyfin", Qt::CaseInsensitive) == 0
        ? DemoMediaServer::Dialect::Jellyfin
        : DemoMediaServer::Dialect::Emby;
    options.username = parser.value(user);
    options.password = parser.value(password);
    options.cacheDir = parser.value(cacheDir);
    options.makeClips = !parser.isSet(noClips);
    DemoMediaServer server(options);
    print(u"DEMO_SERVER_URL"_qs, server.baseUrl().toString());
    print(u"DEMO_SERVER_ID"_qs, server.serverId());
    print(u"DEMO_SERVER_NAME"_qs, server.serverName());
    print(u"DEMO_API_PREFIX"_qs, server.apiPrefix());
    print(u"DEMO_USER"_qs, server.username());
    print(u"DEMO_PASSWORD"_qs, server.password());
    print(u"DEMO_USER_ID"_qs, server.userId());
    // toInt() gives 0 for text that is not a number, so such a count adds no routes.
    for (int i = 0; i < parser.value(routes).toInt(); ++i)
        print(u"DEMO_ROUTE_URL"_qs, server.addRoute().toString());

    std::unique_ptr<DemoMediaServer> other;
    if (parser.isSet(second)) {
        // The second server shares the dialect, login and clip settings of the first; its id and
        // name are replaced so that clients see a different server.
        DemoMediaServer::Options o = options;
        o.serverId = u"d3m0d3m0d3m0d3m0d3m0d3m0d3m00002"_qs;
        o.serverName = u"Tavimo Demo 2"_qs;
        other = std::make_unique<DemoMediaServer>(o);
        print(u"DEMO_SECOND_SERVER_URL"_qs, other->baseUrl().toString());
    }
    tavimo::test::DemoDanmakuServer danmaku;
    print(u"DEMO_DANMAKU_URL"_qs, danmaku.baseUrl().toString());
    std::printf("READY\n");
    // Output to a pipe is buffered in full, so without the flush a waiting script would not see
    // READY.
    std::fflush(stdout);

    // The pair has to exist before the handlers are installed, because onSignal() writes to it at
    // once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // quit() makes exec() return, so both signals end in a normal return from main() and the
    // servers are destroyed in order.
    return app.exec();
}
