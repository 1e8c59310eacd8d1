/*
 * Runs the danmaku API client against loopback HTTP servers and compares the requests they record,
 * the parsed answers and the failure texts with fixed expectations. A test registers answers on a
 * FakeHttpServer, builds a client on that server's base URL and awaits the call, so the request
 * can be inspected once the call has returned. Tests that need the official host or a foreign one
 * create a Routing first, which bends those host names to loopback through the proxy resolver. Two
 * settings are shared by the whole process: the HTTP client configuration, which Routing puts back
 * when it goes, and the relay override, which cleanup() withdraws.
 */
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "player/danmaku/dandanplay_api_client.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Plain http lets a proxy receive the request itself; for an https URL the client would ask the
// proxy for a tunnel instead.
const QString officialBase = QStringLiteral("http://api.dandanplay.net");
const QString cdnHost = QStringLiteral("cdn.example");

// Sends the public API's host and a foreign CDN host through loopback fakes acting as proxies.
struct Routing
{
    // Members are destroyed after the destructor body has run, so the saved configuration is back
    // in place before these servers and their ports go away.
    FakeHttpServer official;
    FakeHttpServer cdn;
    // Initialised before the constructor body replaces the configuration, so it holds the settings
    // that were in force until then.
    TavimoHttpClientConfig saved = TavimoHttpClientFactory::config();
    Routing()
    {
        // The ports are read into locals so that the lambda copies two numbers and holds no
        // pointer to this object, even if a copy of the configuration outlives it.
        const quint16 officialPort = official.port();
        const quint16 cdnPort = cdn.port();
        TavimoHttpClientFactory::setConfig(saved.copyWith({.proxyResolver = [=](const QUrl &url) {
            if (url.host() == officialDandanplayHost)
                return QStringLiteral("PROXY 127.0.0.1:%1").arg(officialPort);
            if (url.host() == cdnHost)
                return QStringLiteral("PROXY 127.0.0.1:%1").arg(cdnPort);
            return QStringLiteral("DIRECT");
        }}));
    }
    ~Routing() { TavimoHttpClientFactory::setConfig(saved); }
};

// Recomputes the signature a request should carry: SHA-256 over id, timestamp, path and secret
// joined without separators, written as hex or Base64. The timestamp comes from the recorded
// header, so the test needs no clock of its own. Only the path is lowercased; with withQuery the
// query is appended in its original case, so "/tok/api/v2/search/episodes" becomes
// "/tok/api/v2/search/episodes?anime=Show&episode=2".
QString expectedSignature(const RecordedRequest &r, const QString &id, const QString &secret, bool hex, bool withQuery)
{
    // A request sent through a proxy has an absolute URL as its target, so scheme and host are
    // stripped to leave the path that was signed.
    QString path = r.target.startsWith('/') ? QString::fromLatin1(r.target)
                                            : QUrl(QString::fromLatin1(r.target)).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const qsizetype q = path.indexOf(u'?');
    QString signedPath = (q < 0 ? path : path.left(q)).toLower();
    if (withQuery && q >= 0)
        signedPath += path.mid(q);
    const QByteArray digest = QCryptographicHash::hash(
        QString(id + QString::fromLatin1(r.header("X-Timestamp")) + signedPath + secret).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hex ? digest.toHex() : digest.toBase64());
}

