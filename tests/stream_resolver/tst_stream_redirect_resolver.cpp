/*
 * Checks how a stream URL is followed through its redirects to a final address, with the headers
 * and cookies a player should use there. Most tests script named hosts on a loopback proxy, call
 * resolve and compare both the result and the requests the server recorded. The resolver's clock
 * and its remembered answers are static, so init and cleanup reset them around every test. Time
 * moves only when a test advances the manual clock, which makes cookie, cache and timeout limits
 * testable without long waits.
 */
#include "streams/stream_resolver/stream_redirect_resolver.h"
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "describe_targets.h"
#include "manual_clock.h"
#include "named_hosts.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// Waits for the asynchronous resolve to finish. The result tests false when there was no usable
// answer, so check it before reading fields if that can happen.
StreamRedirectResolver::Result resolve(const QString &url, const StreamHeaders &headers = {})
{
    return test::await(StreamRedirectResolver::resolve(QUrl(url), headers));
}

// Turns the hops into text, with "(none)" for a hop whose location gave no usable URL. The result
// must not be null.
QStringList hopsOf(const StreamRedirectResolver::Result &r)
{
    QStringList out;
    for (const StreamRedirectHop &hop : r->hops)
        out.append(hop.uri ? hop.uri->toString() : QStringLiteral("(none)"));
    return out;
}

// Searches from the newest entry back, because the logger is shared by the whole process and may
// still hold entries of earlier tests. Gives nullopt if the category never occurs.
std::optional<AppDiagnosticsLogEntry> lastLogEntry(QStringView category)
{
    const auto entries = AppDiagnosticsLogger::instance().snapshot();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (it->category == category)
            return *it;
    return std::nullopt;
}

} // namespace

