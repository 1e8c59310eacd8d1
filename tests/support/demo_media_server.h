#pragma once

#include "demo_library.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tavimo::test {

enum class DemoServerDialect { Emby, Jellyfin };
} // namespace tavimo::test
Q_DECLARE_METATYPE(tavimo::test::DemoServerDialect)
namespace tavimo::test {

struct DemoMediaServerOptions
{
    DemoServerDialect dialect = DemoServerDialect::Emby;
    QString username = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
    QString serverId = QStringLiteral("d3m0d3m0d3m0d3m0d3m0d3m0d3m00001");
    QString serverName = QStringLiteral("Tavimo Demo");
    // Where the clips are made and kept; blank: $TAVIMO_TEST_CLIP_DIR, else a folder of this
    // process. Clips already there are reused.
    QString cacheDir;
    // false: no clips are made (faster start); playback info still lists the sources, but
    // their streams answer 404.
    bool makeClips = true;
};

// A fake Emby/Jellyfin server with a small real library, for tests, the page tour and manual
// runs (the `demo_media_server` executable). It listens on 127.0.0.1 only, on a port the kernel
// picks (port 0), and answers the REST calls the app's server client makes.
//
// Start one:
//     DemoMediaServer server;                        // Emby dialect, user "demo", password "demo"
//     DemoMediaServer jelly({.dialect = DemoMediaServer::Dialect::Jellyfin, .password = "pw"});
//     server.baseUrl();                              // http://127.0.0.1:PORT  (no API prefix)
//     // log in with host = baseUrl().toString(), server.username(), server.password():
//     TavimoEmbyAdapter(MediaServerType::Emby, deviceId).authenticate(
//         {server.baseUrl().toString(), server.username(), server.password(), std::nullopt, "http"});
//     co_await appState.serverSessions().addServer({}, server.baseUrl().toString(), {}, server.password(), {}, {},
//                                 "http", server.username());   // as the tour does
// Tests that need no playback pass .makeClips = false: the start is then instant.
//
// Dialects and prefixes: the Emby dialect answers under "/emby" and without a prefix, the
// Jellyfin dialect without a prefix, under "/jellyfin" and under the legacy "/emby". Paths are case-insensitive, like the
// real servers'. Both dialects answer the same library; they differ in product name, image-tag
// and genre shapes, and in which intro-marker path answers (Emby: "Episodes/{id}/IntroTimestamps",
// Jellyfin: "Videos/{id}/IntroTimestamps").
//
// Library (see DemoLibrary for the fixed ids): views "Movies" (lib-movies) and "Shows"
// (lib-shows); eight movies (101..108); series 201 "Harbor Detectives" (Ended) and 202
// "Starlight Kitchen" (Continuing), each with seasons "<series>-1", "<series>-2" of three
// episodes "<season>-1".."<season>-3". Every item has Primary, Backdrop and Thumb images drawn
// with its title in its own colour; persons have Primary images. Every playable item has two
// media sources ("<id>_1080p", "<id>_720p": mkv, h264, AAC Chinese + English, an embedded
// Chinese subtitle, and an external English .srt), 30 s long, served with byte ranges from clips
// ffmpeg makes once into the cache folder.
//
// Faults, per path: setFault("/Users/*/Views", {.status = 500}) — the pattern is matched against
// the whole request path without its API prefix and query ("/Users/<uid>/Items", not
// "/emby/Users/..."), ignoring case; '*' matches any run of characters, slashes included, so
// "/Users/*" hits everything under /Users. Setting a pattern again replaces its fault.
// A fault can delay the answer, hold it until the test releases it, replace its status, send a
// malformed body, or make item lists ignore StartIndex/Limit; `times` limits how many requests
// it hits (-1: all).
//
// Request log: every request, on every listener, with its headers, in arrival order.
//
// Routes: addRoute() opens another listener that is the same server (same server id, same
// library and user state, same tokens) and returns its base URL; "System/Ext/ServerDomains"
// lists the main address and every route. A second, different server is simply a second
// DemoMediaServer with its own serverId.
class DemoMediaServer : public QObject
{
    Q_OBJECT
public:
    using Dialect = DemoServerDialect;
    using Options = DemoMediaServerOptions;

