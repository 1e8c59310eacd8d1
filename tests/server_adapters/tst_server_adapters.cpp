/*
 * Checks the media server adapters from the choice of class down to the bytes they send. A factory
 * picks an adapter from the server type and the edition. The device id is fixed when the adapter
 * is made, while address, token and user travel in the session given to each call. Tests that need
 * a server register its routes first, await an adapter call, and then look at the result, the
 * error or the recorded requests. The factory, stream header and image address tests send nothing
 * at all.
 */
#include "await.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "server_adapters/brolt_emby_like_adapter.h"
#include "server_adapters/brolt_server_adapter.h"
#include "server_adapters/server_adapter_factory.h"
#include "server_adapters/tavimo_emby_adapter.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QTest>

#include <typeinfo>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// These values are also spelled out in literals further down, such as "/emby/Users/u1/Views" and
// "api_key=tok-5e1f", so changing one here means changing the expected texts too.
const QString device = QStringLiteral("dev0123456789abc");
const QString token = QStringLiteral("tok-5e1f");
const QString user = QStringLiteral("u1");

// The base URL carries the port of the running fake server, so the session has to be built from
// the same server object that holds the routes.
ServerAuthSession sessionFor(const FakeHttpServer &server)
{
    return ServerAuthSession{token, server.baseUrl().toString(), user, QStringLiteral("emby"), QStringLiteral("http")};
}

// Keeps order and duplicates, so a comparison with the result also fails when a header moves or is
// sent twice.
QList<QByteArray> names(const HttpHeaders &headers)
{
    QList<QByteArray> out;
    for (const auto &[name, value] : headers)
        out.append(name);
    return out;
}

} // namespace

