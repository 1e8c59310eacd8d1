// Adding, entering, checking and editing saved servers against Emby-shaped loopback servers
// and the real Apache WebDAV server.
#include "fake_emby.h"
#include "state/server_url_rules.h"
#include "state_fixture.h"

#include <QDir>
#include <QFile>
#include <QCoroSignal>
#include <QSignalSpy>
#include <QTcpServer>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QStringList paths(const FakeHttpServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests())
        out.append(QString::fromLatin1(r.method) + u' ' + r.path);
    return out;
}

struct WebDavEnv
{
    QString http = qEnvironmentVariable("TAVIMO_WEBDAV_HTTP_URL");
    QString user = qEnvironmentVariable("TAVIMO_WEBDAV_USER");
    QString password = qEnvironmentVariable("TAVIMO_WEBDAV_PASSWORD");
    QString root(const char *folder) const { return http + u'/' + QLatin1String(folder) + u'/'; }
};

// Protected storage whose next write waits until it is let go, to overlap two saves of the list.
class HeldSecretStore final : public QObject, public SecretStore
{
    Q_OBJECT
public:
    bool holdNext = false;
    QHash<QString, QString> entries;

    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        co_return entries.contains(name) ? std::optional<QString>(entries.value(name)) : std::nullopt;
    }
    QCoro::Task<> write(QString name, QString secret) override
    {
        if (std::exchange(holdNext, false))
            co_await qCoro(this, &HeldSecretStore::released);
        entries.insert(name, secret);
    }
    QCoro::Task<> remove(QString name) override
    {
        entries.remove(name);
        co_return;
    }
    void release() { emit released(); }

signals:
    void released();
};

// Every later write of the settings file fails: a folder takes the file's place.
void blockSettingsFile(const QString &path)
{
    QFile::remove(path);
    QDir().mkpath(path);
}

} // namespace

class TestServerLogin : public QObject
{
    Q_OBJECT

private slots:
    void addServerLogsInSavesAndActivates()
    {
        FakeEmby emby(QStringLiteral("tok-1"), QStringLiteral("u1"));
        emby.serveLibraries({QStringLiteral("L1"), QStringLiteral("L2")});
        emby.serveDomains({{QStringLiteral("lan"), QStringLiteral("https://lan.example")}});
        StateFixture f;
        AppState &s = *f.state;

        const std::optional<QString> id = await(s.serverSessions().addServer({}, emby.base(), {}, QStringLiteral(" pw "), {},
                                                            QStringLiteral(" note "), QStringLiteral("http"),
                                                            QStringLiteral(" me ")));
        QVERIFY(id);
        QVERIFY2(s.error().isEmpty(), qPrintable(s.error()));
        QVERIFY(!s.loading());
        const ServerProfile p = *s.serverById(*id);
        QCOMPARE(p.baseUrl, emby.base());
        QCOMPARE(p.token, u"tok-1");
        QCOMPARE(p.userId, u"u1");
        QCOMPARE(p.apiPrefix, u"emby");
        QCOMPARE(p.username, u"me");
        QCOMPARE(p.name, u"Fake Emby");
        QCOMPARE(p.remark, std::optional<QString>("note"));
        QCOMPARE(s.activeServerId(), id);
        QCOMPARE(s.libraries().size(), 2);
        QCOMPARE(s.domains().value(0).url, u"https://lan.example");
        QCOMPARE(f.store->getString(AppState::activeServerIdKey), id);
        // The password went over the wire as typed.
        QVERIFY(emby.http.requestsTo(QStringLiteral("/emby/Users/AuthenticateByName")).value(0).body.contains("\" pw \""));
        // The token is a secret: protected storage only.
        QCOMPARE(f.secrets.entries().value(AppState::serverSecretName(*id)), u"tok-1");
        QVERIFY(!f.store->getString(AppState::serversKey)->contains(u"tok-1"));

        // Adding the same server again replaces it in place and keeps what the user set up.
        await(s.toggleLibraryHidden(QStringLiteral("L2")));
        const std::optional<QString> again = await(s.serverSessions().addServer(QStringLiteral("Den"), emby.base(), {}, QStringLiteral("pw"),
                                                               {}, {}, QStringLiteral("http"), QStringLiteral("me")));
        QCOMPARE(again, id);
        QCOMPARE(s.servers().size(), 1);
        QCOMPARE(s.servers().at(0).hiddenLibraries, QStringList{"L2"});
        QCOMPARE(s.servers().at(0).remark, std::nullopt);
        QCOMPARE(s.servers().at(0).name, u"Den");

        // The same address as another type is another server.
        const std::optional<QString> jellyfin =
            await(s.serverSessions().addServer({}, emby.base(), {}, QStringLiteral("pw"), {}, {}, QStringLiteral("http"),
                              QStringLiteral("me"), MediaServerType::Jellyfin, {}, /*activate=*/false));
        QVERIFY(jellyfin && *jellyfin != *id);
        QCOMPARE(s.servers().size(), 2);
        QCOMPARE(s.activeServerId(), id);
    }

