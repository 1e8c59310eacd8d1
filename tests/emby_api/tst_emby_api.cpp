/*
 * Checks EmbyApi from the outside: the URLs and headers it builds, how it decodes answers, how
 * login walks through addresses and prefixes, and where the token may travel. Slots ending in
 * _data fill a table, and the slot of the same name then runs once per row. Network cases register
 * answers on a FakeHttpServer, await the call, and compare both the result and the requests the
 * server recorded. The client name and version set in initTestCase are static state that the later
 * header expectations rely on.
 */
#include "emby_api_test_kit.h"
#include "core/app_diagnostics_logger.h"
#include "core/failure_message.h"
#include "core/user_failure_text.h"
#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace tavimo::test::emby;

// QTest stores table columns by meta type, and MediaServerType is a column in several tables
// below.
Q_DECLARE_METATYPE(tavimo::EmbyItemsQuery)
Q_DECLARE_METATYPE(tavimo::MediaServerType)

class TestEmbyApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before the other slots. The header rows below expect exactly this version and
        // name, as in Version="2.1.0+7".
        EmbyApi::setAppVersion(u"2.1.0+7");
        EmbyApi::setDefaultClientName(u"Tavimo");
        EmbyApi::setUserAgentProduct(u"Tavimo");
    }

    // ---------------------------------------------------------------- URLs, identity, headers

    void apiUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "http://h:8096" << "emby" << "Users/Me" << "http://h:8096/emby/Users/Me";
        QTest::newRow("slashes everywhere") << " http://h/// " << "//Emby/" << " /Users/Me?format=json " << "http://h/Emby/Users/Me?format=json";
        // A prefix of only blanks and slashes counts as empty and adds no segment, so no double
        // slash appears.
        QTest::newRow("empty prefix") << "https://h/" << " / " << "System/Info" << "https://h/System/Info";
        QTest::newRow("base with path") << "https://h/media/" << "jellyfin" << "Items" << "https://h/media/jellyfin/Items";
    }
    void apiUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, prefix);
        QFETCH(QString, path);
        // QTEST compares with the column of that name in the current row.
        QTEST(EmbyApi::apiUrlWithPrefix(base, prefix, path), "expected");
    }

    void apiKeyOnlyForBrolt_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<QString>("tokenText");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The token is trimmed, and it is joined with & because the path already has a query. The
        // next row has none and gets a question mark.
        QTest::newRow("brolt appends") << MediaServerType::Brolt << " t0k " << "Items?Limit=1" << "http://h/emby/Items?Limit=1&api_key=t0k";
        QTest::newRow("brolt no query") << MediaServerType::Brolt << "t0k" << "Items" << "http://h/emby/Items?api_key=t0k";
        // An existing key is recognised whatever its case, and its value is left alone.
        QTest::newRow("brolt keeps existing key") << MediaServerType::Brolt << "t0k" << "Items?API_KEY=x" << "http://h/emby/Items?API_KEY=x";
        // Only the whole parameter name counts: my_api_key is a different name, so the key is
        // still added.
        QTest::newRow("brolt similar name") << MediaServerType::Brolt << "t0k" << "Items?my_api_key=x" << "http://h/emby/Items?my_api_key=x&api_key=t0k";
        // A token of only blanks adds no parameter at all, not an empty one.
        QTest::newRow("brolt blank token") << MediaServerType::Brolt << "  " << "Items" << "http://h/emby/Items";
        // Left unencoded, the & would end the value after "a" and start a new parameter named "b".
        QTest::newRow("brolt encodes token") << MediaServerType::Brolt << "a&b" << "Items" << "http://h/emby/Items?api_key=a%26b";
        QTest::newRow("emby never") << MediaServerType::Emby << "t0k" << "Items" << "http://h/emby/Items";
        QTest::newRow("jellyfin never") << MediaServerType::Jellyfin << "t0k" << "Items" << "http://h/emby/Items";
    }
    void apiKeyOnlyForBrolt()
    {
        QFETCH(MediaServerType, type);
        QFETCH(QString, tokenText);
        QFETCH(QString, path);
        // No prefix is given, so the /emby/ in the expected URLs is the client's default.
        const EmbyApi api(QStringLiteral("http://h"), QStringLiteral("http"), {.serverType = type});
        // The fully encoded form keeps %26 visible in the comparison.
        QTEST(api.apiUri(u"http://h", path, tokenText).toString(QUrl::FullyEncoded), "expected");
    }

    // A blank or absent device id makes the client generate one of 16 lowercase letters and
    // digits, and two clients get different ones.
    void deviceIds()
    {
        const EmbyApi a(QStringLiteral("h"), QStringLiteral("http"), {.deviceId = QStringLiteral("   ")});
        const EmbyApi b(QStringLiteral("h"), QStringLiteral("http"));
        QCOMPARE(a.deviceId().size(), 16);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{16}$")).match(a.deviceId()).hasMatch());
        QVERIFY(a.deviceId() != b.deviceId());
        // A given id is only trimmed, and the prefix loses its outer slashes.
        const EmbyApi c(QStringLiteral("h"), QStringLiteral("http"), {.apiPrefix = QStringLiteral("/jf/"), .deviceId = QStringLiteral(" mine ")});
        QCOMPARE(c.deviceId(), QStringLiteral("mine"));
        QCOMPARE(c.apiPrefix(), QStringLiteral("jf"));
    }

    void authorizationHeaders_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QString>("value");
        // Taken from the client itself, so the expected values hold on whatever machine runs the
        // test.
        const QString device = EmbyApi::deviceName();
        // A blank client name falls back to the default "Tavimo", and an empty user id leaves the
        // UserId part out.
        QTest::newRow("jellyfin, one header")
            << MediaServerType::Jellyfin << "" << ""
            << QList<QByteArray>{"X-Emby-Authorization"}
            << QString(u"MediaBrowser Client=\"Tavimo\", Device=\"" + device + u"\", DeviceId=\" d1 \", Version=\"2.1.0+7\"");
        // The user id and client name are trimmed, while the device id keeps its blanks: " u9 "
        // becomes "u9" but " d1 " stays.
        QTest::newRow("emby, two headers with user")
            << MediaServerType::Emby << " u9 " << " Kiosk "
            << QList<QByteArray>{"Authorization", "X-Emby-Authorization"}
            << QString(u"Emby UserId=\"u9\", Client=\"Kiosk\", Device=\"" + device + u"\", DeviceId=\" d1 \", Version=\"2.1.0+7\"");
        // A user id of only blanks counts as none, so the value starts directly with Client.
        QTest::newRow("brolt like emby")
            << MediaServerType::Brolt << "  " << ""
            << QList<QByteArray>{"Authorization", "X-Emby-Authorization"}
            << QString(u"Emby Client=\"Tavimo\", Device=\"" + device + u"\", DeviceId=\" d1 \", Version=\"2.1.0+7\"");
    }
    void authorizationHeaders()
    {
        QFETCH(MediaServerType, type);
        QFETCH(QString, userId);
        QFETCH(QString, client);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QString, value);
        const HttpHeaders headers = EmbyApi::buildAuthorizationHeaders(u" d1 ", type, client, userId);
        QCOMPARE(headers.size(), names.size());
        // Compares by position, so order matters too. Where two headers are sent, both must carry
        // the same value.
        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(headers[i].first, names[i]);
            QCOMPARE(QString::fromUtf8(headers[i].second), value);
        }
    }

    void requestHeadersOnTheWire_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<QList<QByteArray>>("order");
        // The lists give the order on the wire, not just the set of names.
        QTest::newRow("emby") << MediaServerType::Emby
                              << QList<QByteArray>{"X-Emby-Token", "Accept", "User-Agent", "Authorization", "X-Emby-Authorization"};
        QTest::newRow("jellyfin") << MediaServerType::Jellyfin
                                  << QList<QByteArray>{"X-Emby-Token", "Accept", "User-Agent", "X-Emby-Authorization"};
    }
    void requestHeadersOnTheWire()
    {
        QFETCH(MediaServerType, type);
        QFETCH(QList<QByteArray>, order);
        FakeHttpServer server;
        // The path holds the user id from the test kit, so a request for another user would find
        // no answer here.
        server.on("GET", "/emby/Users/4f1b2c3d/Views", fixtureAnswer("emby_views.json"));
        auto api = makeApi(server, type);
        const QList<LibraryInfo> libs = test::await(api->fetchLibraries(server.baseUrl().toString(), token, user));
        QCOMPARE(libs.size(), 2);
        QCOMPARE(libs[1].collectionType, QStringLiteral("tvshows"));
        const RecordedRequest &r = server.requests().last();
        // Content-Type is looked for but stands in neither expected list, so this also proves that
        // the GET request sends none.
        QCOMPARE(headerNames(r, {"X-Emby-Token", "Accept", "User-Agent", "Authorization", "X-Emby-Authorization",
                                 "Content-Type"}),
                 order);
        QCOMPARE(r.header("X-Emby-Token"), token.toUtf8());
        QCOMPARE(r.header("User-Agent"), TavimoHttpClientFactory::userAgent().toUtf8());
        // The user id comes from the fetchLibraries argument, as makeApi gives the client none.
        QVERIFY(r.header("X-Emby-Authorization").contains("UserId=\"4f1b2c3d\""));
        QVERIFY(r.header("X-Emby-Authorization").contains("DeviceId=\"dev0123456789abc\""));
        // The token has its own header and must not be repeated inside the authorization value.
        QVERIFY(!r.header("X-Emby-Authorization").contains(token.toUtf8()));
    }

    // ---------------------------------------------------------------- response decoding

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // empty: decoding fails
        // The three bytes form one character in UTF-8, while latin-1 would give three.
        QTest::newRow("json without charset is utf-8") << QByteArray("application/json") << QByteArray("\"\xe5\xbd\xb1\"") << QStringLiteral("\"影\"");
        // The charset name may be quoted and in upper case. In latin-1 the single byte e9 is é,
        // but alone it would be malformed UTF-8.
        QTest::newRow("named charset") << QByteArray("application/json; charset=\"ISO-8859-1\"") << QByteArray("\"\xe9\"") << QStringLiteral("\"é\"");
        QTest::newRow("other type falls back to latin-1") << QByteArray("text/plain") << QByteArray("\xe5") << QStringLiteral("å");
        QTest::newRow("missing type falls back to latin-1") << QByteArray() << QByteArray("\xe9") << QStringLiteral("é");
        // The byte ff cannot occur in UTF-8. Decoding must fail here and not put in replacement
        // characters.
        QTest::newRow("malformed utf-8") << QByteArray("application/json; charset=utf-8") << QByteArray("\"\xff\xfe\"") << QString();
        // The body is plain ASCII, yet a charset that cannot be resolved fails without a fallback.
        QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-nonesuch") << QByteArray("{}") << QString();
    }
    void decoding()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        HttpResponse response;
        response.status = 200;
        // The row with a missing type sends no header at all, which differs from sending an empty
        // one.
        if (!contentType.isEmpty())
            response.headers.append({"Content-Type", contentType});
        response.body = body;
        // Empty text marks a failure row, so a successful decode to an empty string cannot be
        // expressed in this table.
        if (text.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(FormatError, EmbyApi::decodeBody(response));
            // The JSON step must let the decoding error through with the same exception type.
            QVERIFY_THROWS_EXCEPTION(FormatError, EmbyApi::decodeJson(response));
        } else {
            QCOMPARE(EmbyApi::decodeBody(response), text);
        }
    }

    void malformedAnswersFailTheOperation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The byte c3 opens a two-byte sequence, but 28 is an ordinary parenthesis and cannot
        // continue it.
        QTest::newRow("bad utf-8") << QByteArray("{\"Items\":[{\"Name\":\"\xc3\x28\"}]}") << "Malformed utf-8 data in the response body";
        QTest::newRow("not an object") << QByteArray("[]") << "Expected a JSON object";
        // A number sent as a string is refused, not converted, and the message names the field.
        QTest::newRow("item of the wrong kind") << QByteArray("{\"Items\":[{\"RunTimeTicks\":\"9\"}]}")
                                                << "Invalid MediaItem JSON: \"RunTimeTicks\" is not a whole number";
        QTest::newRow("items not a list") << QByteArray("{\"Items\":{}}") << "Invalid items answer JSON: \"Items\" is not a list";
    }
    void malformedAnswersFailTheOperation()
    {
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        server.on("GET", "/emby/Users/4f1b2c3d/Items", FakeResponse::json(200, body));
        auto api = makeApi(server);
        // The full message is compared. A call that wrongly succeeds gives "<no failure>", which
        // matches no row.
        QTEST(failureOf(api->fetchItems(server.baseUrl().toString(), token, user, {.includeItemTypes = "Movie", .limit = 1})),
              "message");
    }

    // A server that answers without end must not fill memory: the read stops at the cap.
    void oversizedAnswerFailsTheOperation()
    {
        FakeHttpServer server;
        // The body is valid JSON with an empty item list, so only its size can make it fail. The
        // padding alone equals the cap, and the text around it adds 21 bytes.
        QByteArray body = "{\"Items\":[],\"Pad\":\"";
        body.append(QByteArray(EmbyApi::maxResponseBytes, 'x'));
        body.append("\"}");
        server.on("GET", "/emby/Users/4f1b2c3d/Views", FakeResponse::json(200, body));
        auto api = makeApi(server);
        bool tooLarge = false;
        try {
            test::await(api->fetchLibraries(server.baseUrl().toString(), token, user));
        } catch (const ResponseTooLargeError &e) {
            // The error must carry the cap itself. Another exception type is not caught here and
            // fails the test.
            tooLarge = e.limit() == EmbyApi::maxResponseBytes;
        }
        QVERIFY(tooLarge);
    }

    // ---------------------------------------------------------------- login

    void candidates_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("expected");
        // Without a scheme in the address both are tried, the preferred one first. The plain
        // addresses come before those with /emby, which gives 2 x 2 = 4 candidates.
        QTest::newRow("bare host, typed port")
            << "10.0.0.5" << "http" << "8096"
            << QStringList{"http://10.0.0.5:8096", "https://10.0.0.5:8096", "http://10.0.0.5:8096/emby", "https://10.0.0.5:8096/emby"};
        // A typed scheme is the only one tried. The /web/index.html part belongs to the web page
        // and is dropped, while port 8920 stays.
        QTest::newRow("web page address")
            << "https://host:8920/web/index.html" << "http" << ""
            << QStringList{"https://host:8920", "https://host:8920/emby"};
        // The /emby is cut off and then comes back as the second candidate, so the address without
        // it is tried as well. The typed http also wins over the preferred https.
        QTest::newRow("typed /emby is reduced first")
            << "http://media.lan/emby/" << "https" << "" << QStringList{"http://media.lan", "http://media.lan/emby"};
        // Port 443 is the default for https and so does not count as a choice, which lets the
        // separate port 8920 replace it.
        QTest::newRow("default port gives way to typed port")
            << "https://media.lan:443" << "http" << "8920" << QStringList{"https://media.lan:8920", "https://media.lan:8920/emby"};
        // Port 8096 is not the default for http, so it stands and 9000 is ignored.
        QTest::newRow("own port wins") << "http://media.lan:8096" << "http" << "9000" << QStringList{"http://media.lan:8096", "http://media.lan:8096/emby"};
        // The trailing /Web is removed whatever its case, but /jf before it remains.
        QTest::newRow("host with path, preferred https")
            << "media.lan/jf/Web" << "https" << ""
            << QStringList{"https://media.lan/jf", "https://media.lan/jf/emby"}; // never down to http
        // Repeated endings are all removed: /media/EMBY/emby becomes /media/emby and then /media.
        QTest::newRow("reverse proxy sub path kept") << "https://h/media/EMBY/emby" << "http" << "" << QStringList{"https://h/media", "https://h/media/emby"};
    }
    void candidates()
    {
        QFETCH(QString, base);
        QFETCH(QString, scheme);
        QFETCH(QString, port);
        const EmbyApi api(base, scheme, {.port = port});
        QTEST(api.candidates(), "expected");
    }

    void loginTriesEveryPrefixOfEveryCandidate_data()
    {
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<QStringList>("paths");
        // Two candidates times three prefixes (none, jellyfin, emby) give six requests. The third
        // and fourth paths are equal because the first candidate with the emby prefix and the
        // second candidate with none make the same URL, and it is asked twice.
        QTest::newRow("jellyfin") << MediaServerType::Jellyfin
                                  << QStringList{"/Users/AuthenticateByName", "/jellyfin/Users/AuthenticateByName",
                                                 "/emby/Users/AuthenticateByName", "/emby/Users/AuthenticateByName",
                                                 "/emby/jellyfin/Users/AuthenticateByName", "/emby/emby/Users/AuthenticateByName"};
        // Two prefixes (none, emby) for each of two candidates give four requests.
        QTest::newRow("brolt") << MediaServerType::Brolt
                               << QStringList{"/Users/AuthenticateByName", "/emby/Users/AuthenticateByName",
                                              "/emby/Users/AuthenticateByName", "/emby/emby/Users/AuthenticateByName"};
        // The emby prefix is the only one tried, so there is one request per candidate.
        QTest::newRow("emby") << MediaServerType::Emby
                              << QStringList{"/emby/Users/AuthenticateByName", "/emby/emby/Users/AuthenticateByName"};
    }
    void loginTriesEveryPrefixOfEveryCandidate()
    {
        QFETCH(MediaServerType, type);
        QFETCH(QStringList, paths);
        FakeHttpServer server;
        // Answers any method and path with 401, so no attempt succeeds and the whole search is
        // recorded.
        server.on("*", "/*", FakeResponse::json(401, "{}"));
        const QString base = server.baseUrl().toString();
        // The typed /emby is reduced, which makes the candidates the bare origin and the origin
        // with /emby.
        EmbyApi api(base + u"/emby", QStringLiteral("http"));
        const QString message = failureOf(api.authenticate(QStringLiteral("alice"), QStringLiteral("pw"), QString(), type));
        QStringList recorded;
        QStringList reasons;
        // Builds the expected reasons from what was recorded: each attempt adds one with its full
        // address, in the order of the requests.
        for (const RecordedRequest &r : server.requests()) {
            recorded.append(r.path);
            reasons.append(base + r.path + u": HTTP 401");
        }
        QCOMPARE(recorded, paths);
        QCOMPARE(message, QString(u"登录失败：" + reasons.join(u" | ")));
    }

    void loginReasons_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason"); // %1: the origin
        // A token of only blanks counts as missing, even in an answer with status 200.
        QTest::newRow("no token") << 200 << QByteArray("{\"User\":{\"Id\":\"u\"},\"AccessToken\":\"  \"}") << "%1: 未返回 token";
        // Both accepted spellings of the key are present, and null in each counts as missing.
        QTest::newRow("null token keys") << 200 << QByteArray("{\"AccessToken\":null,\"token\":null}") << "%1: 未返回 token";
        // Ends where the parser's own text begins, which is why the check below compares only the
        // start.
        QTest::newRow("malformed json") << 200 << QByteArray("{\"AccessToken\":") << "%1: Invalid JSON: ";
        QTest::newRow("json list") << 200 << QByteArray("[]") << "%1: Expected a JSON object";
    }
    void loginReasons()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        FakeHttpServer server;
        server.on("POST", "/*", FakeResponse::json(status, body));
        const QString base = server.baseUrl().toString();
        EmbyApi api(base, QStringLiteral("http"));
        const QString message = failureOf(api.authenticate(QStringLiteral("alice"), QStringLiteral("pw"), QString()));
        // Cuts off the fixed login frame, then splits the rest into one reason per attempt.
        const QStringList reasons = message.mid(QStringLiteral("登录失败：").size()).split(QStringLiteral(" | "));
        QVERIFY2(message.startsWith(u"登录失败："), qPrintable(message));
        // The call names no server type and makes one attempt for each of the two candidates.
        QCOMPARE(reasons.size(), 2);
        // The second candidate ends in /emby, yet its reason starts with the bare origin too.
        for (const QString &r : reasons)
            QVERIFY2(r.startsWith(reason.arg(base)), qPrintable(r));
    }

    // A server that takes the request and closes the connection is reported as such, not as an
    // unreachable network.
    void loginConnectionClosedByServer()
    {
        // A plain QTcpServer is used because the case needs a connection that ends with no HTTP
        // answer at all.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, &server, [&server] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    // The close comes only after request data has arrived, so the client sees a
                    // connection that worked and then ended.
                    s->readAll();
                    s->disconnectFromHost();
                });
            }
        });
        const QString base = u"http://127.0.0.1:" + QString::number(server.serverPort());
        EmbyApi api(base, QStringLiteral("http"));
        const QString message = failureOf(api.authenticate(QStringLiteral("alice"), QStringLiteral("pw"), QString()));
        // "DNS" is part of the text for an unreachable network, which must not appear here.
        QVERIFY2(!message.contains(u"DNS"), qPrintable(message));
        QVERIFY2(message.contains(u"Connection closed by the server"), qPrintable(message));
    }

    void loginUnreachableHost()
    {
        const QString base = u"http://127.0.0.1:" + QString::number(closedPort());
        EmbyApi api(base, QStringLiteral("http"));
        const QString message = failureOf(api.authenticate(QStringLiteral("alice"), QStringLiteral("pw"), QString()));
        // The reason names the origin without a path, so both candidates give the same text and it
        // appears twice.
        const QString reason = base + u": DNS/网络不可达 (Connection refused)";
        QCOMPARE(message, QString(u"登录失败：" + reason + u" | " + reason));
    }

    // A login failure kept as text (a saved server's last failure) reads, worded, as the failure
    // itself does: the login frame and each address stay, and only the system's words are worded.
    void keptLoginFailureIsWordedAsTheLiveOne_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("refused") << false;
        QTest::newRow("certificate refused") << true;
    }
    void keptLoginFailureIsWordedAsTheLiveOne()
    {
        QFETCH(bool, tls);
        FakeHttpServer server(tls);
        // The refused case points at a closed port and leaves the fake server unused. The TLS case
        // talks to that server, whose certificate the client does not accept.
        const QString base = tls ? server.baseUrl().toString() : u"http://127.0.0.1:" + QString::number(closedPort());
        EmbyApi api(base, tls ? QStringLiteral("https") : QStringLiteral("http"));
        // Holds the exception beyond the catch block, so it can be worded once per language below.
        std::exception_ptr failure;
        try {
            test::await(api.authenticate(QStringLiteral("alice"), QStringLiteral("pw"), QString()));
        } catch (...) {
            failure = std::current_exception();
        }
        // Stays null if the login did not throw, which fails the test here.
        QVERIFY(failure);
        const QString kept = failureText(failure);
        // The login frame is expected in Chinese for both languages, since it is part of the
        // message that stays.
        for (const FailureLanguage language : {FailureLanguage::zh, FailureLanguage::en}) {
            const QString live = userFailureText(failure, language);
            // The worded text must differ from the kept one. Otherwise the next comparison could
            // pass with neither function changing anything.
            QVERIFY2(live != kept && live.startsWith(u"登录失败："), qPrintable(live));
            QCOMPARE(wordedStoredFailure(kept, language), live);
        }
    }

    void loginSucceedsWithJellyfinAnswer()
    {
        FakeHttpServer server;
        // Only the jellyfin prefix has an answer. The attempt without a prefix comes first and
        // fails, which explains the two requests counted below.
        server.on("POST", "/jellyfin/Users/AuthenticateByName", fixtureAnswer("jellyfin_authenticate.json"));
        const QString base = server.baseUrl().toString();
        EmbyApi api(QString(base + u"/web/"), QStringLiteral("http"), {.deviceId = QStringLiteral("k3j2h1g0f9e8d7c6")});
        const AuthResult result = test::await(api.authenticate(QStringLiteral("alice"), QStringLiteral("p\"w 密"), QString(),
                                                               MediaServerType::Jellyfin));
        QCOMPARE(result.token, QStringLiteral("a3f1c2e4b5d6478899aabbccddeeff00"));
        QCOMPARE(result.userId, QStringLiteral("4f1b2c3d4e5f46a7b8c9d0e1f2a3b4c5"));
        // The /web/ given to the client is gone from the address that the login returns.
        QCOMPARE(result.baseUrl, base);
        QCOMPARE(result.apiPrefix, QStringLiteral("jellyfin"));

        QCOMPARE(server.requests().size(), 2);
        const RecordedRequest &r = server.requests().last();
        // The password goes out under both Pw and Password. Its quote is escaped and 密 is sent as
        // plain UTF-8. As bytes are compared, the order of the keys counts too.
        QCOMPARE(r.body, QByteArray("{\"Username\":\"alice\",\"Pw\":\"p\\\"w 密\",\"Password\":\"p\\\"w 密\"}"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // No token exists before the login, and for Jellyfin the client details go only into
        // X-Emby-Authorization.
        QVERIFY(r.header("X-Emby-Token").isEmpty());
        QVERIFY(r.header("Authorization").isEmpty());
        QVERIFY(r.header("X-Emby-Authorization").startsWith("MediaBrowser Client=\"Tavimo\""));
        // The user id is not known yet, so the part is left out.
        QVERIFY(!r.header("X-Emby-Authorization").contains("UserId="));
    }

    void loginWithoutUserIdAsksWhoAmI_data()
    {
        QTest::addColumn<int>("meStatus");
        QTest::addColumn<QString>("userId");
        QTest::newRow("found on second path") << 200 << "me-42";
        QTest::newRow("nothing found") << 500 << "";
    }
    void loginWithoutUserIdAsksWhoAmI()
    {
        QFETCH(int, meStatus);
        FakeHttpServer server;
        // A 404 on the first prefix does not end the login: the next prefix is tried.
        server.on("POST", "/Users/AuthenticateByName", FakeResponse::json(404, "{}"));
        // The token comes under the second spelling of its key and with blanks to trim. The user
        // id is null in both places, which forces the lookup.
        server.on("POST", "/emby/Users/AuthenticateByName", FakeResponse::json(200, "{\"token\":\" tk9 \",\"User\":null,\"userId\":null}"));
        // Tells the two lookups apart by their raw query. The first carries only api_key and gets
        // 500, and the one with format=json gets the status of the row.
        server.onHandler("GET", "/emby/Users/Me", [meStatus](const RecordedRequest &r) {
            // A null "Id" gives way to "id", whose blanks are trimmed, so the result is "me-42".
            return r.rawQuery == "format=json&api_key=tk9" ? FakeResponse::json(meStatus, "{\"Id\":null,\"id\":\" me-42 \"}")
                                                           : FakeResponse::json(500, "{}");
        });
        // The configured prefix "other" is not what the login returns: the prefix that answered,
        // emby, is reported.
        EmbyApi api(server.baseUrl().toString(), QStringLiteral("http"),
                    {.apiPrefix = QStringLiteral("other"), .serverType = MediaServerType::Brolt});
        const AuthResult result = test::await(api.authenticate(QStringLiteral("a"), QStringLiteral("b"), QString(), MediaServerType::Brolt));
        QCOMPARE(result.token, QStringLiteral("tk9"));
        // When both lookups fail, the login still succeeds with its token and an empty user id.
        QTEST(result.userId, "userId");
        QCOMPARE(result.apiPrefix, QStringLiteral("emby"));
        const QList<RecordedRequest> lookups = server.requestsTo(QStringLiteral("/emby/Users/Me"));
        // Both rows need two lookups, since the first one fails in each.
        QCOMPARE(lookups.size(), 2);
        QCOMPARE(lookups[0].rawQuery, QByteArray("api_key=tk9"));
        QCOMPARE(lookups[0].header("X-Emby-Token"), QByteArray("tk9"));
    }

    void serverNameAndCurrentUser()
    {
        FakeHttpServer server;
        // This answer holds only a blank and a null, so the name has to come from /System/Info.
        // There a null ServerName gives way to Name, which is trimmed.
        server.on("GET", "/emby/System/Info/Public", FakeResponse::json(200, "{\"ServerName\":\"  \",\"Name\":null}"));
        server.on("GET", "/emby/System/Info", FakeResponse::json(200, "{\"ServerName\":null,\"Name\":\" Living Room \",\"Version\":\"4.8.8.0\"}"));
        auto api = makeApi(server);
        const QString base = server.baseUrl().toString();
        QCOMPARE(test::await(api->fetchServerName(base, token)), std::optional(QStringLiteral("Living Room")));
        QCOMPARE(server.requests().first().header("X-Emby-Token"), token.toUtf8());
        QCOMPARE(test::await(api->fetchServerName(base, QString())), std::optional(QStringLiteral("Living Room")));
        // Without a token the header is left out, and the name is still found.
        QVERIFY(server.requests().last().header("X-Emby-Token").isEmpty());

        // Replaces the earlier answer. Now neither address gives a name, and the result is
        // nullopt, not an exception.
        server.on("GET", "/emby/System/Info", FakeResponse::json(401, "{}"));
        QCOMPARE(test::await(api->fetchServerName(base, token)), std::nullopt);

        // Clears the record so that the check at the end can prove that a blank token or a blank
        // base address returns nullopt without sending a request.
        server.clearRequests();
        QCOMPARE(test::await(api->fetchCurrentUserId(base, QStringLiteral("  "))), std::nullopt);
        QCOMPARE(test::await(api->fetchCurrentUserId(QStringLiteral(" "), token)), std::nullopt);
        QVERIFY(server.requests().isEmpty());
    }

    // ---------------------------------------------------------------- the token stays with its server

    void serverValuesStayOneSegment()
    {
        FakeHttpServer server;
        server.on("GET", "/*", FakeResponse::json(200, "{\"Id\":\"x\"}"));
        auto api = makeApi(server);
        // Both ids contain characters with a meaning in URLs. Unencoded, /../ would lead to
        // another user's path, and ? and # would cut the item id short.
        test::await(api->fetchItemDetail(server.baseUrl().toString(), token, QStringLiteral("u/../admin"), QStringLiteral("a/b?c#d")));
        // Compares the raw target, where each id is still one segment: "a/b?c#d" is sent as
        // a%2Fb%3Fc%23d.
        QVERIFY(server.requests().last().target.startsWith("/emby/Users/u%2F..%2Fadmin/Items/a%2Fb%3Fc%23d?Fields="));
    }

    void redirectsStayWithinTheOrigin()
    {
        FakeHttpServer server;
        FakeHttpServer elsewhere;
        // The other server would give a valid answer, so following the redirect would show up as a
        // success.
        elsewhere.on("*", "/*", fixtureAnswer("emby_views.json"));
        const QByteArray away = elsewhere.url(QStringLiteral("/emby/Users/4f1b2c3d/Views")).toEncoded();
        // The other server has its own port, which makes it a different origin even on the same
        // host.
        server.on("GET", "/emby/Users/4f1b2c3d/Views", FakeResponse{.status = 302, .headers = {{"Location", away}}});
        auto api = makeApi(server);
        const QString base = server.baseUrl().toString();
        // The redirect is not followed, and its status 302 is reported like any other failed
        // answer.
        QCOMPARE(failureOf(api->fetchLibraries(base, token, user)), QStringLiteral("拉取媒体库失败（302）"));
        // With no request received there, the token cannot have reached the other server.
        QVERIFY(elsewhere.requests().isEmpty());

        // A relative Location stays within the origin, so this one is followed.
        server.on("GET", "/emby/Users/4f1b2c3d/Views", FakeResponse{.status = 307, .headers = {{"Location", "/moved/Views"}}});
        server.on("GET", "/moved/Views", fixtureAnswer("emby_views.json"));
        QCOMPARE(test::await(api->fetchLibraries(base, token, user)).size(), 2);
        QCOMPARE(server.requests().last().path, QStringLiteral("/moved/Views"));
        // The followed request must carry the token again, or a real server would refuse it.
        QCOMPARE(server.requests().last().header("X-Emby-Token"), token.toUtf8());
    }

    void tokenNeverLogged()
    {
        const QString secret = QStringLiteral("s3cr3tT0kenValue0123456789");
        const QString base = u"http://127.0.0.1:" + QString::number(closedPort());
        // Brolt puts the token into the URL as api_key, so a log entry with the raw address would
        // reveal it.
        EmbyApi api(base, QStringLiteral("http"), {.serverType = MediaServerType::Brolt});
        // The closed port makes the request fail, and the failure is what the log checks below
        // look for.
        QVERIFY_THROWS_EXCEPTION(NetworkError, test::await(api.fetchLibraries(base, secret, user)));
        const QString log = AppDiagnosticsLogger::instance().dumpText(20);
        // These two checks show that the request was logged. Without them, an empty log would pass
        // the check for the missing token.
        QVERIFY(log.contains(u"emby_api"));
        QVERIFY(log.contains(u"/emby/Users/4f1b2c3d/Views"));
        QVERIFY(!log.contains(secret));
    }
};

// Creates a main with a QCoreApplication and no GUI, which sockets and their events need. The moc
// file is included after it because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestEmbyApi)
#include "tst_emby_api.moc"