    struct Fault
    {
        std::optional<int> status; // answer with this status and a short JSON error body
        int delayMs = 0;           // wait before answering
        bool malformedBody = false; // a 200 whose JSON body is cut off
        bool ignorePaging = false;  // item lists return every match, whatever StartIndex/Limit say
        int times = -1;             // requests it applies to; -1: every request
        bool held = false;          // the answer waits for releaseHeld()
    };

    struct Request : RecordedRequest
    {
        QString apiPath; // the path without its API prefix, such as "/Users/<uid>/Views"
        QString apiPrefix; // "", "emby" or "jellyfin"
        quint16 port = 0;  // the listener that received it
        QString queryValue(const QString &name) const; // first value, case-insensitive name, decoded
    };

    explicit DemoMediaServer(Options options = {}, QObject *parent = nullptr);
    explicit DemoMediaServer(QObject *parent) : DemoMediaServer(Options{}, parent) {}
    ~DemoMediaServer() override;

    QUrl baseUrl() const; // http://127.0.0.1:PORT
    quint16 port() const;
    Dialect dialect() const { return m_options.dialect; }
    QString username() const { return m_options.username; }
    QString password() const { return m_options.password; }
    QString serverId() const { return m_options.serverId; }
    QString serverName() const { return m_options.serverName; }
    QString userId() const { return m_userId; }
    // The preferred API prefix of the dialect: "emby" or "" (Jellyfin).
    QString apiPrefix() const;

    // A token as if a login had happened, for tests that skip the login.
    QString issueToken();
    // Every issued token stops working (a server-side logout or a token reset).
    void revokeTokens() { m_tokens.clear(); }

    // Another address of the same server; see the class comment.
    QUrl addRoute(const QString &name = {});
    QList<QUrl> routeUrls() const;
    // The manifest of the demo plugin that the server offers, and its market list.
    QUrl demoPluginManifestUrl() const;
    QUrl demoPluginRegistryUrl() const;

    void setFault(const QString &pathPattern, Fault fault);
    void clearFaults() { m_faults.clear(); }
    // Sends every answer a held fault withheld and returns how many; later held requests wait for
    // the next release.
    int releaseHeld();

    const QList<Request> &requests() const { return m_requests; }
    // Requests whose API path matches the pattern (same rules as faults).
    QList<Request> requestsTo(const QString &pathPattern) const;
    void clearRequests() { m_requests.clear(); }

    DemoLibrary &library() { return m_library; }
    const DemoLibrary &library() const { return m_library; }

    // The clips behind the two media sources (empty when makeClips is false).
    QString clipPath1080() const { return m_clip1080; }
    QString clipPath720() const { return m_clip720; }

    // The picture served for an image request, as drawn (before scaling to maxWidth).
    QImage drawImage(const QString &itemId, const QString &imageType) const;

signals:
    void requestReceived(const QString &apiPath);

private:
    class Call; // one request's answers (demo_media_server_call.h)

    struct Listener
    {
        std::unique_ptr<FakeHttpServer> http;
        QString name;
    };

    void listen(const QString &name);
    FakeResponse handle(const RecordedRequest &raw, quint16 port);
    FakeResponse route(const Request &request, bool ignorePaging);
    // The demo plugin source under "/plugin-source/" (demo_media_server_plugins.cpp).
    std::optional<FakeResponse> pluginSourceResponse(const Request &request) const;
    void makeClips();

    Options m_options;
    QString m_userId;
    DemoLibrary m_library;
    std::vector<Listener> m_listeners;
    QSet<QString> m_tokens;
    QList<std::pair<QString, Fault>> m_faults;
    std::shared_ptr<FakeHold> m_hold = std::make_shared<FakeHold>();
    QList<Request> m_requests;
    QString m_clip1080;
    QString m_clip720;
    QString m_externalSubtitle;
    QString m_embeddedSubtitle;
    QHash<QString, QByteArray> m_fileCache;
    QHash<QString, QByteArray> m_imageCache;
    int m_playSessionCounter = 0;
};

// Matches an API path against a fault or log pattern (case-insensitive, '*' matches anything).
bool demoPathMatches(const QString &pattern, const QString &apiPath);

} // namespace tavimo::test