    void addServerWithoutActivationMergesRoutes()
    {
        FakeEmby emby(QStringLiteral("tok"), QStringLiteral("u"));
        StateFixture f;
        AppState &s = *f.state;
        const QList<CustomDomain> routes{{QStringLiteral(" "), QStringLiteral("h2.lan")},
                                         {QStringLiteral("bad"), QStringLiteral("ftp://x")},
                                         {QStringLiteral("first"), QStringLiteral("https://r")},
                                         {QStringLiteral("again"), QStringLiteral(" https://r ")}};
        const std::optional<QString> id = await(s.serverSessions().addServer({}, emby.base(), {}, QStringLiteral("pw"), {}, {},
                                                            QStringLiteral("http"), QStringLiteral("me"),
                                                            MediaServerType::Emby, routes, /*activate=*/false));
        QVERIFY(id);
        QCOMPARE(s.activeServerId(), std::nullopt);
        QVERIFY(s.libraries().isEmpty());
        QCOMPARE(paths(emby.http), (QStringList{"POST /emby/Users/AuthenticateByName", "GET /emby/System/Info/Public"}));
        const QList<CustomDomain> expected{{QStringLiteral("https://h2.lan"), QStringLiteral("https://h2.lan")},
                                           {QStringLiteral("again"), QStringLiteral("https://r")}};
        QCOMPARE(s.serverEditor().customDomainsOfServer(*id), expected);
    }

    void addServerLoginFailureSavesTheServerWithItsError()
    {
        FakeEmby emby(QStringLiteral("tok"), QStringLiteral("u"));
        emby.http.on("POST", QStringLiteral("/emby/Users/AuthenticateByName"), FakeResponse::json(401, "{}"));
        StateFixture f;
        AppState &s = *f.state;

        const std::optional<QString> id = await(s.serverSessions().addServer(QStringLiteral("Box"), emby.base(), QStringLiteral("  "),
                                                            QStringLiteral("bad"), {}, {}, QStringLiteral("http"),
                                                            QStringLiteral("me")));
        QVERIFY(id);
        QVERIFY(s.error().startsWith(u"登录失败："));
        const ServerProfile p = *s.serverById(*id);
        // The server's address, never the login request's.
        QCOMPARE(p.baseUrl, emby.base());
        QCOMPARE(p.lastErrorCode, std::optional<int>(401));
        QCOMPARE(p.lastErrorMessage, std::optional<QString>(s.error()));
        QCOMPARE(p.token, QString());
        QCOMPARE(p.userId, QString());
        QCOMPARE(p.apiPrefix, u"emby");
        QCOMPARE(p.iconUrl, std::nullopt);
        QCOMPARE(s.activeServerId(), std::nullopt);

        // A second failure marks the same profile.
        await(s.serverSessions().addServer({}, emby.base(), {}, QStringLiteral("bad"), {}, {}, QStringLiteral("http"), QStringLiteral("me")));
        QCOMPARE(s.servers().size(), 1);

        // Unreachable: the typed address with the login's scheme.
        const QString address = u"127.0.0.1:" + QString::number(closedPort());
        const std::optional<QString> offline = await(s.serverSessions().addServer({}, address, {}, QStringLiteral("pw"), {}, {},
                                                                 QStringLiteral("http"), QStringLiteral("me"),
                                                                 MediaServerType::Jellyfin));
        const ServerProfile q = *s.serverById(*offline);
        QCOMPARE(q.baseUrl, u"http://" + address);
        QCOMPARE(q.lastErrorCode, std::nullopt);
        QCOMPARE(q.apiPrefix, QString());
        QCOMPARE(q.name, u"127.0.0.1");
        QVERIFY(!s.loading());

        // A port typed in its own field stays in the saved address.
        const QString port = QString::number(closedPort());
        const std::optional<QString> typedPort = await(s.serverSessions().addServer({}, QStringLiteral("127.0.0.1"), {}, QStringLiteral("pw"),
                                                                   port, {}, QStringLiteral("http"), QStringLiteral("me")));
        QCOMPARE(s.serverById(*typedPort)->baseUrl, u"http://127.0.0.1:" + port);
    }

