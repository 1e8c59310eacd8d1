/*
 * Checks a Plex client from parsing its records to the complete PIN sign-in. Record tests feed
 * JSON straight to fromJson, while request tests point a PlexApi at a FakeHttpServer and look at
 * both the result and what was sent. The sign-in test joins the API, a recording launcher and a
 * ManualClock: a PIN is created, its approval page opened, and the PIN polled until a token, the
 * expiry or the caller ends it. Failures are compared as message text.
 */
#include "await.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "server_api/services/plex_api.h"
#include "server_api/services/plex_pin_login.h"
#include "server_api/services/url_launcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

const QString clientId = QStringLiteral("k3j2h1g0f9e8d7c6");

// The first address takes the API requests. The second is the base of the approval page, which
// goes into a URL that RecordingLauncher records without opening.
PlexEndpoints loopback(const FakeHttpServer &server)
{
    return PlexEndpoints{server.baseUrl().toString(), QStringLiteral("http://127.0.0.1:9/app")};
}

// Stands in for the desktop browser: records what would be opened.
class RecordingLauncher final : public UrlLauncher
{
public:
    // Passing false plays a desktop whose browser cannot be started.
    explicit RecordingLauncher(bool opens = true) : m_opens(opens) {}
    bool openUrl(const QUrl &url) override
    {
        // Recorded before the answer is given, so a failed attempt counts as well.
        opened.append(url);
        return m_opens;
    }
    QList<QUrl> opened;

private:
    bool m_opens;
};

// Text that does not parse yields an empty object, so a typo in a test's JSON looks like a record
// with no fields.
QJsonObject object(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// Keeps the order of the request and leaves out headers such as Host that the HTTP stack adds. The
// name match is case-sensitive.
QByteArrayList headerNames(const RecordedRequest &r)
{
    QByteArrayList out;
    for (const auto &[name, value] : r.headers)
        if (name.startsWith("X-Plex-") || name == "Accept")
            out.append(name);
    return out;
}

// Turns a thrown failure into its text, or returns "<no failure>" when the call completes.
// AppError is tried first so that its own message() is used.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// The failure of one of the client's requests: "create", "pin" or "resources".
QString failureOfCall(PlexApi &api, const QString &op)
{
    // The results are dropped because only the failure matters. An op other than "create" or "pin"
    // runs the resources request.
    return messageOf([&] {
        if (op == u"create")
            test::await(api.createPin());
        else if (op == u"pin")
            test::await(api.fetchPin(1));
        else
            test::await(api.fetchResources(QStringLiteral("t")));
    });
}

} // namespace

class TestPlexApi : public QObject
{
    Q_OBJECT

private slots:
    void resourceRecords()
    {
        // Names, tokens and addresses are trimmed, and provides is split at commas with spaces
        // allowed.
        const PlexResource both = PlexResource::fromJson(object(
            "{\"name\":\" Den \",\"clientIdentifier\":\"m1\",\"provides\":\"client, server\",\"accessToken\":\" at \","
            "\"connections\":[{\"uri\":\"\"},{\"uri\":\" http://10.0.0.2:32400 \",\"local\":1,\"relay\":\"true\"},5]}"));
        QVERIFY(both.isServer());
        QCOMPARE(both.name, QStringLiteral("Den"));
        QCOMPARE(both.accessToken, std::optional(QStringLiteral("at")));
        // The blank address and the bare 5 are dropped. The flags 1 and "true" read as false,
        // since they are not the JSON value true.
        QCOMPARE(both.connections, (QList<PlexConnection>{{QStringLiteral("http://10.0.0.2:32400"), false, false}}));

        // The role is matched by case, so "Server" is no server. With no name given, the product
        // takes its place.
        const PlexResource capital = PlexResource::fromJson(object("{\"product\":\"Plex Media Server\",\"provides\":\"Server\"}"));
        QVERIFY(!capital.isServer());
        QCOMPARE(capital.name, QStringLiteral("Plex Media Server"));
        QCOMPARE(capital.accessToken, std::nullopt);

        const PlexResource dropped = PlexResource::fromJson(object("{\"name\":\"x\",\"connections\":[{\"uri\":\"  \"},{}]}"));
        QVERIFY(dropped.connections.isEmpty());
        QCOMPARE(dropped.pickBestConnectionUri(), std::nullopt);

        // The fraction is cut off, giving 4711. A null token and an unreadable date both become no
        // value rather than a failure.
        const PlexPin pin = PlexPin::fromJson(object("{\"id\":4711.9,\"code\":\"ab12\",\"authToken\":null,\"expiresAt\":\"soon\"}"));
        QCOMPARE(pin.id, 4711);
        QCOMPARE(pin.authToken, std::nullopt);
        QCOMPARE(pin.expiresAt, std::nullopt);
        QCOMPARE(PlexPin::fromJson(object("{\"expiresAt\":\"2027-01-15T08:00:00Z\"}")).expiresAt,
                 std::optional(QDateTime(QDate(2027, 1, 15), QTime(8, 0), Qt::UTC)));
    }