class TestServerAdapters : public QObject
{
    Q_OBJECT

private slots:
    void factoryChoosesByTypeAndEdition_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<AppProduct>("edition");
        QTest::addColumn<QString>("adapter");
        const auto T = AppProduct::Tavimo;
        const auto B = AppProduct::Brolt;
        // For Brolt servers the edition makes no difference. It decides only between the two
        // adapters for Emby and Jellyfin servers.
        QTest::newRow("brolt, main edition") << MediaServerType::Brolt << T << "BroltEmbyLikeAdapter";
        QTest::newRow("brolt, partner edition") << MediaServerType::Brolt << B << "BroltEmbyLikeAdapter";
        QTest::newRow("emby, main edition") << MediaServerType::Emby << T << "TavimoEmbyAdapter";
        QTest::newRow("jellyfin, main edition") << MediaServerType::Jellyfin << T << "TavimoEmbyAdapter";
        QTest::newRow("emby, partner edition") << MediaServerType::Emby << B << "BroltServerAdapter";
        QTest::newRow("jellyfin, partner edition") << MediaServerType::Jellyfin << B << "BroltServerAdapter";
    }
    void factoryChoosesByTypeAndEdition()
    {
        QFETCH(MediaServerType, type);
        QFETCH(AppProduct, edition);
        QFETCH(QString, adapter);
        // The edition is passed in rather than taken from the build, so all six rows run the same
        // way whichever edition is compiled.
        const std::unique_ptr<MediaServerAdapter> made = ServerAdapterFactory::forLogin(device, type, edition);
        const MediaServerAdapter &a = *made;
        // typeid compares the exact class. A dynamic_cast would also accept a derived adapter and
        // so could not tell a base class from its subclass. An unknown class becomes "?", which
        // fails the comparison with a readable text.
        const QString chosen = typeid(a) == typeid(BroltEmbyLikeAdapter) ? QStringLiteral("BroltEmbyLikeAdapter")
            : typeid(a) == typeid(BroltServerAdapter)                    ? QStringLiteral("BroltServerAdapter")
            : typeid(a) == typeid(TavimoEmbyAdapter)                     ? QStringLiteral("TavimoEmbyAdapter")
                                                                         : QStringLiteral("?");
        QCOMPARE(chosen, adapter);
        // The result is used for all rows, so the other two adapters have to derive from
        // TavimoEmbyAdapter.
        const auto *main = dynamic_cast<const TavimoEmbyAdapter *>(&a);
        QCOMPARE(main->serverType(), type);
        QCOMPARE(main->deviceId(), device);

        // Without an edition the build's own one decides.
        const auto current = ServerAdapterFactory::forLogin(device, type);
        // Comparing with an explicit call for the current product keeps this check valid in a
        // build of either edition.
        const auto expected = ServerAdapterFactory::forLogin(device, type, AppConfig::current().product());
        const MediaServerAdapter &c = *current;
        const MediaServerAdapter &e = *expected;
        QVERIFY(typeid(c) == typeid(e));
    }

    void streamHeaders_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<QList<QByteArray>>("expected");
        // Jellyfin gets no plain Authorization header, while the Emby and Brolt rows expect it
        // next to X-Emby-Authorization.
        QTest::newRow("jellyfin") << MediaServerType::Jellyfin
                                  << QList<QByteArray>{"User-Agent", "X-Emby-Token", "X-Emby-Authorization"};
        QTest::newRow("emby")
            << MediaServerType::Emby << QList<QByteArray>{"User-Agent", "X-Emby-Token", "Authorization", "X-Emby-Authorization"};
        QTest::newRow("brolt")
            << MediaServerType::Brolt << QList<QByteArray>{"User-Agent", "X-Emby-Token", "Authorization", "X-Emby-Authorization"};
    }
    void streamHeaders()
    {
        QFETCH(MediaServerType, type);
        const auto adapter = ServerAdapterFactory::forLogin(device, type, AppProduct::Tavimo);
        // Nothing is sent to this address; the headers are built from the session and the adapter
        // alone.
        const ServerAuthSession session{token, QStringLiteral("http://10.0.0.5:8096"), user, QStringLiteral("emby"),
                                        QStringLiteral("http")};
        const HttpHeaders headers = adapter->buildStreamHeaders(session);
        // The order matters, not just the set of names: the checks below read the headers by
        // position.
        QTEST(names(headers), "expected");
        QCOMPARE(headers[0].second, TavimoHttpClientFactory::userAgent().toUtf8());
        QCOMPARE(headers[1].second, token.toUtf8());
        // X-Emby-Authorization comes last in all three rows, so last() finds it whether there are
        // three headers or four.
        const QByteArray auth = headers.last().second;
        QVERIFY(auth.contains("UserId=\"u1\""));
        QVERIFY(auth.contains(QByteArray("DeviceId=\"" + device.toUtf8() + '"')));
    }

    void loginKeepsTheChosenScheme()
    {
        // The user asked for https; a server that only speaks http never gets the password in the clear.
        FakeHttpServer server;
        // This route would let a plain http login succeed. If the adapter fell back to http, the
        // call would not throw and the request would be recorded, so both checks below would
        // notice.
        server.on("POST", "/emby/Users/AuthenticateByName",
                  FakeResponse::json(200, "{\"AccessToken\":\"tk1\",\"User\":{\"Id\":\"u7\"}}"));
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);
        // The host is given without a scheme, so https comes from the scheme field alone. The TLS
        // handshake with a server that speaks plain HTTP fails, and that has to surface as an
        // ApiError.
        QVERIFY_THROWS_EXCEPTION(
            ApiError, test::await(adapter.authenticate({.host = QStringLiteral("127.0.0.1"),
                                                        .username = QStringLiteral("alice"),
                                                        .password = QStringLiteral("pw"),
                                                        .port = QString::number(server.port()),
                                                        .scheme = QStringLiteral("https")})));
        // The exception alone would not rule out an http attempt before it; the empty list does.
        QVERIFY(server.requests().isEmpty());
    }

    void loginFailureComesThroughUnchanged()
    {
        FakeHttpServer server;
        server.on("POST", "/emby/Users/AuthenticateByName", FakeResponse::json(401, "{}"));
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);
        const QString base = server.baseUrl().toString();
        // A try block is used instead of the throw macro because the message of the caught error
        // is checked too.
        try {
            // Here the host is a whole base URL that already contains the port, so the port field
            // is left out.
            test::await(adapter.authenticate({.host = base, .username = QStringLiteral("a"), .password = QStringLiteral("b"),
                                              .scheme = QStringLiteral("http")}));
            QFAIL("login should fail");
        } catch (const ApiError &e) {
            // The message names the full request address and the status, with the login prefix in
            // front once. Only the start is compared, so text after "HTTP 401" is free to change.
            QVERIFY2(e.message().startsWith(u"登录失败：" + base + u"/emby/Users/AuthenticateByName: HTTP 401"),
                     qPrintable(e.message()));
        }
    }

    // Both adapters of Emby servers send the same requests.
    void itemsWithoutNamedArguments_data()
    {
        QTest::addColumn<AppProduct>("edition");
        QTest::newRow("main adapter") << AppProduct::Tavimo;
        QTest::newRow("partner edition adapter") << AppProduct::Brolt;
    }
    void itemsWithoutNamedArguments()
    {
        QFETCH(AppProduct, edition);
        FakeHttpServer server;
        // The total of 31 is larger than the single item sent, which shows that totalRecordCount
        // is the server's figure and not the size of the page.
        server.on("GET", "/emby/Users/u1/Items",
                  FakeResponse::json(200, "{\"Items\":[{\"Id\":\"7\",\"Name\":\"Film\",\"Type\":\"Movie\"}],\"TotalRecordCount\":31}"));
        const auto adapter = ServerAdapterFactory::forLogin(device, MediaServerType::Emby, edition);
        // Only types and limit are given, so the query shows the defaults: start at 0 and leave
        // folders out.
        const PagedResult<MediaItem> page =
            test::await(adapter->fetchItems(sessionFor(server), QStringLiteral("Series,Movie"), 20));
        QCOMPARE(page.totalRecordCount, 31);
        QCOMPARE(page.items.size(), 1);
        // The JSON item says nothing about images, and that has to read as no image.
        QCOMPARE(page.items[0].hasImage, false);
        const QByteArray query = server.requests().last().rawQuery;
        // One unbroken piece of the raw query is compared, so the order of the parameters and the
        // unescaped comma between the types are fixed as well.
        for (const QByteArray part : {QByteArray("StartIndex=0&Limit=20&Recursive=true&Filters=IsNotFolder&IncludeItemTypes=Series,Movie")})
            QVERIFY2(query.contains(part), query.constData());
        QVERIFY(!query.contains("SortOrder")); // the order only goes out with a sort key
        QCOMPARE(server.requests().last().header("X-Emby-Token"), token.toUtf8());

        // Each named argument changes the query: excludeFolders = false removes the Filters part,
        // startIndex 10 replaces 0, and the sort key brings a sort order with it.
        test::await(adapter->fetchItems(sessionFor(server), QStringLiteral("Movie"), 5,
                                        {.excludeFolders = false, .parentId = QStringLiteral("lib 1"),
                                         .sortBy = QStringLiteral("DateCreated"), .startIndex = 10}));
        const QByteArray second = server.requests().last().rawQuery;
        // ParentId comes first when it is given, and its space is sent as %20.
        QVERIFY2(second.startsWith("ParentId=lib%201&"), second.constData());
        QVERIFY(second.contains("StartIndex=10&Limit=5&Recursive=true&IncludeItemTypes=Movie"));
        // No order was asked for, so Descending is the default that goes with a sort key.
        QVERIFY(second.contains("SortBy=DateCreated&SortOrder=Descending"));
    }

    // Each forwarded call reaches the server with the session's user and the adapter's device.
    void callsCarrySessionAndDevice_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The expected paths hold "it 9" with a plain space, so they match a recorded path only in
        // its decoded form.
        QTest::newRow("libraries") << "libraries" << QByteArray("GET") << "/emby/Users/u1/Views" << QByteArray();
        QTest::newRow("detail") << "detail" << QByteArray("GET") << "/emby/Users/u1/Items/it 9" << QByteArray();
        QTest::newRow("playback info") << "playbackInfo" << QByteArray("GET") << "/emby/Items/it 9/PlaybackInfo" << QByteArray();
        QTest::newRow("start") << "start" << QByteArray("POST") << "/emby/Sessions/Playing" << QByteArray();
        QTest::newRow("stopped") << "stopped" << QByteArray("POST") << "/emby/Sessions/Playing/Stopped" << QByteArray();
        QTest::newRow("position keeps played mark")
            << "position" << QByteArray("POST") << "/emby/Users/u1/Items/it 9/UserData"
            << QByteArray("{\"PlaybackPositionTicks\":420000000}");
        // Giving the optional last argument puts a Played field into the body, here with false.
        // The row above leaves the argument out, and the field must then be missing, or saving a
        // position would change the mark on the server.
        QTest::newRow("position marks played")
            << "played" << QByteArray("POST") << "/emby/Users/u1/Items/it 9/UserData"
            << QByteArray("{\"PlaybackPositionTicks\":420000000,\"Played\":false}");
    }
    void callsCarrySessionAndDevice()
    {
        QFETCH(QString, op);
        FakeHttpServer server;
        // The catch-all gives the POST calls an empty success. It overlaps the GET routes below,
        // which have to win over it, since those calls need JSON to read.
        server.on("*", "/*", FakeResponse{.status = 204});
        server.on("GET", "/emby/Users/u1/Views", FakeResponse::json(200, "{\"Items\":[]}"));
        server.on("GET", "/emby/Users/u1/Items/*", FakeResponse::json(200, "{\"Id\":\"it 9\",\"Name\":\"X\",\"Type\":\"Movie\"}"));
        server.on("GET", "/emby/Items/*", FakeResponse::json(200, "{\"PlaySessionId\":\"p\",\"MediaSources\":[{\"Id\":\"s\"}]}"));
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);
        const ServerAuthSession session = sessionFor(server);
        const QString item = QStringLiteral("it 9");
        const qint64 ticks = 420000000;
        // The op text of the row selects the call. "played" has no branch of its own and ends in
        // the last else, so a mistyped op would land there too.
        if (op == u"libraries")
            test::await(adapter.fetchLibraries(session));
        else if (op == u"detail")
            test::await(adapter.fetchItemDetail(session, item));
        else if (op == u"playbackInfo")
            test::await(adapter.fetchPlaybackInfo(session, item));
        else if (op == u"start")
            test::await(adapter.reportPlaybackStart(session, false, item, QStringLiteral("s"), QStringLiteral("p"), ticks));
        else if (op == u"stopped")
            test::await(adapter.reportPlaybackStopped(session, item, QStringLiteral("s"), QStringLiteral("p"), ticks));
        else if (op == u"position")
            test::await(adapter.updatePlaybackPosition(session, item, ticks));
        else
            test::await(adapter.updatePlaybackPosition(session, item, ticks, false));

        // Takes the newest request, so a call that sends several is judged by its final one.
        const RecordedRequest &r = server.requests().last();
        QTEST(r.method, "method");
        QTEST(r.path, "path");
        QFETCH(QByteArray, body);
        // An empty body column means that the body is not compared, not that it has to be empty.
        if (!body.isEmpty())
            QCOMPARE(r.body, body);
        QCOMPARE(r.header("X-Emby-Token"), token.toUtf8());
        QVERIFY(r.header("X-Emby-Authorization").contains(QByteArray("DeviceId=\"" + device.toUtf8() + '"')));
        // Playback info names user and device in the query as well as in the headers.
        if (op == u"playbackInfo")
            QVERIFY(r.rawQuery.contains(QByteArray("UserId=u1&DeviceId=" + device.toUtf8())));
    }

    void imageAddressesNeedNoServer()
    {
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);
        // No fake server is started for this address. The calls return a plain string without
        // await, so the URL is put together locally.
        const ServerAuthSession session{token, QStringLiteral("http://127.0.0.1:1"), user, QStringLiteral("emby"),
                                        QStringLiteral("http")};
        // Without an image type the path ends in Primary. The token is part of the address as
        // api_key, so the URL works without extra headers.
        QCOMPARE(adapter.imageUrl(session, QStringLiteral("42"), 400),
                 QStringLiteral("http://127.0.0.1:1/emby/Items/42/Images/Primary?quality=90&maxWidth=400&api_key=tok-5e1f"));
        QCOMPARE(adapter.imageUrl(session, QStringLiteral("42"), 1600, QStringLiteral("Backdrop")),
                 QStringLiteral("http://127.0.0.1:1/emby/Items/42/Images/Backdrop?quality=90&maxWidth=1600&api_key=tok-5e1f"));
        // The width comes before the id here, the other way round from imageUrl. The id is escaped
        // for the path: "p 3" becomes p%203.
        QCOMPARE(adapter.personImageUrl(session, 200, QStringLiteral("p 3")),
                 QStringLiteral("http://127.0.0.1:1/emby/Items/p%203/Images/Primary?quality=90&maxWidth=200&api_key=tok-5e1f"));
    }

    void swallowedFailuresStaySwallowed()
    {
        FakeHttpServer server;
        // Everything fails with 500 except the chapters, which answer 404, so both kinds of
        // failure are covered.
        server.on("*", "/*", FakeResponse::json(500, "{}"));
        server.on("GET", "/emby/Items/x/Chapters", FakeResponse::json(404, "{}"));
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);
        const ServerAuthSession session = sessionFor(server);
        // A failed read of these three gives an empty result instead of an exception: nullopt for
        // the name, an empty list for domains and chapters.
        QCOMPARE(test::await(adapter.fetchServerName(session)), std::nullopt);
        QVERIFY(test::await(adapter.fetchDomains(session)).isEmpty());
        QVERIFY(test::await(adapter.fetchChapters(session, QStringLiteral("x"))).isEmpty());
        // Libraries are the counterexample: the error has to reach the caller with its status, or
        // a failed read would look like a server without libraries.
        try {
            test::await(adapter.fetchLibraries(session));
            QFAIL("a failed library read should fail");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 500);
        }
    }
};

// Supplies main() with a QCoreApplication, whose event loop the network calls need, but without a
// GUI. The moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerAdapters)
#include "tst_server_adapters.moc"