    void dedicatedFlowsAndPlex()
    {
        StateFixture f;
        AppState &s = *f.state;
        QCOMPARE(await(s.serverSessions().addServer({}, QStringLiteral("h"), {}, {}, {}, {}, QStringLiteral("https"), {}, MediaServerType::Plex)),
                 std::nullopt);
        QCOMPARE(s.error(), u"Use the dedicated login flow for Plex.");
        await(s.serverSessions().addServer({}, QStringLiteral("h"), {}, {}, {}, {}, QStringLiteral("https"), {}, MediaServerType::WebDav));
        QCOMPARE(s.error(), u"Use the dedicated login flow for WebDAV.");

        await(s.serverSessions().addPlexServer(QStringLiteral("plex.lan:32400"), {}, {}, {}, QStringLiteral("t")));
        QCOMPARE(s.error(), u"Invalid Plex server url");
        await(s.serverSessions().addPlexServer(QStringLiteral("192.168.1.9:32400"), {}, {}, {}, QStringLiteral(" ")));
        QCOMPARE(s.error(), u"Missing Plex token");
        QVERIFY(s.servers().isEmpty());

        await(s.serverSessions().addPlexServer(QStringLiteral("192.168.1.9:32400"), {}, {}, QStringLiteral(" "), QStringLiteral(" tok "),
                              QStringLiteral("machine")));
        QCOMPARE(s.error(), QString());
        ServerProfile p = s.servers().value(0);
        QCOMPARE(p.baseUrl, u"https://192.168.1.9:32400");
        QCOMPARE(p.token, u"tok");
        QCOMPARE(p.name, u"192.168.1.9");
        QCOMPARE(p.apiPrefix, QString());
        QCOMPARE(p.plexMachineIdentifier, std::optional<QString>("machine"));
        await(s.serverSessions().addPlexServer(QStringLiteral("https://192.168.1.9:32400"), QStringLiteral("Plex"), {}, {}, QStringLiteral("t2")));
        QCOMPARE(s.servers().size(), 1);
        QCOMPARE(s.servers().value(0).id, p.id);

        // Saved for its login only.
        QVERIFY(!await(s.serverSessions().enterServer(p.id)));
        QCOMPARE(s.error(), u"Plex is currently not supported for browsing/playback (saved for login info only).");
        QCOMPARE(s.activeServerId(), std::nullopt);

        // A renewed Plex token needs no request and clears the last failure.
        ServerProfile failed = s.servers().value(0);
        failed.lastErrorCode = 401;
        failed.lastErrorMessage = QStringLiteral("HTTP 401");
        f.save({failed});
        await(s.serverSessions().updateServerPassword(p.id, QStringLiteral(" new-token ")));
        QCOMPARE(s.servers().value(0).token, u"new-token");
        QCOMPARE(s.servers().value(0).lastErrorCode, std::nullopt);
    }

    void webDavServers()
    {
        const WebDavEnv env;
        QVERIFY2(!env.http.isEmpty(), "needs the Apache WebDAV server (scripts/services/webdav, scripts/test)");
        StateFixture f;
        AppState &s = *f.state;

        await(s.serverSessions().addWebDavServer(QStringLiteral("ftp://x"), {}, {}, env.password, {}, env.user));
        QCOMPARE(s.error(), u"Unsupported scheme: ftp");
        QVERIFY(s.servers().isEmpty());

        await(s.serverSessions().addWebDavServer(env.root("basic"), {}, {}, env.password, {}, env.user));
        QVERIFY2(s.error().isEmpty(), qPrintable(s.error()));
        const ServerProfile ok = s.servers().value(0);
        QCOMPARE(ok.token, env.password);
        QCOMPARE(ok.name, u"127.0.0.1");
        QCOMPARE(s.activeServerId(), std::optional<QString>(ok.id));
        QVERIFY(s.domains().isEmpty() && s.libraries().isEmpty());

        // A refused check saves the server with its status and does not make it active.
        await(s.serverSessions().addWebDavServer(env.root("basic"), {}, {}, QStringLiteral("wrong"), {}, QStringLiteral("other")));
        QCOMPARE(s.servers().size(), 2);
        const ServerProfile refused = s.servers().value(1);
        QCOMPARE(refused.lastErrorCode, std::optional<int>(401));
        QCOMPARE(s.error(), *refused.lastErrorMessage);
        QCOMPARE(s.activeServerId(), std::optional<QString>(ok.id));

        // Renewing checks the root first; a wrong password keeps the old one and records why.
        QCOMPARE(failureOf(s.serverSessions().updateServerPassword(ok.id, QStringLiteral("wrong"))).isEmpty(), false);
        QCOMPARE(s.serverById(ok.id)->token, env.password);
        QCOMPARE(s.serverById(ok.id)->lastErrorCode, std::optional<int>(401));
        await(s.serverSessions().updateServerPassword(refused.id, env.password, env.user));
        QCOMPARE(s.serverById(refused.id)->username, env.user);
        QCOMPARE(s.serverById(refused.id)->lastErrorCode, std::nullopt);

        // Entering a WebDAV server makes no request.
        await(s.serverSessions().leaveServer());
        QVERIFY(await(s.serverSessions().enterServer(refused.id)));
        QCOMPARE(f.store->getString(AppState::activeServerIdKey), std::optional<QString>(refused.id));

        // Entering another server while an add checks its root: the add saves but does not take over.
        await(s.serverSessions().leaveServer());
        auto adding = s.serverSessions().addWebDavServer(env.root("basic"), QStringLiteral("Again"), {}, env.password, {}, env.user);
        QVERIFY(await(s.serverSessions().enterServer(refused.id)));
        await(std::move(adding));
        QCOMPARE(s.serverById(ok.id)->name, u"Again");
        QCOMPARE(s.activeServerId(), std::optional<QString>(refused.id));

        QCOMPARE(failureOf(s.serverEditor().updateServerRoute(ok.id, QStringLiteral("ftp://x"))), u"Unsupported scheme: ftp");
    }