class TestStreamRedirectResolver : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. The cache has to be emptied
    // because many tests reuse the same URLs and count requests.
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        StreamRedirectResolver::setClock(m_clock.get());
        StreamRedirectResolver::clearCache();
    }
    void cleanup()
    {
        // The resolver is given a raw pointer, so it has to let go of this clock before the next
        // init replaces and destroys it.
        StreamRedirectResolver::setClock(nullptr);
        StreamRedirectResolver::clearCache();
    }

    void onlyHttpUrlsAreProbed()
    {
        NamedHosts hosts;
        // A foreign scheme, a missing host and a relative path are each turned down, and the empty
        // request log shows that nothing was sent.
        QVERIFY(!resolve("ftp://media.test/v.mkv"));
        QVERIFY(!resolve("http:///v.mkv"));
        QVERIFY(!resolve("/media/v.mkv"));
        QVERIFY(hosts.server.requests().isEmpty());
    }

    void plainAnswerDescribesTheContent()
    {
        NamedHosts hosts;
        // No Content-Length is listed: the 1234 expected below is the size of this body, although
        // HEAD does not transfer it.
        hosts.on("HEAD", "media.test/v.mkv",
                 {.status = 200,
                  .headers = {{"Content-Type", "video/mp4; codecs=avc1"}, {"Accept-Ranges", " bytes "}},
                  .body = QByteArray(1234, 'v')});
        const StreamHeaders given{{"User-Agent", "UA"}, {"Referer", "http://r.test/"}};
        const auto r = resolve("http://media.test/v.mkv", given);
        QVERIFY(r);
        QCOMPARE(r->statusCode, 200);
        QCOMPARE(r->finalUri, QUrl("http://media.test/v.mkv"));
        QVERIFY(r->hops.isEmpty());
        // Parameters behind the semicolon are cut off the type, and the blanks around "bytes" are
        // trimmed.
        QCOMPARE(r->mimeType, std::optional(QStringLiteral("video/mp4")));
        QCOMPARE(r->acceptRanges, std::optional(QStringLiteral("bytes")));
        QCOMPARE(r->contentLength, std::optional<qint64>(1234));
        QVERIFY(!r->contentRange);
        QCOMPARE(r->headers, given);
        // This copies the record, since the list it comes from is a temporary that ends with the
        // statement.
        const RecordedRequest sent = hosts.requestsTo("media.test/v.mkv").first();
        QCOMPARE(sent.method, QByteArray("HEAD"));
        QCOMPARE(sent.header("User-Agent"), QByteArray("UA"));
    }

    void callerCookieIsRewrittenAsPairs()
    {
        NamedHosts hosts;
        hosts.on("HEAD", "media.test/v", FakeResponse::text(200, ""));
        // "flag" has no equals sign and "=x" has no name, so both are dropped; "b = 2" loses its
        // blanks. The rebuilt header is named "cookie" in lower case.
        const auto r = resolve("http://media.test/v", {{"Cookie", "flag; a=1;=x; b = 2"}});
        QCOMPARE(describe(r->headers), QStringLiteral("cookie: a=1; b=2"));
        QCOMPARE(hosts.requestsTo("media.test/v").first().header("cookie"), QByteArray("a=1; b=2"));
    }

    void headRefusedFallsBackToOneByteGet()
    {
        NamedHosts hosts;
        // A refused HEAD says nothing about the media, so the same URL is asked again with GET and
        // a range of one byte, which avoids loading the whole stream.
        hosts.on("HEAD", "media.test/v", FakeResponse::text(405, ""));
        hosts.on("GET", "media.test/v",
                 {.status = 206, .headers = {{"Content-Range", "bytes 0-0/1000"}, {"Content-Type", "video/mp4"}}, .body = "x"});
        const auto r = resolve("http://media.test/v");
        QCOMPARE(r->statusCode, 206);
        QCOMPARE(r->contentRange, std::optional(QStringLiteral("bytes 0-0/1000")));
        // This is the length of the one-byte answer itself, not the total of 1000 that
        // Content-Range names.
        QCOMPARE(r->contentLength, std::optional<qint64>(1));
        const auto sent = hosts.requestsTo("media.test/v");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].method, QByteArray("GET"));
        QCOMPARE(sent[1].header("range"), QByteArray("bytes=0-0"));
        const auto entry = lastLogEntry(u"redirect");
        QVERIFY(entry);
        QCOMPARE(entry->message, QStringLiteral("HEAD probe unavailable, falling back to GET"));
        QCOMPARE(entry->data.value("reason"), QStringLiteral("status_405"));
        QCOMPARE(entry->data.value("url"), QStringLiteral("http://media.test/v"));
    }

    void loopStopsWithoutFinalAnswer()
    {
        NamedHosts hosts;
        hosts.on("HEAD", "a.test/1", NamedHosts::redirect("/2"));
        hosts.on("HEAD", "a.test/2", NamedHosts::redirect("http://a.test/1"));
        const auto r = resolve("http://a.test/1");
        // The address that closes the loop is recorded as a hop and as the final URL but not
        // requested again, so its status stays 0 and there is no content data.
        QCOMPARE(r->finalUri, QUrl("http://a.test/1"));
        QCOMPARE(r->statusCode, 0);
        QCOMPARE(hopsOf(r), (QStringList{"http://a.test/2", "http://a.test/1"}));
        QVERIFY(!r->mimeType && !r->contentLength);
        // Not remembered: the next call probes again.
        hosts.server.clearRequests();
        resolve("http://a.test/1");
        // One request for /1 and one for /2; a remembered answer would have made none.
        QCOMPARE(hosts.server.requests().size(), 2);
    }

    void atMostFiveRedirectsAreFollowed()
    {
        NamedHosts hosts;
        // Each path i redirects to i + 1, for 0 to 6, and only /7 answers with 200, so an
        // unlimited chain would end there.
        for (int i = 0; i < 7; ++i)
            hosts.on("HEAD", u"a.test/" + QString::number(i), NamedHosts::redirect("/" + QByteArray::number(i + 1)));
        hosts.on("HEAD", "a.test/7", FakeResponse::text(200, ""));
        const auto r = resolve("http://a.test/0");
        // Paths /0 to /5 are asked, which makes six requests and five hops. The sixth answer is
        // again a redirect, and it is reported as the final one with its status 302.
        QCOMPARE(r->hops.size(), 5);
        QCOMPARE(r->statusCode, 302);
        QCOMPARE(r->finalUri, QUrl("http://a.test/5"));
        QCOMPARE(hosts.server.requests().size(), 6);
    }

    void loopbackTargetsMeanTheAskedHost_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("expected");
        QTest::newRow("localhost with port") << "http://media.lan:8096/y" << QByteArray("http://localhost:9000/x")
                                             << "http://media.lan:9000/x";
        // A loopback target without a port takes the port of the asked URL, here 8096, and not the
        // default port 80.
        QTest::newRow("127.0.0.1 without port") << "http://media.lan:8096/y" << QByteArray("http://127.0.0.1/x")
                                                << "http://media.lan:8096/x";
        // The asked host is loopback already, so there is nothing to replace and the target stays
        // as it was sent.
        QTest::newRow("asked host is loopback itself") << "http://localhost:8096/y" << QByteArray("http://127.0.0.1:9000/x")
                                                       << "http://127.0.0.1:9000/x";
    }
    void loopbackTargetsMeanTheAskedHost()
    {
        QFETCH(QString, start);
        QFETCH(QByteArray, location);
        QFETCH(QString, expected);
        NamedHosts hosts;
        const QUrl startUrl(start);
        // The authority keeps the port, which the rule keys contain as well: "media.lan:8096/y".
        hosts.on("HEAD", startUrl.authority() + startUrl.path(), NamedHosts::redirect(location));
        const QUrl next(expected);
        hosts.on("HEAD", next.authority() + next.path(), FakeResponse::text(200, ""));
        // The 127.0.0.1 target goes direct, so give it a real server there.
        FakeHttpServer direct;
        if (next.host() == u"127.0.0.1") {
            direct.on("HEAD", "/x", FakeResponse::text(200, ""));
            // Later rules win, so this replaces the redirect set above. The direct server picks
            // its own port, so the table's 9000 cannot be used.
            hosts.on("HEAD", startUrl.authority() + startUrl.path(),
                     NamedHosts::redirect(direct.url("/x").toEncoded()));
        }
        const auto r = resolve(start);
        QVERIFY(r);
        QCOMPARE(r->statusCode, 200);
        // The direct server's port is known only at run time, so the expected URL is taken from
        // the server in that row.
        const QString reached = next.host() == u"127.0.0.1" ? direct.url("/x").toString() : expected;
        QCOMPARE(hopsOf(r), QStringList{reached});
        QCOMPARE(r->finalUri.toString(), reached);
    }

    void cookiesFollowDomainAndHostRules()
    {
        NamedHosts hosts;
        // A cookie without Domain belongs to cdn.media.test alone, one for .media.test also
        // reaches the parent and its other subdomains, and one for a domain the sender is not part
        // of is refused.
        hosts.on("HEAD", "cdn.media.test/start",
                 NamedHosts::redirect("http://play.media.test/1", 302,
                                      {{"Set-Cookie", "host=1"},
                                       {"Set-Cookie", "shared=2; Domain=.media.test"},
                                       {"Set-Cookie", "foreign=3; Domain=other.test"}}));
        hosts.on("HEAD", "play.media.test/1", NamedHosts::redirect("http://media.test/2"));
        hosts.on("HEAD", "media.test/2", NamedHosts::redirect("http://media.other/3"));
        // Returning to the first host shows that the host-only cookie was held back on the way,
        // not lost.
        hosts.on("HEAD", "media.other/3", NamedHosts::redirect("http://cdn.media.test/4"));
        hosts.on("HEAD", "cdn.media.test/4", FakeResponse::text(200, ""));
        const auto r = resolve("http://cdn.media.test/start");
        QCOMPARE(r->statusCode, 200);
        QCOMPARE(hosts.requestsTo("play.media.test/1").first().header("cookie"), QByteArray("shared=2"));
        QCOMPARE(hosts.requestsTo("media.test/2").first().header("cookie"), QByteArray("shared=2"));
        QVERIFY(hosts.requestsTo("media.other/3").first().header("cookie").isEmpty());
        QCOMPARE(hosts.requestsTo("cdn.media.test/4").first().header("cookie"), QByteArray("host=1; shared=2"));
        QCOMPARE(describe(r->headers), QStringLiteral("cookie: host=1; shared=2"));
    }

    void cookiesExpireAndStayOffPlainHttpWhenSecure()
    {
        NamedHosts hosts;
        // Of these four only "s" may go to /2: "sec" needs https, "p" is bound to /deep, and
        // "gone" has expired on arrival.
        hosts.on("HEAD", "a.test/1",
                 NamedHosts::redirect("/2", 302,
                                      {{"Set-Cookie", "s=1"}, {"Set-Cookie", "sec=1; Secure"},
                                       {"Set-Cookie", "p=1; Path=/deep"}, {"Set-Cookie", "gone=1; Max-Age=0"}}));
        // An expired cookie of the same name deletes the stored one, so "s" is missing from the
        // next request and "p" goes out because its path now matches.
        hosts.on("HEAD", "a.test/2", NamedHosts::redirect("/deep/3", 302, {{"Set-Cookie", "s=; Max-Age=0"}}));
        hosts.on("HEAD", "a.test/deep/3", FakeResponse::text(200, ""));
        const auto r = resolve("http://a.test/1");
        QCOMPARE(hosts.requestsTo("a.test/2").first().header("cookie"), QByteArray("s=1"));
        QCOMPARE(hosts.requestsTo("a.test/deep/3").first().header("cookie"), QByteArray("p=1"));
        QCOMPARE(describe(r->headers), QStringLiteral("cookie: p=1"));
    }

    void maxAgeCountsFromTheClock()
    {
        RedirectCookieJar jar(m_clock.get());
        const QUrl url("https://a.test/");
        // Several Set-Cookie values are joined by line breaks, hence the "\n". The first one
        // carries both limits to show that Max-Age outranks the far later Expires.
        jar.storeFromResponse(url, RedirectCookieJar::parseSetCookie(
                                       "short=1; Max-Age=30; Expires=Wed, 21 Oct 2099 07:28:00 GMT\nlong=2; Max-Age=90"));
        QCOMPARE(jar.cookieHeaderFor(url, std::nullopt), std::optional(QStringLiteral("short=1; long=2")));
        // After 60 s the cookie with 30 s is gone and the one with 90 s remains.
        m_clock->advance(60s);
        QCOMPARE(jar.cookieHeaderFor(url, std::nullopt), std::optional(QStringLiteral("long=2")));
        QVERIFY_THROWS_EXCEPTION(std::exception, RedirectCookieJar::parseSetCookie("no equals sign"));
    }

    void jarCookiesOverlayTheCallersCookie()
    {
        NamedHosts hosts;
        hosts.on("HEAD", "media.test/v", {.status = 200, .headers = {{"Set-Cookie", "sid=2"}}});
        // The server's "sid=2" takes the place of the caller's "sid=1", while "lang" is kept. The
        // merged cookie comes after the other headers.
        const auto r = resolve("http://media.test/v", {{"Cookie", "sid=1; lang=en"}, {"Accept", "*/*"}});
        QCOMPARE(describe(r->headers), QStringLiteral("Accept: */* | cookie: sid=2; lang=en"));
    }

    // Credentials given for one origin never reach another one, neither on the wire nor in the
    // headers handed back for the final URL.
    void credentialsStayWithTheirOrigin()
    {
        NamedHosts hosts;
        // The first redirect stays on the origin and the second leaves it, so one chain shows the
        // credentials being sent and then withheld.
        hosts.on("HEAD", "media.test/v", NamedHosts::redirect("/same"));
        hosts.on("HEAD", "media.test/same", NamedHosts::redirect("http://cdn.test/v"));
        hosts.on("HEAD", "cdn.test/v", {.status = 200, .headers = {{"Set-Cookie", "cdn=1"}}});
        const StreamHeaders given{{"Authorization", "Bearer t"}, {"Cookie", "sid=1"}, {"X-Emby-Token", "tok"},
                                  {"User-Agent", "UA"}};
        const auto r = resolve("http://media.test/v", given);
        const RecordedRequest same = hosts.requestsTo("media.test/same").first();
        QCOMPARE(same.header("Authorization"), QByteArray("Bearer t"));
        QCOMPARE(same.header("X-Emby-Token"), QByteArray("tok"));
        const RecordedRequest foreign = hosts.requestsTo("cdn.test/v").first();
        QVERIFY(foreign.header("Authorization").isEmpty());
        QVERIFY(foreign.header("X-Emby-Token").isEmpty());
        QVERIFY(foreign.header("cookie").isEmpty());
        QCOMPARE(foreign.header("User-Agent"), QByteArray("UA"));
        // The caller's "sid" is gone, and the one cookie left is the one cdn.test set itself. The
        // User-Agent is no credential, so it crosses over.
        QCOMPARE(describe(r->headers), QStringLiteral("User-Agent: UA | cookie: cdn=1"));
    }

    void locationsOffTheNetworkAreNotFollowed_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("file uri") << QByteArray("file:///etc/passwd");
        // The host is the one just asked, so this row shows that the scheme alone is enough to
        // stop.
        QTest::newRow("other scheme") << QByteArray("ftp://media.test/v");
        QTest::newRow("unparsable") << QByteArray("http://[bad");
    }
    void locationsOffTheNetworkAreNotFollowed()
    {
        QFETCH(QByteArray, location);
        NamedHosts hosts;
        hosts.on("HEAD", "media.test/v", NamedHosts::redirect(location));
        const auto r = resolve("http://media.test/v");
        // The final URL stays at the last address that was asked, and status 0 marks that no final
        // answer was reached.
        QCOMPARE(r->finalUri, QUrl("http://media.test/v"));
        QCOMPARE(r->statusCode, 0);
        QCOMPARE(hopsOf(r), QStringList{"(none)"});
        // The HEAD was answered, so a bad location does not cause a second try with GET.
        QCOMPARE(hosts.server.requests().size(), 1);
    }

    void noAnswerGivesNone()
    {
        // Listening lets the system pick a free port, and closing it again leaves an address where
        // a connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(!resolve(u"http://127.0.0.1:" + QString::number(port) + u"/v"));

        NamedHosts hosts;
        // The rule covers any method, so a fallback GET would meet the same cookie without an
        // equals sign. A cookie that cannot be parsed voids the whole answer despite its status
        // 200.
        hosts.on("*", "media.test/v", {.status = 200, .headers = {{"Set-Cookie", "unreadable"}}});
        QVERIFY(!resolve("http://media.test/v"));
    }

    void answersAreRememberedPerCaller()
    {
        NamedHosts hosts;
        hosts.on("HEAD", "media.test/v", FakeResponse::text(200, ""));
        const auto first = resolve("http://media.test/v", {{"User-Agent", "A"}});
        QCOMPARE(resolve("http://media.test/v", {{"User-Agent", "A"}}), first); // the same object
        QCOMPARE(hosts.server.requests().size(), 1);

        resolve("http://media.test/v", {{"User-Agent", "B"}});
        QCOMPARE(hosts.server.requests().size(), 2);
        // Every header takes part: the answer hands the caller's headers back.
        const auto withToken = resolve("http://media.test/v", {{"User-Agent", "A"}, {"X-Emby-Token", "secret"}});
        QCOMPARE(hosts.server.requests().size(), 3);
        // The plain caller still gets its first object, so the requests with other headers have
        // not replaced it.
        QCOMPARE(resolve("http://media.test/v", {{"User-Agent", "A"}}), first);
        QVERIFY(withToken != first);

        // Once the clock has moved on by 61 s the answer is too old to reuse, and a fourth request
        // goes out.
        m_clock->advance(61s);
        resolve("http://media.test/v", {{"User-Agent", "A"}});
        QCOMPARE(hosts.server.requests().size(), 4);
    }

    void rememberedAnswersAreBounded()
    {
        NamedHosts hosts;
        hosts.onHandler("HEAD", "media.test/v", [](const RecordedRequest &) { return FakeResponse::text(200, ""); });
        // This makes 129 different URLs, one more than the 128 kept. The rule key leaves out the
        // query, so all of them meet the same path.
        for (int i = 0; i <= 128; ++i) {
            const QString name = u"http://media.test/v?n=" + QString::number(i);
            hosts.on("HEAD", "media.test/v", FakeResponse::text(200, ""));
            QVERIFY(resolve(name));
        }
        hosts.server.clearRequests();
        // The newest is looked up first, as a hit adds nothing. The clock has not moved, so n=0 is
        // missing because it was pushed out, not because it aged.
        resolve("http://media.test/v?n=128");
        QCOMPARE(hosts.server.requests().size(), 0);
        resolve("http://media.test/v?n=0");
        QCOMPARE(hosts.server.requests().size(), 1);
    }

    // A hop whose head never comes is given up after 4 s on the clock.
    void stalledHopIsGivenUp_data()
    {
        QTest::addColumn<bool>("getStalls");
        QTest::newRow("HEAD stalls, GET answers") << false;
        QTest::newRow("both stall") << true;
    }
    void stalledHopIsGivenUp()
    {
        QFETCH(bool, getStalls);
        NamedHosts hosts;
        // Ten minutes of real delay, far longer than the test runs, so only the manual clock can
        // end the wait.
        const FakeResponse stalled{.status = 200, .delayMs = 600000};
        hosts.on("HEAD", "media.test/stall", stalled);
        hosts.on("GET", "media.test/stall", getStalls ? stalled : FakeResponse{.status = 206, .body = "x"});
        ManualClock *clock = m_clock.get();
        // The server outlives the call to resolve and the connection ends with it, so the captured
        // reference to hosts stays valid.
        connect(&hosts.server, &FakeHttpServer::requestReceived, this, [&hosts, clock, getStalls] {
            // The last recorded request is the one just announced. If the GET is going to answer,
            // the clock must stand still for it.
            const bool stalls = hosts.server.requests().last().method == "HEAD" || getStalls;
            // Moving the clock by 5 s passes the 4 s limit. The 200 ms are real time, so the
            // request is already waiting when the clock jumps, and the clock as context drops the
            // timer if it is destroyed first.
            if (stalls)
                QTimer::singleShot(200, clock, [clock] { clock->advance(5s); });
        });
        const auto r = resolve("http://media.test/stall");
        // A stalled HEAD still leads to a GET, so there are two requests in either row, and only a
        // second stall leaves no result.
        QCOMPARE(hosts.server.requests().size(), 2);
        if (getStalls) {
            QVERIFY(!r);
            return;
        }
        QCOMPARE(r->statusCode, 206);
        // A HEAD without an answer is logged differently from a refused one, which gives a reason
        // like "status_405".
        QCOMPARE(lastLogEntry(u"redirect")->data.value("reason"), QStringLiteral("head_failed"));
    }

private:
    // Owns the clock that the resolver points to between init and cleanup.
    std::unique_ptr<ManualClock> m_clock;
};

QTEST_GUILESS_MAIN(TestStreamRedirectResolver)
#include "tst_stream_redirect_resolver.moc"
