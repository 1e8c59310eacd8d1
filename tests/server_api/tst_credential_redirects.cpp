/*
 * Checks which headers the HTTP client passes on, above all when a server redirects it. Two fake
 * servers on different ports stand for two origins: the first redirects and the second records
 * what arrives. Each test sets up the redirect, sends a request with marked header values, and
 * then reads the recorded requests. Credentials have to stay with the origin they were meant for,
 * while ordinary headers travel on. Further tests cover the reply handed to streaming readers, the
 * hop limit, control characters in headers and the Plex token.
 */
#include "await.h"
#include "core/credential_headers.h"
#include "fake_http_server.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/plex_api.h"

#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Two loopback origins (one port each): `first` redirects, `second` answers and records what it got.
struct TwoOrigins
{
    FakeHttpServer first;
    FakeHttpServer second;

    TwoOrigins()
    {
        // The second server answers any path, so a request that arrives there ends with 200. The
        // first knows only "/final*" until redirect() adds more routes.
        second.on("*", QStringLiteral("/*"), FakeResponse::json(200, "[]"));
        first.on("*", QStringLiteral("/final*"), FakeResponse::json(200, "[]"));
    }
    // Has to be called before the request is sent. The target goes out as a complete URL, since a
    // relative one could not lead to the other port.
    void redirect(const QString &path, const QUrl &to, int status = 302)
    {
        FakeResponse r;
        r.status = status;
        r.headers = {{"Location", to.toEncoded()}};
        first.on("*", path, r);
    }
};

HttpHeaders allCredentials()
{
    HttpHeaders h;
    // Going through the client's own list means that a name added there is tested without a change
    // here. The value shows its header: X-Emby-Token carries "secret-x-emby-token".
    for (const QByteArray &name : credentialHeaderNames())
        h.emplaceBack(name, "secret-" + name.toLower());
    // The control header: it is no credential and has to survive each redirect.
    h.emplaceBack("X-Plain", "kept");
    return h;
}

// An absent header reads as empty. As the values sent are not empty, an empty one here means that
// the header was removed.
void verifyNoCredentials(const RecordedRequest &r)
{
    for (const QByteArray &name : credentialHeaderNames())
        QVERIFY2(r.header(name).isEmpty(), name.constData());
}

} // namespace