    void enterServer()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        FakeEmby b(QStringLiteral("tb"), QStringLiteral("ub"));
        a.serveLibraries({QStringLiteral("A1")});
        b.serveLibraries({}, 401);
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a")), b.profile(QStringLiteral("b"))});

        QVERIFY(!await(s.serverSessions().enterServer(QStringLiteral("nobody"))));
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("a"))));
        QCOMPARE(s.libraries().value(0).id, u"A1");
        a.http.clearRequests();
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("a"))));
        QVERIFY(a.http.requests().isEmpty());

        // A refused library list keeps the previous server and records the failure; its status
        // stands in full-width brackets, which are not read as one.
        QVERIFY(!await(s.serverSessions().enterServer(QStringLiteral("b"))));
        QCOMPARE(s.activeServerId(), std::optional<QString>("a"));
        QVERIFY(s.error().contains(u"（401）"));
        QCOMPARE(s.serverById(QStringLiteral("b"))->lastErrorMessage, std::optional<QString>(s.error()));
        QCOMPARE(s.serverById(QStringLiteral("b"))->lastErrorCode, std::nullopt);
        QVERIFY(!s.loading());

        // An empty list from the server shows the cached libraries and leaves the cache as it was.
        const QString cached = QStringLiteral("[{\"Id\":\"c1\",\"Name\":\"Cached\",\"CollectionType\":\"movies\"}]");
        f.store->setString(ServerContent::librariesCacheKey(QStringLiteral("b")), cached);
        b.serveLibraries({});
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("b"))));
        QCOMPARE(s.libraries().value(0).id, u"c1");
        QCOMPARE(f.store->getString(ServerContent::librariesCacheKey(QStringLiteral("b"))), std::optional<QString>(cached));
        QCOMPARE(s.serverById(QStringLiteral("b"))->lastErrorCode, std::nullopt);

        // A profile saved after a failed login (no token) is entered without a request.
        ServerProfile noLogin = a.profile(QStringLiteral("c"));
        noLogin.token.clear();
        f.save({a.profile(QStringLiteral("a")), noLogin}, QStringLiteral("a"));
        a.http.clearRequests();
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("c"))));
        QVERIFY(a.http.requests().isEmpty());
        QCOMPARE(s.activeServerId(), std::optional<QString>("c"));

        // Removing the active server leaves it.
        await(s.serverSessions().removeServer(QStringLiteral("c")));
        QCOMPARE(s.activeServerId(), std::nullopt);
        QVERIFY(!f.store->contains(AppState::activeServerIdKey));
        QCOMPARE(s.servers().size(), 1);
    }

    // A late answer to entering a server must not undo a leave or enter made meanwhile.
    void lateEnterAnswersGiveWay()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveLibraries({QStringLiteral("A1")}, 200, 300);
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile offline = a.profile(QStringLiteral("c"));
        offline.token.clear();
        f.save({a.profile(QStringLiteral("a")), offline});

        auto entering = s.serverSessions().enterServer(QStringLiteral("a"));
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Views"))).size(), 1);
        await(s.serverSessions().leaveServer());
        QVERIFY(!await(std::move(entering)));
        QCOMPARE(s.activeServerId(), std::nullopt);
        QVERIFY(!f.store->contains(AppState::activeServerIdKey));
        QVERIFY(s.libraries().isEmpty());
        QVERIFY(!s.loading());

        auto again = s.serverSessions().enterServer(QStringLiteral("a"));
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Views"))).size(), 2);
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("c"))));
        QVERIFY(!await(std::move(again)));
        QCOMPARE(s.activeServerId(), std::optional<QString>("c"));
        QCOMPARE(f.store->getString(AppState::activeServerIdKey), std::optional<QString>("c"));
    }

    // Adding and activating a server drops the previous server's statistics.
    void activationDropsThePreviousServersNumbers()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        FakeEmby b(QStringLiteral("tb"), QStringLiteral("ub"));
        a.http.on("GET", QStringLiteral("/emby/Items/Counts"),
                  FakeResponse::json(200, "{\"MovieCount\":1,\"SeriesCount\":1,\"EpisodeCount\":1}"));
        b.http.on("GET", QStringLiteral("/emby/Items/Counts"),
                  FakeResponse::json(200, "{\"MovieCount\":2,\"SeriesCount\":2,\"EpisodeCount\":2}"));
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a"))});
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("a"))));
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{1, 1, 1}));

        const std::optional<QString> id = await(s.serverSessions().addServer({}, b.base(), {}, QStringLiteral("pw"), {}, {},
                                                            QStringLiteral("http"), QStringLiteral("me")));
        QCOMPARE(s.activeServerId(), id);
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{2, 2, 2}));
    }

    // Two saves of the list that overlap: the one that finishes last must not write back an
    // older list than the one already on disk.
    void overlappingSavesKeepEveryChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        HeldSecretStore secrets;
        ServerProfile a;
        a.id = QStringLiteral("a");
        a.name = QStringLiteral("A");
        a.baseUrl = QStringLiteral("https://a.example");
        {
            SettingsStore store(path);
            AppState s(store, secrets);
            await(s.replaceServers({a}, {}));

            secrets.holdNext = true;
            auto addPlex = s.serverSessions().addPlexServer(QStringLiteral("https://plex.example"), {}, {}, {}, QStringLiteral("plex-token"));
            QVERIFY(!secrets.holdNext); // the Plex token's write is held
            await(s.serverEditor().updateServerMeta(QStringLiteral("a"), {}, QStringLiteral("Renamed")));
            secrets.release();
            await(std::move(addPlex));
        }
        SettingsStore store(path);
        AppState restarted(store, secrets);
        await(restarted.loadFromStorage());
        QCOMPARE(restarted.servers().size(), 2);
        QCOMPARE(restarted.serverById(QStringLiteral("a"))->name, u"Renamed");
        QCOMPARE(restarted.servers().value(1).token, u"plex-token");
    }

    void enterServerTimeLimits()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveLibraries({QStringLiteral("A1")});
        a.serveDomains({{QStringLiteral("slow"), QStringLiteral("https://slow")}}, 20000);
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a"))});

        // Routes later than 8 s: entering goes on without them.
        auto entering = s.serverSessions().enterServer(QStringLiteral("a"));
        QTRY_COMPARE(a.http.requestsTo(QStringLiteral("/emby/System/Ext/ServerDomains")).size(), 1);
        f.clock.advance(8s);
        QVERIFY(await(std::move(entering)));
        QVERIFY(s.domains().isEmpty());
        QCOMPARE(s.libraries().size(), 1);

        // Libraries later than 12 s: entering fails, the server is not entered, and the request
        // is aborted: the server sees its connection closed long before it would answer.
        await(s.serverSessions().leaveServer());
        a.serveLibraries({QStringLiteral("A1")}, 200, 120000);
        auto slow = s.serverSessions().enterServer(QStringLiteral("a"));
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Views"))).size(), 2);
        f.clock.advance(11s);
        QTest::qWait(50);
        QVERIFY(s.loading());
        f.clock.advance(1s);
        QVERIFY(!await(std::move(slow)));
        // Worded in the interface's language; the profile keeps the system's words.
        QCOMPARE(s.error(), u"服务器没有及时回应，请检查网络后重试");
        QCOMPARE(s.serverById(QStringLiteral("a"))->lastErrorMessage, std::optional<QString>("Request timed out after 12 s"));
        QCOMPARE(s.activeServerId(), std::nullopt);
        QTRY_COMPARE(a.http.closedConnectionCount(), a.http.connectionCount());
        QTest::qWait(100);
        QCOMPARE(s.activeServerId(), std::nullopt);
        QCOMPARE(s.error(), u"服务器没有及时回应，请检查网络后重试");
    }

    void startUpValidation()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveLibraries({QStringLiteral("A1")});
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile failedBefore = a.profile(QStringLiteral("a"));
        failedBefore.lastErrorCode = 500;
        failedBefore.lastErrorMessage = QStringLiteral("HTTP 500");
        f.save({failedBefore}, QStringLiteral("a"));

        await(s.serverSessions().validateActiveServerForDesktop());
        QCOMPARE(s.activeServerId(), std::optional<QString>("a"));
        QCOMPARE(s.serverById(QStringLiteral("a"))->lastErrorCode, std::nullopt);

        // A refusal leaves the server, so that the shell shows the server page.
        QSignalSpy activeChanges(&s, &AppState::activeServerChanged);
        a.serveLibraries({}, 401);
        await(s.serverSessions().validateActiveServerForDesktop());
        QCOMPARE(s.activeServerId(), std::nullopt);
        QVERIFY(!f.store->contains(AppState::activeServerIdKey));
        QCOMPARE(s.serverById(QStringLiteral("a"))->lastErrorCode, std::nullopt); // full-width brackets
        QVERIFY(s.error().contains(u"（401）"));
        QCOMPARE(activeChanges.size(), 1);

        // No answer within 8 s counts as a failure.
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        a.serveLibraries({QStringLiteral("A1")}, 200, 20000);
        auto check = s.serverSessions().validateActiveServerForDesktop();
        QTRY_VERIFY(s.loading());
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Views"))).size(), 3);
        f.clock.advance(8s);
        await(std::move(check));
        QCOMPARE(s.activeServerId(), std::nullopt);
        QCOMPARE(s.serverById(QStringLiteral("a"))->lastErrorMessage, std::optional<QString>("Request timed out after 8 s"));

        // A refusal leaves the server even when the change cannot be saved.
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        a.serveLibraries({}, 401);
        blockSettingsFile(f.settingsPath());
        await(s.serverSessions().validateActiveServerForDesktop());
        QCOMPARE(s.activeServerId(), std::nullopt);
        QVERIFY(s.error().contains(u"（401）"));
        QCOMPARE(s.serverById(QStringLiteral("a"))->lastErrorCode, std::nullopt); // full-width brackets
        QVERIFY(!s.loading());
    }

    void updateServerRoute_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("expected"); // base URL, or "!" and the failure
        QTest::newRow("web interface address") << "h2.lan/web/index.html" << "https://h2.lan";
        QTest::newRow("blank") << "  " << "!Missing route url";
        QTest::newRow("other scheme") << "ftp://x" << "!Invalid route url: ftp://x";
        QTest::newRow("name and port") << " media:8096 " << "!Invalid route url: media:8096";
        QTest::newRow("user and password")
            << "https://bob:route-pw@h2.lan" << u"!" + SavedServerEditor::routeUserInfoRefused.toString();
    }
    void updateServerRoute()
    {
        QFETCH(QString, route);
        QFETCH(QString, expected);
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile p;
        p.id = QStringLiteral("e");
        p.baseUrl = QStringLiteral("https://old");
        p.lastErrorCode = 500;
        f.save({p});
        if (expected.startsWith(u'!')) {
            QCOMPARE(failureOf(s.serverEditor().updateServerRoute(p.id, route)), expected.mid(1));
            QCOMPARE(s.servers().value(0), p);
        } else {
            await(s.serverEditor().updateServerRoute(p.id, route));
            QCOMPARE(s.servers().value(0).baseUrl, expected);
            QCOMPARE(s.servers().value(0).lastErrorCode, std::nullopt);
        }
    }

    // A user name and password typed into a route never reach the settings file: a WebDAV
    // server takes them as its sign-in, custom routes refuse them.
    void userInfoInARouteIsNeverSavedInTheClear()
    {
        StateFixture f;
        AppState &s = *f.state;
        const auto settingsText = [&f] { return f.store->getString(AppState::serversKey).value_or(QString()); };
        ServerProfile dav;
        dav.id = QStringLiteral("d");
        dav.serverType = MediaServerType::WebDav;
        dav.baseUrl = QStringLiteral("https://dav.lan/files/");
        dav.username = QStringLiteral("old");
        dav.token = QStringLiteral("old-pw");
        ServerProfile emby;
        emby.id = QStringLiteral("e");
        emby.baseUrl = QStringLiteral("https://emby.lan");
        emby.token = QStringLiteral("tok");
        emby.customDomains = {{QStringLiteral("r"), QStringLiteral("https://r.lan")}};
        f.save({dav, emby});

        await(s.serverEditor().updateServerRoute(dav.id, QStringLiteral("https://alice:dav-route-pw@dav2.lan/files/")));
        const ServerProfile moved = *s.serverById(dav.id);
        QCOMPARE(moved.baseUrl, u"https://dav2.lan/files/");
        QCOMPARE(moved.username, u"alice");
        QCOMPARE(moved.token, u"dav-route-pw");
        QCOMPARE(f.secrets.entries().value(AppState::serverSecretName(dav.id)), u"dav-route-pw");

        const QString refused = SavedServerEditor::routeUserInfoRefused.toString();
        QCOMPARE(failureOf(s.serverEditor().addCustomDomainForServer(QStringLiteral("x"), {}, emby.id,
                                                      QStringLiteral("https://bob:custom-pw@x.lan"))),
                 refused);
        QCOMPARE(failureOf(s.serverEditor().updateCustomDomainForServer(emby.id, QStringLiteral("r"), QStringLiteral("https://r.lan"), {},
                                                         QStringLiteral("bob:custom-pw@r2.lan"))),
                 refused);
        QCOMPARE(s.serverById(emby.id)->customDomains, emby.customDomains);
        f.open();
        f.load();
        const QString saved = settingsText();
        QVERIFY(!saved.isEmpty());
        for (const char *secret : {"dav-route-pw", "custom-pw", "alice:"})
            QVERIFY2(!saved.contains(QLatin1String(secret)), secret);
    }

    void routeSwitchKeepsTheLoginAddress()
    {
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile p;
        p.id = QStringLiteral("e");
        p.baseUrl = QStringLiteral("https://a");
        p.customDomains = {{QStringLiteral("b"), QStringLiteral("https://b")}};
        f.save({p}, p.id);
        await(s.serverEditor().setBaseUrl(QStringLiteral("https://b")));
        const QList<CustomDomain> both{{QStringLiteral("b"), QStringLiteral("https://b")},
                                       {QStringLiteral("https://a"), QStringLiteral("https://a")}};
        QCOMPARE(s.serverEditor().customDomains(), both);
        await(s.serverEditor().setBaseUrl(QStringLiteral("https://c")));
        QCOMPARE(s.serverEditor().customDomains(), both);
        QCOMPARE(*s.baseUrl(), u"https://c");
    }

    void userInfoInAnAddressIsNeverSavedInTheClear()
    {
        const WebDavEnv env;
        QVERIFY2(!env.http.isEmpty(), "TAVIMO_WEBDAV_HTTP_URL is not set");
        StateFixture f;
        AppState &s = *f.state;
        const auto settingsText = [&f] { return f.store->getString(AppState::serversKey).value_or(QString()); };

        // WebDAV: the typed pair signs in and moves to the user name and the secret store.
        QUrl typed(env.root("basic"));
        typed.setUserName(env.user);
        typed.setPassword(env.password);
        await(s.serverSessions().addWebDavServer(typed.toString(), {}, {}, QString(), {}, QString()));
        QVERIFY2(s.error().isEmpty(), qPrintable(s.error()));
        const ServerProfile dav = s.servers().last();
        QCOMPARE(dav.username, env.user);
        QCOMPARE(dav.baseUrl, env.root("basic"));
        QCOMPARE(f.secrets.entries().value(AppState::serverSecretName(dav.id)), env.password);
        QVERIFY(!settingsText().contains(env.password));

        // Emby-like, failing: the failure is kept with the address, never with the password.
        FakeEmby emby(QStringLiteral("tok"), QStringLiteral("u"));
        emby.http.on("POST", QStringLiteral("/emby/Users/AuthenticateByName"), FakeResponse::json(401, "{}"));
        const QString address = u"http://bob:emby-secret-pw@127.0.0.1:" + QString::number(emby.http.port());
        await(s.serverSessions().addServer({}, address, {}, QString(), {}, {}, QStringLiteral("http"), QString()));
        QVERIFY(!s.error().isEmpty());
        const RecordedRequest login = emby.http.requestsTo(QStringLiteral("/emby/Users/AuthenticateByName")).value(0);
        QVERIFY(login.body.contains("\"Username\":\"bob\""));
        QVERIFY(login.body.contains("emby-secret-pw"));
        QVERIFY(!settingsText().contains(u"emby-secret-pw"));
        QVERIFY(!s.error().contains(u"emby-secret-pw"));

        // Plex signs in with a token: the address is refused with a reason.
        await(s.serverSessions().addPlexServer(QStringLiteral("https://me:plex-secret-pw@plex.lan:32400"), {}, {}, {}, QStringLiteral("t")));
        QVERIFY(s.error().contains(u"user name and password"));
        QVERIFY(!settingsText().contains(u"plex-secret-pw"));
    }

    void passwordRenewalNeverDowngradesToHttp()
    {
        // The saved address is https; the same port answers plain http only. The renewal must
        // fail over https and never hand the password to the plain-http listener.
        FakeEmby emby(QStringLiteral("renewed"), QStringLiteral("u2"));
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile p = emby.profile(QStringLiteral("e"));
        p.token = QStringLiteral("old");
        p.baseUrl = u"https://127.0.0.1:" + QString::number(emby.http.port());
        f.save({p}, p.id);
        QVERIFY(!failureOf(s.serverSessions().updateServerPassword(p.id, QStringLiteral("renewal-secret"), QStringLiteral("you"))).isEmpty());
        for (const RecordedRequest &r : emby.http.requests())
            QVERIFY2(!r.body.contains("renewal-secret"), r.target.constData());
        QCOMPARE(s.serverById(p.id)->token, u"old");
    }

    void updateServerPassword()
    {
        FakeEmby emby(QStringLiteral("renewed"), QStringLiteral("u2"));
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile p = emby.profile(QStringLiteral("e"));
        p.token = QStringLiteral("old");
        p.baseUrl = emby.base() + u"/";
        f.save({p}, p.id);
        const int before = f.notifications;

        // A blank password changes nothing, not even the loading flag.
        QCOMPARE(failureOf(s.serverSessions().updateServerPassword(p.id, QStringLiteral(" "))), u"Missing password");
        QCOMPARE(f.notifications, before);

        await(s.serverSessions().updateServerPassword(p.id, QStringLiteral(" p w "), QStringLiteral(" you ")));
        const RecordedRequest login = emby.http.requestsTo(QStringLiteral("/emby/Users/AuthenticateByName")).value(0);
        QVERIFY(login.body.contains("\"Pw\":\" p w \""));
        QVERIFY(login.body.contains("\"Username\":\"you\""));
        const ServerProfile renewed = *s.serverById(p.id);
        QCOMPARE(renewed.token, u"renewed");
        QCOMPARE(renewed.userId, u"u2");
        QCOMPARE(renewed.username, u"you");
        QCOMPARE(renewed.baseUrl, emby.base());

        emby.http.on("POST", QStringLiteral("/emby/Users/AuthenticateByName"), FakeResponse::json(401, "{}"));
        const QString failure = failureOf(s.serverSessions().updateServerPassword(p.id, QStringLiteral("wrong")));
        QVERIFY(failure.startsWith(u"登录失败："));
        QCOMPARE(s.error(), failure);
        QCOMPARE(s.serverById(p.id)->token, u"renewed");
        QCOMPARE(s.serverById(p.id)->lastErrorCode, std::optional<int>(401));

        ServerProfile nameless = p;
        nameless.username.clear();
        f.save({nameless});
        QCOMPARE(failureOf(s.serverSessions().updateServerPassword(p.id, QStringLiteral("pw"))), u"Missing username");
        QCOMPARE(s.serverById(p.id)->lastErrorMessage, std::optional<QString>("Missing username"));
        QVERIFY(!s.loading());
    }

    void customRoutesRemarksAndMeta()
    {
        StateFixture f;
        AppState &s = *f.state;
        ServerProfile p;
        p.id = QStringLiteral("e");
        p.name = QStringLiteral("Name");
        p.baseUrl = QStringLiteral("https://h");
        f.save({p});

        QCOMPARE(failureOf(s.serverEditor().addCustomDomainForServer({}, {}, p.id, QStringLiteral("ftp://x"))), u"线路地址不合法：ftp://x");
        await(s.serverEditor().addCustomDomainForServer(QStringLiteral(" "), QStringLiteral(" lan "), p.id, QStringLiteral("h3.lan")));
        await(s.serverEditor().addCustomDomainForServer(QStringLiteral("two"), {}, p.id, QStringLiteral("https://b")));
        await(s.serverEditor().addCustomDomainForServer(QStringLiteral("again"), QStringLiteral(" "), p.id, QStringLiteral("h3.lan")));
        QCOMPARE(s.serverEditor().customDomainsOfServer(p.id),
                 (QList<CustomDomain>{{QStringLiteral("two"), QStringLiteral("https://b")},
                                      {QStringLiteral("again"), QStringLiteral("https://h3.lan")}}));
        QCOMPARE(s.serverEditor().serverDomainRemark(p.id, QStringLiteral("https://h3.lan")), std::optional<QString>("lan"));

        // Moving a route moves its remark; a blank remark keeps one already on the new URL.
        await(s.serverEditor().setServerDomainRemark(p.id, QStringLiteral("https://c"), QStringLiteral("kept")));
        await(s.serverEditor().updateCustomDomainForServer(p.id, {}, QStringLiteral("https://h3.lan"), {}, QStringLiteral("c")));
        QCOMPARE(s.serverEditor().customDomainsOfServer(p.id).value(1), (CustomDomain{QStringLiteral("https://c"), QStringLiteral("https://c")}));
        QCOMPARE(s.serverEditor().serverDomainRemark(p.id, QStringLiteral("https://c")), std::optional<QString>("lan"));
        QCOMPARE(s.serverEditor().serverDomainRemark(p.id, QStringLiteral("https://h3.lan")), std::nullopt);
        QCOMPARE(failureOf(s.serverEditor().updateCustomDomainForServer(p.id, {}, QStringLiteral("https://c"), {}, QStringLiteral("ftp://y"))),
                 u"线路地址不合法：ftp://y");

        await(s.serverEditor().setServerDomainRemark(p.id, QStringLiteral("https://c"), QStringLiteral(" ")));
        QCOMPARE(s.serverEditor().serverDomainRemark(p.id, QStringLiteral("https://c")), std::nullopt);
        await(s.serverEditor().removeCustomDomainForServer(p.id, QStringLiteral("https://b")));
        QCOMPARE(s.serverEditor().customDomainsOfServer(p.id).size(), 1);
        QVERIFY(s.serverEditor().customDomainsOfServer(QStringLiteral("nobody")).isEmpty());

        await(s.serverEditor().updateServerMeta(p.id, QStringLiteral(" user "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" icon ")));
        const ServerProfile edited = *s.serverById(p.id);
        QCOMPARE(edited.username, u"user");
        QCOMPARE(edited.name, u"Name");
        QCOMPARE(edited.remark, std::nullopt);
        QCOMPARE(edited.iconUrl, std::optional<QString>("icon"));

        // Everything above was written: a restart reads it back.
        f.open();
        f.load();
        QCOMPARE(*f.state->serverById(p.id), edited);
    }

    void librariesHiddenAndSorted()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveLibraries({QStringLiteral("anime"), QStringLiteral("Zoo")});
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        await(s.serverSessions().refreshLibraries());
        QCOMPARE(s.libraries().size(), 2);
        s.sortLibrariesByName();
        QCOMPARE(s.libraries().value(0).name, u"Library Zoo"); // code units: upper case first

        await(s.toggleLibraryHidden(QStringLiteral("Zoo")));
        QVERIFY(s.isLibraryHidden(QStringLiteral("Zoo")));
        await(s.toggleLibraryHidden(QStringLiteral("Zoo")));
        QVERIFY(!s.isLibraryHidden(QStringLiteral("Zoo")));

        // Without a user id the library refresh asks for it first.
        ServerProfile noUser = a.profile(QStringLiteral("a"));
        noUser.userId.clear();
        f.save({noUser}, QStringLiteral("a"));
        a.http.on("GET", QStringLiteral("/emby/Users/Me"), FakeResponse::json(200, "{\"Id\":\"ua\"}"));
        await(s.serverSessions().refreshLibraries());
        QCOMPARE(s.userId(), std::optional<QString>("ua"));
        QCOMPARE(s.libraries().size(), 2);
        QVERIFY(s.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerLogin)
#include "tst_server_login.moc"