    // Missing or null fields are tolerated, but a value of the wrong JSON kind throws FormatError;
    // the text "17" is not converted to a number.
    void wrongKindsFailTheRead_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("pin id as text") << "pin" << QByteArray("{\"id\":\"17\",\"code\":\"c\"}");
        QTest::newRow("pin token as number") << "pin" << QByteArray("{\"id\":17,\"authToken\":5}");
        QTest::newRow("resource token as list") << "resource" << QByteArray("{\"name\":\"n\",\"accessToken\":[]}");
        QTest::newRow("connections as object") << "resource" << QByteArray("{\"name\":\"n\",\"connections\":{}}");
    }
    void wrongKindsFailTheRead()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        const QJsonObject o = object(json);
        // The two calls return different types; casting both to void lets them share one
        // conditional expression.
        QVERIFY_THROWS_EXCEPTION(FormatError, record == u"pin" ? (void)PlexPin::fromJson(o) : (void)PlexResource::fromJson(o));
    }

    // The scheme weighs most: https beats plain http even when the plain address is local or
    // direct. Among https addresses, local goes before remote and direct before relayed.
    void bestConnection_data()
    {
        QTest::addColumn<QByteArray>("connections");
        QTest::addColumn<QString>("best");
        QTest::newRow("https local direct first")
            << QByteArray("[{\"uri\":\"http://l\",\"local\":true},{\"uri\":\"https://r\"},{\"uri\":\"https://l\",\"local\":true}]")
            << "https://l";
        // HTTPS in capitals counts as https, and the address comes back in its original spelling.
        QTest::newRow("https remote beats plain local")
            << QByteArray("[{\"uri\":\"http://l\",\"local\":true},{\"uri\":\"HTTPS://r\"}]") << "HTTPS://r";
        QTest::newRow("direct before relayed of a kind")
            << QByteArray("[{\"uri\":\"https://relay\",\"relay\":true},{\"uri\":\"https://direct\"}]") << "https://direct";
        QTest::newRow("equal scores keep the order")
            << QByteArray("[{\"uri\":\"https://a\"},{\"uri\":\"https://b\"}]") << "https://a";
        QTest::newRow("relayed local https beats direct plain")
            << QByteArray("[{\"uri\":\"http://d\",\"local\":true},{\"uri\":\"https://rl\",\"local\":true,\"relay\":true}]")
            << "https://rl";
    }
    void bestConnection()
    {
        QFETCH(QByteArray, connections);
        const PlexResource r = PlexResource::fromJson(object("{\"name\":\"n\",\"connections\":" + connections + "}"));
        // No pick at all becomes empty text, which matches none of the rows.
        QTEST(r.pickBestConnectionUri().value_or(QString()), "best");
    }

    // Makes the calls in turn against one server and reads the latest recorded request after each.
    void requestsOnTheWire()
    {
        FakeHttpServer server;
        server.on("POST", "/api/v2/pins", FakeResponse::json(201, "{\"id\":42,\"code\":\"zx9k\"}"));
        server.on("GET", "/api/v2/pins/42", FakeResponse::json(200, "{\"id\":42,\"code\":\"zx9k\",\"authToken\":\" tk \"}"));
        server.on("GET", "/api/v2/resources",
                  FakeResponse::json(200, "[{\"name\":\"A\",\"provides\":\"server\"},\"junk\",{\"name\":\"B\"}]"));
        PlexApi api(clientId, QStringLiteral("Tavimo"), QStringLiteral("Qt"), loopback(server));

        const PlexPin created = test::await(api.createPin());
        QCOMPARE(created.id, 42);
        const RecordedRequest &post = server.requests().last();
        QCOMPARE(post.body, QByteArray("strong=true"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The exact list, in order, also shows that no X-Plex-Token is sent when a PIN is created.
        QCOMPARE(headerNames(post), (QByteArrayList{"Accept", "X-Plex-Client-Identifier", "X-Plex-Product", "X-Plex-Version",
                                                    "X-Plex-Device", "X-Plex-Platform"}));
        QCOMPARE(post.header("X-Plex-Client-Identifier"), clientId.toUtf8());
        // The version is the client's own; the constructor is not given one.
        QCOMPARE(post.header("X-Plex-Version"), QByteArray("1.0.0"));
        QCOMPARE(post.header("X-Plex-Platform"), QByteArray("Qt"));

        QCOMPARE(test::await(api.fetchPin(42)).authToken, std::optional(QStringLiteral("tk")));
        QVERIFY(server.requests().last().header("X-Plex-Token").isEmpty());

        const QList<PlexResource> resources = test::await(api.fetchResources(QStringLiteral("  acc-1 ")));
        // "junk" is no object and is dropped. B stays although it provides nothing, because
        // picking out servers is left to offeredServers.
        QCOMPARE(resources.size(), 2);
        QCOMPARE(resources[1].name, QStringLiteral("B"));
        const RecordedRequest &list = server.requests().last();
        QCOMPARE(list.rawQuery, QByteArray("includeHttps=1&includeRelay=1"));
        QCOMPARE(list.header("X-Plex-Token"), QByteArray("acc-1"));

        // A token of blanks counts as none.
        test::await(api.fetchResources(QStringLiteral("   ")));
        QVERIFY(server.requests().last().header("X-Plex-Token").isEmpty());

        // Answers the same route anew, now with an object instead of a list. That gives an empty
        // result, not a failure.
        server.on("GET", "/api/v2/resources", FakeResponse::json(200, "{\"MediaContainer\":{}}"));
        QVERIFY(test::await(api.fetchResources(QStringLiteral("acc-1"))).isEmpty());
    }

    void statusFailures_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // An empty message stands for success. Creation accepts 200 here and 201 in the other
        // tests.
        QTest::newRow("create") << "create" << 200 << "";
        QTest::newRow("create refused") << "create" << 429 << "Plex create pin failed (429)";
        QTest::newRow("pin status") << "pin" << 404 << "Plex pin status failed (404)";
        // The status poll is stricter than creation: 201 is a failure here.
        QTest::newRow("pin created answer") << "pin" << 201 << "Plex pin status failed (201)";
        QTest::newRow("resources") << "resources" << 401 << "Plex resources failed (401)";
    }
    void statusFailures()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        FakeHttpServer server;
        // One answer for all methods and paths. The body is a readable PIN, so a failure can come
        // only from the status.
        server.on("*", "/*", FakeResponse::json(status, "{\"id\":1}"));
        PlexApi api(clientId, QStringLiteral("Tavimo"), QStringLiteral("Qt"), loopback(server));
        const QString got = failureOfCall(api, op);
        QFETCH(QString, message);
        QCOMPARE(got, message.isEmpty() ? QStringLiteral("<no failure>") : message);
    }

    // An answer that never ends is read up to the cap and then dropped, for every request.
    void endlessAnswersStopAtTheCap_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("create") << "create";
        QTest::newRow("pin status") << "pin";
        QTest::newRow("resources") << "resources";
    }
    void endlessAnswersStopAtTheCap()
    {
        QFETCH(QString, op);
        FakeHttpServer server;
        // Opens a list that is never closed. One entry is 13 bytes, so the body given here is 1 +
        // 13 * 4096 = 53249 bytes.
        FakeResponse endless = FakeResponse::json(200, "[" + QByteArray("{\"name\":\"x\"},").repeated(4096));
        endless.endless = true;
        server.on("*", "/*", endless);
        PlexApi api(clientId, QStringLiteral("Tavimo"), QStringLiteral("Qt"), loopback(server));
        const QString got = failureOfCall(api, op);
        QCOMPARE(got, u"Response body exceeds %1 bytes"_qs.arg(PlexApi::maxResponseBytes));
        // The server learns of the closed connection a little later, so the check retries. It
        // shows that the client hung up instead of reading on.
        QTRY_COMPARE(server.closedConnectionCount(), 1);
    }

    void approvalPageAddress()
    {
        PlexApi api(clientId, QStringLiteral("Tavimo Beta"), QStringLiteral("Qt"),
                    {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("https://app.example/")});
        // The base's trailing slash is not doubled. The parameters follow the #, in form encoding:
        // + becomes %2B, the space in the product name becomes + and the brackets become %5B and
        // %5D.
        QCOMPARE(api.buildAuthUrl(u"ab+12"),
                 QString(u"https://app.example/auth#?clientID=" + clientId
                         + u"&code=ab%2B12&context%5Bdevice%5D%5Bproduct%5D=Tavimo+Beta"
                           u"&context%5Bdevice%5D%5Bdevice%5D=Qt&context%5Bdevice%5D%5Bplatform%5D=Qt"
                           u"&context%5Bdevice%5D%5Bversion%5D=1.0.0"));
    }

    // The sign-in polls every 2 s until the PIN's expiry, or 600 s without one.
    void signIn_data()
    {
        QTest::addColumn<int>("expiresIn");   // seconds from now; 0: the PIN has no expiry
        QTest::addColumn<int>("approvedAt");  // poll that carries the token; 0: never
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<int>("closedAfter"); // polls before the sheet is closed; 0: stays open
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("elapsedSeconds");
        QTest::addColumn<QString>("outcome");
        const QString timeout = PlexPinLogin::timeoutFailure.toString();
        // The wait comes before the poll, so three polls take 3 * 2 = 6 s.
        QTest::newRow("approved on third poll") << 900 << 3 << true << 0 << 3 << 6 << "acct-tok";
        // Without an expiry the limit is 600 s, which is 600 / 2 = 300 polls.
        QTest::newRow("no expiry waits 600 s") << 0 << 0 << true << 0 << 300 << 600 << timeout;
        // The token would be there on the first poll, but an expired PIN is not polled at all.
        QTest::newRow("expiry in the past") << -30 << 1 << true << 0 << 0 << 0 << timeout;
        // The expiry is checked before a wait, not after it. At 6 s the PIN is still valid, so a
        // fourth poll follows at 8 s.
        QTest::newRow("expiry after 7 s") << 7 << 0 << true << 0 << 4 << 8 << timeout;
        QTest::newRow("browser cannot open") << 900 << 1 << false << 0 << 0 << 0 << PlexPinLogin::browserFailure.toString();
        // Closing the sheet after two polls ends the wait at 4 s, with the same text as a timeout.
        QTest::newRow("sheet closed") << 900 << 0 << true << 2 << 2 << 4 << timeout;
    }
    void signIn()
    {
        QFETCH(int, expiresIn);
        QFETCH(int, approvedAt);
        QFETCH(bool, browserOpens);
        QFETCH(int, closedAfter);
        // Starts on a whole second, because Qt::ISODate drops fractions and the expiry would
        // otherwise shift against the clock.
        ManualClock clock(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC), true);
        const QDateTime start = clock.now();
        QByteArray pin = "{\"id\":77,\"code\":\"q7w8\"";
        // Zero leaves the field out altogether, which is how a PIN without an expiry looks.
        if (expiresIn != 0)
            pin += ",\"expiresAt\":\"" + start.addSecs(expiresIn).toString(Qt::ISODate).toUtf8() + '"';
        pin += '}';

        FakeHttpServer server;
        int polls = 0;
        server.on("POST", "/api/v2/pins", FakeResponse::json(201, pin));
        // The count goes up before the decision, so approvedAt 3 puts the token in the third
        // answer. Earlier answers carry a token of two blanks, which must not pass for approval.
        server.onHandler("GET", "/api/v2/pins/77", [&](const RecordedRequest &) {
            ++polls;
            const bool approved = approvedAt != 0 && polls >= approvedAt;
            return FakeResponse::json(200, approved ? "{\"id\":77,\"authToken\":\" acct-tok \"}" : "{\"id\":77,\"authToken\":\"  \"}");
        });
        PlexApi api(clientId, QStringLiteral("Tavimo"), QStringLiteral("Qt"), loopback(server));
        RecordingLauncher browser(browserOpens);
        PlexPinLogin login(api, browser, clock);

        QString outcome;
        try {
            // The callback returns true while the sheet is open. It reads the same counter the
            // handler raises, so it turns false once closedAfter polls have been answered.
            outcome = test::await(login.waitForToken([&] { return closedAfter == 0 || polls < closedAfter; }));
        } catch (const ApiError &e) {
            // A token and a failure message end up in the same variable, so one column covers both
            // outcomes.
            outcome = e.message();
        }
        QTEST(outcome, "outcome");
        QTEST(polls, "polls");
        QTEST(static_cast<int>(start.secsTo(clock.now())), "elapsedSeconds");
        // Exactly one page is opened in all rows, including the expired PIN and the browser that
        // fails.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(api.buildAuthUrl(u"q7w8"))});
    }

    void offeredServersAreSortedByName()
    {
        // Attic comes last and lists server second, so both the split of the roles and the sorting
        // have to work. Phone is only a player and is left out.
        const QList<PlexResource> all{{QStringLiteral("Living"), QStringLiteral("1"), QStringLiteral("server"), {}, {}},
                                      {QStringLiteral("Phone"), QStringLiteral("2"), QStringLiteral("player"), {}, {}},
                                      {QStringLiteral("Attic"), QStringLiteral("3"), QStringLiteral("client,server"), {}, {}}};
        QStringList names;
        for (const PlexResource &r : PlexPinLogin::offeredServers(all))
            names.append(r.name);
        QCOMPARE(names, (QStringList{"Attic", "Living"}));
    }
};

QTEST_GUILESS_MAIN(TestPlexApi)
#include "tst_plex_api.moc"