class TestCredentialRedirects : public QObject
{
    Q_OBJECT
private slots:
    void redirectStripsCredentialsAcrossOrigins_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crossOrigin");
        QTest::newRow("GET 302 cross") << QByteArray("GET") << 302 << true;
        QTest::newRow("GET 301 cross") << QByteArray("GET") << 301 << true;
        QTest::newRow("POST 307 cross") << QByteArray("POST") << 307 << true;
        QTest::newRow("POST 308 cross") << QByteArray("POST") << 308 << true;
        QTest::newRow("GET 302 same") << QByteArray("GET") << 302 << false;
        // For the same origin the method is not compared, because a 303 turns the POST into a GET.
        QTest::newRow("POST 303 same") << QByteArray("POST") << 303 << false;
    }
    void redirectStripsCredentialsAcrossOrigins()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, crossOrigin);
        TwoOrigins servers;
        servers.redirect(QStringLiteral("/start"),
                         crossOrigin ? servers.second.url(QStringLiteral("/landing"))
                                     : servers.first.url(QStringLiteral("/final")),
                         status);
        auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.method = method;
        request.url = servers.first.url(QStringLiteral("/start"));
        request.headers = allCredentials();
        if (method == "POST")
            request.body = "x=1";
        const HttpResponse response = test::await(client->send(request));
        QCOMPARE(response.status, 200);

        FakeHttpServer &target = crossOrigin ? servers.second : servers.first;
        const RecordedRequest &landed = target.requests().last();
        // Without this check, a client that dropped all headers on a redirect would pass the
        // credential test too.
        QCOMPARE(landed.header("X-Plain"), QByteArray("kept"));
        if (crossOrigin) {
            verifyNoCredentials(landed);
            QCOMPARE(landed.method, method); // 307/308 keep the method, 301/302 of a GET too
        } else {
            // Within one origin the credentials have to stay, or a redirect on the server itself
            // would log the user out.
            QCOMPARE(landed.header("X-Emby-Token"), QByteArray("secret-x-emby-token"));
            QCOMPARE(landed.header("Authorization"), QByteArray("secret-authorization"));
        }
        // Both origins share the loopback host, so the port tells which of them gave the final
        // answer.
        QCOMPARE(response.url.port(), target.port());
    }

    void startHandsOverTheFinalAnswer_data()
    {
        QTest::addColumn<bool>("credentialed");
        // The client takes a different route depending on whether the request carries credentials,
        // and both have to end with the same result.
        QTest::newRow("followed by the library") << false;
        QTest::newRow("followed hop by hop") << true;
    }
    void startHandsOverTheFinalAnswer()
    {
        // A streaming reader sees the final status and head, never the redirect's own.
        QFETCH(bool, credentialed);
        TwoOrigins servers;
        servers.redirect(QStringLiteral("/start"), servers.first.url(QStringLiteral("/final")));
        auto client = TavimoHttpClientFactory::createHttpClient();
        HttpRequest request;
        request.url = servers.first.url(QStringLiteral("/start"));
        if (credentialed)
            request.headers = allCredentials();
        ReplyPtr reply = test::await(client->start(request));
        // start() hands over a reply that may still be running. Status and URL are read only once
        // its head has arrived.
        test::await(HttpClient::waitForHead(reply.get()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->url().path(), QStringLiteral("/final"));
    }

    void unfollowedRedirectsReachTheCaller()
    {
        // A credentialed request that runs out of hops ends at the 3xx answer.
        TwoOrigins servers;
        // The path redirects to itself, so only the hop limit can end the request. Origin and
        // credentials stay the same throughout.
        servers.redirect(QStringLiteral("/loop"), servers.first.url(QStringLiteral("/loop")));
        auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = servers.first.url(QStringLiteral("/loop"));
        request.headers = allCredentials();
        const HttpResponse response = test::await(client->send(request));
        QCOMPARE(response.status, 302);
        // Six requests are the first one plus five followed redirects. The sixth 302 is returned
        // as the response and not as an exception.
        QCOMPARE(servers.first.requestsTo(QStringLiteral("/loop")).size(), 6);
    }

    void controlCharactersNeverReachTheWire()
    {
        TwoOrigins servers;
        auto client = TavimoHttpClientFactory::createClient();
        HttpRequest request;
        request.url = servers.second.url(QStringLiteral("/x"));
        // A line break in a value or a name would start a header line of its own on the wire. The
        // explicit length 8 keeps the text after the NUL (3 + 1 + 4 bytes), which a plain literal
        // would lose.
        request.headers = {{"X-Good", "yes"},
                           {"X-Bad", "a\r\nX-Injected: 1"},
                           {"X-Bad2\r\nX-Injected2", "v"},
                           {"X-Bad3", QByteArray("nul\0here", 8)}};
        // Bad headers are left out one by one; the request itself still goes through.
        QCOMPARE(test::await(client->send(request)).status, 200);
        const RecordedRequest &r = servers.second.requests().last();
        QCOMPARE(r.header("X-Good"), QByteArray("yes"));
        QVERIFY(r.header("X-Injected").isEmpty());
        QVERIFY(r.header("X-Injected2").isEmpty());
        // The header is dropped whole and not cut at the line break, so not even "a" arrives.
        QVERIFY(r.header("X-Bad").isEmpty());
        QVERIFY(r.header("X-Bad3").isEmpty());
    }

    void plexTokenStaysWithItsOrigin()
    {
        TwoOrigins servers;
        servers.redirect(QStringLiteral("/api/v2/resources"), servers.second.url(QStringLiteral("/elsewhere")));
        // Both endpoints point to the first fake server, so the API makes its calls there and
        // meets the redirect.
        PlexApi api(QStringLiteral("client-1"), QStringLiteral("Product"), QStringLiteral("Qt"),
                    PlexEndpoints{servers.first.baseUrl().toString(), servers.first.baseUrl().toString()});
        const auto resources = test::await(api.fetchResources(QStringLiteral("plex-secret-token")));
        // The second server's "[]" is a valid empty list, so the call succeeds after the redirect.
        QVERIFY(resources.isEmpty());
        // The first origin has to receive the token; otherwise its absence at the second would
        // prove nothing.
        QCOMPARE(servers.first.requests().last().header("X-Plex-Token"), QByteArray("plex-secret-token"));
        QCOMPARE(servers.second.requests().size(), 1);
        QVERIFY(servers.second.requests().last().header("X-Plex-Token").isEmpty());
        // The client identifier is not on the credential list, so it follows the redirect while
        // the token stays behind.
        QCOMPARE(servers.second.requests().last().header("X-Plex-Client-Identifier"), QByteArray("client-1"));
    }

    void credentialHeaderList()
    {
        // The mixed spellings show that case is ignored, as HTTP header names require.
        for (const char *name : {"authorization", "COOKIE", "x-emby-token", "X-Emby-Authorization", "x-plex-token",
                                 "X-AppSecret", "Proxy-Authorization"})
            QVERIFY2(isCredentialHeaderName(QByteArrayView(name)), name);
        // A shared prefix is not enough: X-Plex-Token is a credential, X-Plex-Client-Identifier is
        // not.
        QVERIFY(!isCredentialHeaderName(QByteArrayView("X-Plex-Client-Identifier")));
        QVERIFY(!isCredentialHeaderName(QByteArrayView("User-Agent")));
    }
};

QTEST_GUILESS_MAIN(TestCredentialRedirects)
#include "tst_credential_redirects.moc"