// Awaits a search that should fail and returns its message. Only ApiError is caught, so an
// unrelated exception still reaches the test, and an unexpected success yields a marker text that
// makes the comparison fail visibly.
QString failureOf(QCoro::Task<QList<DandanplaySearchEpisodeResult>> task)
{
    try {
        await(std::move(task));
    } catch (const ApiError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestDandanplayApi : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one.
    // Without it a relay set by one errorTexts() row would change the hints expected by the rows
    // after it.
    void cleanup() { overrideBuiltInDandanplayProxyUrl(std::nullopt); }

    void normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << "  " << "";
        QTest::newRow("trailing api v2 slash") << " https://d.example/api/v2/ " << "https://d.example";
        // The suffix is recognised whatever its case, and the segment before it stays.
        QTest::newRow("capital API V2 after a segment") << "https://d.example/abc/API/V2" << "https://d.example/abc";
        // Slashes at the end of the path go even when a query follows them, so the result is not
        // simply the input with its tail cut off.
        QTest::newRow("token kept, query kept, fragment dropped")
            << "http://h:9321/40917236//?k=v#frag" << "http://h:9321/40917236?k=v";
        // Text without a host is handed back trimmed, not emptied or rejected.
        QTest::newRow("no host stays trimmed") << " not a url " << "not a url";
    }
    void normalize()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(normalizeDanmakuApiBaseUrl(input), expected);
    }

    void officialAndRelay()
    {
        QVERIFY(isOfficialDandanplayUrl(u" https://API.dandanplay.net/api/v2 "));
        // The whole host has to match; this one merely begins with the official domain.
        QVERIFY(!isOfficialDandanplayUrl(u"https://dandanplay.net.example"));
        // Text that is no usable URL answers false instead of failing.
        QVERIFY(!isOfficialDandanplayUrl(u"::"));
        // This build sets no relay.
        QVERIFY(!hasBuiltInDandanplayProxy());
        QVERIFY(!shouldUseBuiltInProxyForOfficialUrl(officialBase));
        // The override is cleaned like a typed base URL: blanks and the /api/v2/ ending are gone
        // when it is read back.
        overrideBuiltInDandanplayProxyUrl(QStringLiteral(" https://relay.example/api/v2/ "));
        QCOMPARE(builtInDandanplayProxyUrl(), QStringLiteral("https://relay.example"));
        QVERIFY(shouldUseBuiltInProxyForOfficialUrl(officialBase));
        // A relay being set is not enough; the URL asked about must also be the official one.
        QVERIFY(!shouldUseBuiltInProxyForOfficialUrl(u"https://self.example"));
    }

    // Whatever the user typed, the request path must hold /api/v2 exactly once and in lower case,
    // with a token segment kept in front of it.
    void matchRequestShape_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("root") << "" << "/api/v2/match";
        QTest::newRow("api v2 entered") << "/api/v2/" << "/api/v2/match";
        QTest::newRow("API V2 entered") << "/API/V2" << "/api/v2/match";
        QTest::newRow("token segment") << "/40917236" << "/40917236/api/v2/match";
        QTest::newRow("token and api v2") << "/40917236/api/v2" << "/40917236/api/v2/match";
    }
    void matchRequestShape()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, expectedPath);
        FakeHttpServer server;
        // Two of the six entries survive. Id 0, the ids of 1e300 and -1e300 that fit no integer,
        // and the bare 5 are dropped; 7.9 is truncated to 7; the entry with id 8 gets empty titles
        // and shift 0. The answer has no success or errorCode field, so those come out as true and
        // 0.
        server.on("POST", "*", FakeResponse::json(200, "{\"isMatched\":true,\"matches\":[{\"episodeId\":0},"
                                                       "{\"episodeId\":7.9,\"animeTitle\":\"A\",\"shift\":1.5,\"animeId\":3},"
                                                       "{\"episodeId\":8},{\"episodeId\":1e300},{\"episodeId\":-1e300}, 5]}"));
        DandanplayApiClient client(server.baseUrl().toString() + basePath);
        const DandanplayMatchResponse r = await(client.match(u"第1话 \"x\""_qs, std::nullopt, 1024, 1440, u"fileNameOnly"_qs));
        client.close();

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &req = server.requests().first();
        QCOMPARE(req.path, expectedPath);
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        // Compared byte for byte, so the key order counts too. QJsonObject keeps its keys sorted
        // and would put fileHash before fileName. A missing hash is sent as null, not left out.
        QCOMPARE(req.body, QString::fromUtf8("{\"fileName\":\"第1话 \\\"x\\\"\",\"fileHash\":null,\"fileSize\":1024,"
                                             "\"videoDuration\":1440,\"matchMode\":\"fileNameOnly\"}").toUtf8());
        // The client was built without credentials, so neither identity nor signature may be sent.
        for (const char *h : {"X-AppId", "X-Timestamp", "X-Signature", "X-AppSecret"})
            QVERIFY2(req.header(h).isEmpty(), h);
        QVERIFY(r.success);
        QCOMPARE(r.errorCode, 0);
        QCOMPARE(r.matches, (QList<DandanplayMatchResult>{{7, "A", "", 1.5}, {8, "", "", 0.0}}));
    }

    void answerModels_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("error"); // non-empty: the call fails with it
        // Fractions are cut, not rounded: 3.7 gives 3. A null list is accepted as an empty one.
        QTest::newRow("explicit failure") << QByteArray("{\"success\":false,\"errorCode\":3.7,\"matches\":null}") << false << 3 << "";
        // A number too large for an integer falls back to 0 rather than failing the call.
        QTest::newRow("code beyond 64 bits") << QByteArray("{\"success\":false,\"errorCode\":1e300}") << false << 0 << "";
        QTest::newRow("nulls are defaults") << QByteArray("{\"success\":null,\"errorCode\":null}") << true << 0 << "";
        // Null counts as absent, but a value of the wrong type fails the call with the name of the
        // field. The success and errorCode columns are not looked at in such rows.
        QTest::newRow("string where number") << QByteArray("{\"errorCode\":\"3\"}") << true << 0
                                             << "Danmaku API field \"errorCode\" is not a number.";
        QTest::newRow("object where list") << QByteArray("{\"matches\":{}}") << true << 0
                                           << "Danmaku API field \"matches\" is not a list.";
        QTest::newRow("bad nested field") << QByteArray("{\"matches\":[{\"episodeId\":1,\"animeTitle\":2}]}") << true << 0
                                          << "Danmaku API field \"animeTitle\" is not a string.";
        QTest::newRow("list, not object") << QByteArray("[]") << true << 0 << "Expected a JSON object.";
        QTest::newRow("empty body") << QByteArray("  ") << true << 0 << "Expected a JSON object.";
    }
    void answerModels()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, success);
        QFETCH(int, errorCode);
        QFETCH(QString, error);
        FakeHttpServer server;
        server.on("POST", "/api/v2/match", FakeResponse::json(200, json));
        DandanplayApiClient client(server.baseUrl().toString());
        try {
            const DandanplayMatchResponse r = await(client.match(u"a"_qs, u"h"_qs, 1, 1, u"hashAndFileName"_qs));
            QVERIFY2(error.isEmpty(), "expected a failure");
            QCOMPARE(r.success, success);
            QCOMPARE(r.errorCode, errorCode);
        } catch (const FormatError &e) {
            // Rows that expect success end here too if the call throws, and fail because their
            // expected error is empty.
            QCOMPARE(e.message(), error);
        }
    }

    void commentsQueryAndAnswer()
    {
        FakeHttpServer server;
        // The bare 3 between the two comments is skipped, so "b" ends up at index 1.
        server.on("GET", "/api/v2/comment/123",
                  FakeResponse::json(200, "{\"count\":2,\"comments\":[{\"p\":\"1,1\",\"m\":\"a\"},3,{\"p\":\"2,5\",\"m\":\"b\"}]}"));
        DandanplayApiClient client(server.baseUrl().toString());
        const DandanplayCommentResponse r = await(client.getComments(123, true, 1));
        // The three arguments appear as chConvert, withRelated and the path's id; from=0 is sent
        // although the caller gives no such value.
        QCOMPARE(server.requests().first().rawQuery, QByteArray("chConvert=1&from=0&withRelated=true"));
        QCOMPARE(r.comments.size(), 2);
        QCOMPARE(r.comments.at(1).value("m").toString(), QStringLiteral("b"));
    }

    void searchWalk_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<DandanplaySearchEpisodeResult>>("expected");
        // The title of the enclosing anime is carried down to its episodes. Ids and episode
        // numbers may also be strings: "12" is read as 12 and "2" as 2.
        QTest::newRow("nested under animes")
            << QByteArray("{\"animes\":[{\"animeTitle\":\"Show\",\"episodes\":[{\"episodeId\":11,\"episodeTitle\":\"One\"},"
                          "{\"episodeId\":\"12\",\"episodeTitle\":\"Two\",\"episode\":\"2\"}]}]}")
            << QList<DandanplaySearchEpisodeResult>{{11, "Show", "One", std::nullopt}, {12, "Show", "Two", 2}};
        // A bare list works as well, with other key names. The title is trimmed and the id 5.9 is
        // cut to 5.
        QTest::newRow("flat with other keys")
            << QByteArray("[{\"id\":5.9,\"animeName\":\"  Flat \",\"name\":\"Ep\",\"sort\":3}]")
            << QList<DandanplaySearchEpisodeResult>{{5, "Flat", "Ep", 3}};
        // A repeated id overwrites the earlier record in its place: the result is 1 "new", then 2
        // "b". A lone title fills both the anime and the episode title.
        QTest::newRow("same id twice keeps first place, last record")
            << QByteArray("[{\"episodeId\":1,\"title\":\"old\"},{\"episodeId\":2,\"title\":\"b\"},{\"episodeId\":1,\"title\":\"new\"}]")
            << QList<DandanplaySearchEpisodeResult>{{1, "new", "new", std::nullopt}, {2, "b", "b", std::nullopt}};
        QTest::newRow("nothing usable") << QByteArray("{\"animes\":[],\"id\":\"x\"}") << QList<DandanplaySearchEpisodeResult>{};
        // An empty body means no results here, whereas a blank one makes match() fail.
        QTest::newRow("empty body") << QByteArray("") << QList<DandanplaySearchEpisodeResult>{};
    }
    void searchWalk()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<DandanplaySearchEpisodeResult>, expected);
        FakeHttpServer server;
        server.on("GET", "/api/v2/search/episodes", FakeResponse::json(200, json));
        DandanplayApiClient client(server.baseUrl().toString());
        // Episode 0 means no episode filter, so the query holds only the trimmed keyword, with its
        // inner space encoded as %20.
        QCOMPARE(await(client.searchEpisodes(u"  Some Show "_qs, 0)), expected);
        QCOMPARE(server.requests().first().rawQuery, QByteArray("anime=Some%20Show"));
        await(client.searchEpisodes(u"Some Show"_qs, 4));
        QCOMPARE(server.requests().last().rawQuery, QByteArray("anime=Some%20Show&episode=4"));
        // A blank keyword gives an empty list without asking the server, which is why the request
        // count below stays at 2.
        QVERIFY(await(client.searchEpisodes(u"   "_qs)).isEmpty());
        QCOMPARE(server.requests().size(), 2);
    }

    // The expected text is built from the action and status, then ": " and the server's detail if
    // it gave one, then host and path in brackets, then at most one hint. The rows vary what picks
    // the hint: status, kind of base URL, relay and the detail itself.
    void errorTexts_data()
    {
        QTest::addColumn<QString>("base"); // "official", "root" or "token"
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errorHeader");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // HOST stands for the server's host and port-less host

        // HOST and PATH are filled in by errorTexts(), because they depend on the row's base.
        const QString place = QStringLiteral(" [HOSTPATH/api/v2/search/episodes]");
        const QString tokenHint = QStringLiteral(" 提示：如果你使用的是danmu_api，baseUrl可能需要包含token路径段（如/40917236）。");
        const QString authTokenHint = QStringLiteral(" 提示：如果你使用的是danmu_api，请确认URL是否包含token路径段（如/40917236）。");
        const QString clockHint = QStringLiteral(" 提示：请检查系统时间是否准确。");
        const QString prefix = QStringLiteral("搜索弹幕条目失败 (HTTP ");

        QTest::newRow("404 self-hosted") << "root" << false << false << 404 << QByteArray() << QByteArray()
                                         << prefix + "404)" + place + tokenHint;
        QTest::newRow("404 official") << "official" << false << false << 404 << QByteArray() << QByteArray()
                                      << prefix + "404)" + place;
        // The official host gets advice that depends on the relay: without one it suggests setting
        // it up, with one it suggests checking that it works.
        QTest::newRow("401 official, no relay") << "official" << false << false << 401 << QByteArray() << QByteArray()
                                                << prefix + "401)" + place
                                                       + " 提示：官方API已强制鉴权，请使用后端代理（如设置TAVIMO_DANDANPLAY_PROXY_URL）或改用自建danmu_api。";
        QTest::newRow("403 official, relay built in") << "official" << false << true << 403 << QByteArray() << QByteArray()
                                                       << prefix + "403)" + place
                                                              + " 提示：官方API已强制鉴权，请检查内置弹弹代理是否可用，或改用自建danmu_api。";
        // A detail about the timestamp leads to the clock hint whichever base is used and whether
        // or not the request was signed.
        QTest::newRow("401 invalid timestamp, self-hosted") << "token" << false << false << 401 << QByteArray("Invalid Timestamp")
                                                            << QByteArray() << prefix + "401): Invalid Timestamp" + place + clockHint;
        QTest::newRow("401 invalid timestamp, signed self-hosted") << "token" << true << false << 401 << QByteArray("Invalid Timestamp")
                                                                   << QByteArray() << prefix + "401): Invalid Timestamp" + place + clockHint;
        QTest::newRow("401 invalid timestamp, signed official") << "official" << true << false << 401 << QByteArray("Invalid Timestamp")
                                                                << QByteArray() << prefix + "401): Invalid Timestamp" + place + clockHint;
        QTest::newRow("401 self-hosted root") << "root" << false << false << 401 << QByteArray() << QByteArray("{\"message\":\"no\"}")
                                              << prefix + "401): no" + place + authTokenHint;
        // The base already has a token segment, so the hint to add one is left out.
        QTest::newRow("401 self-hosted with token") << "token" << false << false << 401 << QByteArray() << QByteArray()
                                                    << prefix + "401)" + place;
        // The blank errorMessage is passed over and the next usable key, msg, supplies the detail.
        QTest::newRow("500 json details in order") << "root" << false << false << 500 << QByteArray()
                                                   << QByteArray("{\"errorMessage\":\" \",\"msg\":\"busy\"}") << prefix + "500): busy" + place;
        // The body is 6 + 494 = 500 characters long; the message keeps the first 160, which are
        // "<html>" and 154 x, and marks the cut with an ellipsis.
        QTest::newRow("502 long html cut") << "root" << false << false << 502 << QByteArray()
                                           << QByteArray("<html>" + QByteArray(494, 'x')) << prefix + "502): <html>" + QString(154, u'x') + u'…' + place;
    }
    void errorTexts()
    {
        QFETCH(QString, base);
        QFETCH(bool, credentials);
        QFETCH(bool, relay);
        QFETCH(int, status);
        QFETCH(QByteArray, errorHeader);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        Routing routing;
        if (relay)
            overrideBuiltInDandanplayProxyUrl(QStringLiteral("https://relay.example"));
        FakeHttpServer self;
        FakeResponse answer = FakeResponse::text(status, body);
        if (!errorHeader.isEmpty())
            answer.headers.append({"X-Error-Message", errorHeader});
        // Both servers give the same answer to any request, so the base URL alone decides which
        // one replies, and repeated signed attempts meet the same refusal.
        routing.official.on("*", "*", answer);
        self.on("*", "*", answer);

        QString baseUrl = base == u"official" ? officialBase : self.baseUrl().toString();
        if (base == u"token")
            baseUrl += QStringLiteral("/40917236");
        // The message shows the host without its port, although the server's base URL contains
        // one.
        expected.replace(QStringLiteral("HOST"), base == u"official" ? QString(officialDandanplayHost) : QStringLiteral("127.0.0.1"));
        expected.replace(QStringLiteral("PATH"), base == u"token" ? QStringLiteral("/40917236") : QString());

        DandanplayApiClient client(baseUrl, credentials ? DandanplayCredentials{"id", "secret"} : DandanplayCredentials{});
        QCOMPARE(failureOf(client.searchEpisodes(u"x"_qs)), expected);
    }

    // Self-hosted servers differ in how they check signatures, so every form is tried in turn.
    void signingVariantsOnSelfHosted()
    {
        FakeHttpServer server;
        server.on("GET", "*", FakeResponse::text(401, "denied"));
        DandanplayApiClient client(server.baseUrl().toString() + "/tok", {"app", "s3cr3t-value"});
        const QString message = failureOf(client.searchEpisodes(u"Show"_qs, 2));
        // Two timestamp lengths, two encodings and two forms of the path make 2 x 2 x 2 = 8
        // attempts, after which the last refusal is reported.
        QCOMPARE(server.requests().size(), 8);
        QVERIFY(message.startsWith(QStringLiteral("搜索弹幕条目失败 (HTTP 401): denied [127.0.0.1/tok/api/v2/search/episodes]")));

        // The order is part of the expectation: the short timestamp first, then Base64 before hex,
        // then the bare path before the path with its query. Row i describes request i.
        const struct { int digits; bool hex; bool query; } variants[] = {
            {10, false, false}, {10, false, true}, {10, true, false}, {10, true, true},
            {13, false, false}, {13, false, true}, {13, true, false}, {13, true, true}};
        for (int i = 0; i < 8; ++i) {
            const RecordedRequest &r = server.requests().at(i);
            QCOMPARE(r.header("X-AppId"), QByteArray("app"));
            QCOMPARE(r.header("X-Timestamp").size(), variants[i].digits);
            QCOMPARE(QString::fromLatin1(r.header("X-Signature")),
                     expectedSignature(r, "app", "s3cr3t-value", variants[i].hex, variants[i].query));
            // The plain secret must not be sent to a self-hosted server, even after refused
            // signatures.
            QVERIFY(r.header("X-AppSecret").isEmpty());
        }
        // Searching for the first part of the secret also finds a shortened copy. Both the message
        // shown to the user and the diagnostics log are checked.
        QVERIFY(!message.contains(u"s3cr3t"));
        QVERIFY(!AppDiagnosticsLogger::instance().dumpText(AppDiagnosticsLogger::maxEntries).contains(u"s3cr3t"));

        // The first variant the server accepts ends the tries.
        server.clearRequests();
        // The four variants with a 10-digit timestamp get 403 and the fifth, the first with 13
        // digits, is accepted, hence 5 requests. It also shows that 403 moves on to the next
        // variant just as 401 does.
        server.onHandler("GET", "*", [](const RecordedRequest &r) {
            return r.header("X-Timestamp").size() == 13 ? FakeResponse::json(200, "[]") : FakeResponse::text(403, "");
        });
        await(client.searchEpisodes(u"Show"_qs));
        QCOMPARE(server.requests().size(), 5);
    }

    // The official host gets a single signed attempt, in the first form of the self-hosted list.
    // When that is refused, the second request carries the id and the plain secret and no
    // signature.
    void signingOnOfficialFallsBackToSecretHeader()
    {
        Routing routing;
        routing.official.onHandler("GET", "*", [](const RecordedRequest &r) {
            return r.header("X-AppSecret") == "sec" ? FakeResponse::json(200, "[{\"episodeId\":4}]") : FakeResponse::text(401, "");
        });
        DandanplayApiClient client(officialBase, {"app", "sec"});
        QCOMPARE(await(client.searchEpisodes(u"A B"_qs)).size(), 1);
        const auto &reqs = routing.official.requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs.at(0).header("X-Timestamp").size(), 10);
        QCOMPARE(QString::fromLatin1(reqs.at(0).header("X-Signature")), expectedSignature(reqs.at(0), "app", "sec", false, false));
        QVERIFY(reqs.at(1).header("X-Signature").isEmpty());
        QCOMPARE(reqs.at(1).header("X-AppId"), QByteArray("app"));
    }

    void commentRedirects()
    {
        Routing routing;
        FakeHttpServer server;
        // A relative Location stays on the same host, so the followed request is expected to be
        // signed still.
        FakeResponse toSameHost{302, {}, {{"Location", "/moved/9?x=1"}}, {}};
        // The foreign host has no port and no real address; Routing's resolver is what brings this
        // request to the cdn server.
        FakeResponse toCdn{302, {}, {{"Location", QString("http://" + cdnHost + "/c/9.json").toUtf8()}}, {}};
        server.on("GET", "/api/v2/comment/9", toSameHost);
        server.on("GET", "/moved/9", FakeResponse::json(200, "{\"comments\":[{\"p\":\"1\",\"m\":\"a\"}]}"));
        server.on("GET", "/api/v2/comment/10", toCdn);
        routing.cdn.on("GET", "/c/9.json", FakeResponse::text(404, "gone"));

        DandanplayApiClient client(server.baseUrl().toString(), {"app", "sec"});
        QCOMPARE(await(client.getComments(9, false, 0)).comments.size(), 1);
        QVERIFY(!server.requestsTo("/moved/9").first().header("X-Signature").isEmpty());

        try {
            await(client.getComments(10, false, 0));
            QFAIL("expected a failure");
        } catch (const ApiError &e) {
            // The message names the address that finally answered, not the API address first
            // asked, while the hint is still the one for a self-hosted base without a token.
            QCOMPARE(e.message(), QStringLiteral("获取弹幕失败 (HTTP 404): gone [cdn.example/c/9.json] 提示：如果你使用的是danmu_api，baseUrl可能需要包含token路径段（如/40917236）。"));
        }
        const RecordedRequest &foreign = routing.cdn.requests().first();
        QCOMPARE(foreign.header("Accept"), QByteArray("application/json"));
        // Leaving the API's host must strip the identity and signature headers; Accept still goes
        // along.
        for (const char *h : {"X-AppId", "X-Timestamp", "X-Signature", "X-AppSecret"})
            QVERIFY2(foreign.header(h).isEmpty(), h);
    }

    void transportFailureIsPassedOn()
    {
        // The inner block destroys the server before the client is used, leaving a port on which
        // that server no longer listens.
        quint16 closedPort;
        {
            FakeHttpServer gone;
            closedPort = gone.port();
        }
        DandanplayApiClient client(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        // With no HTTP answer there is no status to describe, so the failure arrives as
        // NetworkError.
        QVERIFY_THROWS_EXCEPTION(NetworkError, await(client.searchEpisodes(u"x"_qs)));
    }
};

// Supplies main() with a QCoreApplication: the event loop the sockets need, without a display. The
// .moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDandanplayApi)
#include "tst_dandanplay_api.moc"
