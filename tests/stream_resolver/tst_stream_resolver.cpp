/*
 * Runs stream resolution on plain inputs, temporary STRM files and scripted HTTP servers, and
 * checks the playable candidates that come out: their order, headers, hints and errors. In a
 * typical test a STRM file names an address on a fake server, the resolver probes it, and the test
 * compares the candidates and the requests the server recorded with what is expected. The caches
 * and the diagnostics log are shared by the whole run. The caches are therefore emptied before
 * each test, and log checks either start from a size noted beforehand or look at the newest entry.
 */
#include "streams/stream_resolver/stream_redirect_resolver.h"
#include "streams/stream_resolver/stream_resolver.h"
#include "streams/strm/strm_resolver.h"
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "describe_targets.h"
#include "fake_http_server.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Expected header texts end in this value wherever a network target names no User-Agent of its
// own.
const QString browserUa = StreamResolver::desktopBrowserUserAgent.toString();

// Waits for the resolver's task to finish, so tests read as plain sequential code. Without a file
// name, the source alone decides whether the input counts as STRM.
StreamResolveResult resolve(const QString &source, const QString &fileName = {})
{
    return test::await(StreamResolver::resolve({.source = source, .fileName = fileName}));
}

// Keeps the candidate order, so one comparison checks the order and the number of candidates
// together.
QStringList urlsOf(const StreamResolveResult &r)
{
    QStringList out;
    for (const PlayableSource &c : r.candidates())
        out.append(c.url());
    return out;
}

// Returns the entries of one category from index start onwards. Callers note the snapshot size
// before the action: with 5 entries logged earlier, start is 5 and reading begins at the sixth.
QList<AppDiagnosticsLogEntry> logSince(qsizetype start, QStringView category)
{
    QList<AppDiagnosticsLogEntry> out;
    const auto entries = AppDiagnosticsLogger::instance().snapshot();
    // A start at or past the end gives an empty list, so callers that use last() depend on at
    // least one matching entry.
    for (qsizetype i = start; i < entries.size(); ++i)
        if (entries[i].category == category)
            out.append(entries[i]);
    return out;
}

} // namespace

class TestStreamResolver : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. Both caches are static and
    // would otherwise let an answer remembered in one test decide the result of another.
    void init()
    {
        StrmResolver::clearCache();
        StreamRedirectResolver::clearCache();
    }

    void modelsNormaliseTheirValues()
    {
        // Blanks and line ends around the address are trimmed by the model itself, so callers need
        // not clean it first.
        const PlayableSource bare(QStringLiteral("  /media/v.mkv \n"), StreamMediaType::File, false);
        QCOMPARE(bare.url(), QStringLiteral("/media/v.mkv"));
        QVERIFY(bare.httpHeaders().isEmpty());
        QVERIFY(bare.redirectChain().isEmpty());
        // supportsByteRange() is an optional, so the negation checks that nothing is known. An
        // optional holding false would fail here.
        QVERIFY(!bare.supportsByteRange() && !bare.httpStatusHint() && !bare.contentTypeHint());

        // Trimming makes " Referer" and "Referer " the same name, and the later value "b" replaces
        // " a ". In the redirect chain the entry is trimmed, and the empty and blank ones are
        // dropped.
        const PlayableSource full(QStringLiteral("http://a.test/v"), StreamMediaType::Hls, true,
                                  {.httpHeaders = {{" Referer", " a "}, {"Referer ", "b"}},
                                   .redirectChain = {" http://a.test/v ", "", "   "}});
        QCOMPARE(describe(full.httpHeaders()), QStringLiteral("Referer: b"));
        QCOMPARE(full.redirectChain(), QStringList{"http://a.test/v"});

        QList<PlayableSource> list{bare};
        const StreamResolveResult ok = StreamResolveResult::success(list, false);
        // Appending after success() shows that the result has its own list: the caller now holds
        // two sources, the result still one.
        list.append(full);
        QCOMPARE(ok.candidates().size(), 1);
        // A failure built from nothing but an error has no candidates and still reports the input
        // as STRM.
        const StreamResolveResult failed = StreamResolveResult::failure({StreamErrorCode::StrmReadFailed, "x"});
        QVERIFY(failed.candidates().isEmpty());
        QVERIFY(failed.looksLikeStrm());
        QCOMPARE(toText(StreamErrorCode::NoCandidates), QStringLiteral("StreamErrorCode.noCandidates"));
        QCOMPARE(toText(StreamMediaType::Dash), QStringLiteral("StreamMediaType.dash"));
    }

    void plainInputsAreOneUnprobedCandidate_data()
    {
        QTest::addColumn<QString>("path"); // on the fake server when it starts with "/"; else as is
        QTest::addColumn<StreamMediaType>("type");
        QTest::newRow("local file") << "local:/media/v.mkv" << StreamMediaType::File;
        // The type comes from the path, so the query after .m3u8 must not hide the ending.
        QTest::newRow("hls with query") << "/live/index.m3u8?token=1" << StreamMediaType::Hls;
        QTest::newRow("dash") << "/live/manifest.mpd" << StreamMediaType::Dash;
        QTest::newRow("plain url") << "/v.mkv" << StreamMediaType::File;
        // Leaves an empty source, which reaches the resolver as three blanks. It still yields one
        // candidate, with an empty address, and no error.
        QTest::newRow("blank") << "local:" << StreamMediaType::File;
    }
    void plainInputsAreOneUnprobedCandidate()
    {
        QFETCH(QString, path);
        QFETCH(StreamMediaType, type);
        FakeHttpServer server;
        // mid(6) cuts off the six characters of "local:". Other paths become full addresses on the
        // fake server, so that a probe would be recorded there.
        const QString source = path.startsWith(u"local:") ? path.mid(6) : server.url(path).toString();
        // The added blanks must not show up in the candidate's address, which is compared with the
        // bare source below.
        const StreamResolveResult r = resolve(u"  " + source + u" ", QStringLiteral("v.mkv"));
        QVERIFY(!r.error());
        QVERIFY(!r.looksLikeStrm());
        QCOMPARE(r.candidates().size(), 1);
        const PlayableSource &c = r.candidates().first();
        QCOMPARE(c.url(), source);
        QCOMPARE(c.mediaType(), type);
        QVERIFY(c.httpHeaders().isEmpty());
        QVERIFY(!c.fromStrm());
        // For the rows on the fake server, this proves that a plain address is passed on without
        // any network request.
        QVERIFY(server.requests().isEmpty());
    }

    // The address has no .strm ending, so the file name alone marks the input as STRM, in spite of
    // its blanks and capitals. No stream is supplied for the content URI, hence a read error and
    // not a parse error.
    void strmNameWithoutReadableContent()
    {
        const StreamResolveResult r = resolve(QStringLiteral("content://media/external/42"), QStringLiteral(" Movie.STRM "));
        QVERIFY(r.looksLikeStrm());
        QCOMPARE(r.error()->code, StreamErrorCode::StrmReadFailed);
        QCOMPARE(r.error()->message, QStringLiteral("无法读取 STRM：content:// URI 需要 readStream"));
    }

    // The file can be read but holds two comment lines and no target, which must be reported as
    // StrmParseFailed, distinct from StrmReadFailed.
    void commentOnlyStrmFails()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), "# nothing here\n// nor here\n");
        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        QCOMPARE(r.error()->code, StreamErrorCode::StrmParseFailed);
        QCOMPARE(r.error()->message, QStringLiteral("STRM 内容中未找到可播放链接"));
        // Searching from index 0 is enough here because last() picks the newest entry, whatever
        // earlier tests have logged.
        QCOMPARE(logSince(0, u"strm").last().message, QStringLiteral("STRM resolution failed"));
    }

    // Body link first, then where the redirects led, then the target as written.
    void targetYieldsBodyLinkRedirectAndItself()
    {
        FakeHttpServer server;
        // The Location value is relative, so the resolver has to complete it with the server's
        // address before it can follow it.
        server.on("HEAD", "/start", {.status = 302, .headers = {{"Location", "/api?id=1"}}});
        // The link sits in a text body, which a HEAD request does not deliver. The same address
        // therefore needs an answer for HEAD and for GET.
        server.on("HEAD", "/api", FakeResponse::text(200, "https://cdn.test/v.mkv\n"));
        server.on("GET", "/api", FakeResponse::text(200, "https://cdn.test/v.mkv\n"));
        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), server.url("/start").toEncoded());
        // Taken before resolving, so that the exact message list below holds just the entries of
        // this run.
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();

        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        const QString start = server.url("/start").toString();
        const QString api = server.url("/api?id=1").toString();
        QCOMPARE(urlsOf(r), (QStringList{"https://cdn.test/v.mkv", api, start}));
        QVERIFY(r.looksLikeStrm());
        for (const PlayableSource &c : r.candidates())
            QVERIFY(c.fromStrm());

        const PlayableSource &link = r.candidates()[0];
        QCOMPARE(describe(link.httpHeaders()), u"User-Agent: " + browserUa); // another origin
        const PlayableSource &reached = r.candidates()[1];
        // The chain starts with the address as written and ends with the one reached, both
        // included.
        QCOMPARE(reached.redirectChain(), (QStringList{start, api}));
        QCOMPARE(reached.httpStatusHint(), std::optional(200));
        QCOMPARE(reached.contentTypeHint(), std::optional(QStringLiteral("text/plain")));
        QCOMPARE(reached.mediaType(), StreamMediaType::File);
        // The server said nothing about ranges, so the hint stays unset.
        QVERIFY(!reached.supportsByteRange());
        QCOMPARE(describe(r.candidates()[2].httpHeaders()), u"User-Agent: " + browserUa);

        QStringList messages;
        for (const AppDiagnosticsLogEntry &e : logSince(logStart, u"strm"))
            messages.append(e.message);
        // Compares the full sequence, so an added, missing or reordered message in the "strm"
        // category fails the test.
        QCOMPARE(messages, (QStringList{"Resolving STRM input", "Resolved STRM body link", "Resolved STRM playable candidates"}));
        const AppDiagnosticsLogEntry summary = logSince(logStart, u"strm").last();
        // Log data holds text, so the three candidates are counted as "3".
        QCOMPARE(summary.data.value("count"), QStringLiteral("3"));
        QVERIFY(summary.data.value("candidates").contains(u"media=file;headers=User-Agent"));
    }

    // The link a server names elsewhere gets no credentials; the target keeps its own.
    void bodyLinkCredentialsFollowTheOrigin_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("link on another origin") << false;
        QTest::newRow("link on the same origin") << true;
    }
    // Two servers running at once provide two origins. The STRM target is always on the first; the
    // data row decides which of them the link in its answer points to.
    void bodyLinkCredentialsFollowTheOrigin()
    {
        QFETCH(bool, sameOrigin);
        FakeHttpServer api;
        FakeHttpServer cdn;
        const QByteArray linkUrl = (sameOrigin ? api : cdn).url("/v.mkv").toEncoded();
        // The link is the value of a JSON field here, where the redirect test above has it as
        // plain text.
        api.on("HEAD", "/api", FakeResponse::json(200, "{\"url\":\"" + linkUrl + "\"}"));
        api.on("GET", "/api", FakeResponse::json(200, "{\"url\":\"" + linkUrl + "\"}"));
        QTemporaryDir dir;
        // Credentials arrive in both supported ways: the option line gives the Cookie, the part
        // after the pipe gives Authorization and X-Emby-Token. The %20 is decoded, so
        // "Bearer%20secret" becomes "Bearer secret".
        writeFile(dir.filePath("a.strm"), "#EXTVLCOPT:http-cookie=sid=1\n" + api.url("/api").toEncoded()
                                              + "|Authorization=Bearer%20secret&X-Emby-Token=tok\n");
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();

        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        QCOMPARE(urlsOf(r), (QStringList{QString::fromUtf8(linkUrl), api.url("/api").toString()}));
        const QString own = describe(r.candidates()[1].httpHeaders());
        // Option line headers come first, then those after the pipe, then the added User-Agent.
        QCOMPARE(own, u"Cookie: sid=1 | Authorization: Bearer secret | X-Emby-Token: tok | User-Agent: " + browserUa);
        const QString link = describe(r.candidates()[0].httpHeaders());
        // On the same origin the link gets the full set, but the cookie is listed last and in
        // lower case. The comparison is by text, so order and spelling of the names matter.
        const QString expected = sameOrigin
            ? QString(u"Authorization: Bearer secret | X-Emby-Token: tok | User-Agent: " + browserUa + u" | cookie: sid=1")
            : QString(u"User-Agent: " + browserUa);
        QCOMPARE(link, expected);
        // Looks for the bare word, which catches the encoded form from the file as well as the
        // decoded header value.
        for (const AppDiagnosticsLogEntry &e : logSince(logStart, u"strm"))
            QVERIFY(!e.toTextLine().contains(u"secret"));
    }

    void redirectCandidateCarriesNoForeignCredentials()
    {
        FakeHttpServer home;
        FakeHttpServer cdn;
        // The redirect leaves the origin that the Authorization header was given for.
        home.on("HEAD", "/v", {.status = 302, .headers = {{"Location", cdn.url("/v.mkv").toEncoded()}}});
        // Accept-Ranges: bytes is what lets the candidate report byte ranges as supported, without
        // a trial range request.
        cdn.on("HEAD", "/v.mkv", {.status = 200, .headers = {{"Content-Type", "video/x-matroska"}, {"Accept-Ranges", "bytes"}}});
        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), home.url("/v").toEncoded() + "|Authorization=Bearer%20secret");

        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        QCOMPARE(urlsOf(r), (QStringList{cdn.url("/v.mkv").toString(), home.url("/v").toString()}));
        QCOMPARE(describe(r.candidates()[0].httpHeaders()), u"User-Agent: " + browserUa);
        QCOMPARE(r.candidates()[0].supportsByteRange(), std::optional(true));
        // The candidate's headers and the headers sent while probing are separate paths, so the
        // recorded requests are checked too: the first server gets the credential, the second does
        // not.
        QVERIFY(cdn.requests().first().header("Authorization").isEmpty());
        QCOMPARE(home.requests().first().header("Authorization"), QByteArray("Bearer secret"));
    }

    // When a probe ends at the address it started from and finds no link, the target stays a
    // single candidate. Three lines therefore give three candidates, in file order.
    void probeWithNothingNewAddsNoCandidate()
    {
        FakeHttpServer server;
        server.on("HEAD", "/v.mkv", {.status = 200, .headers = {{"Content-Type", "video/x-matroska"}}, .body = "xx"});
        QTemporaryDir dir;
        // The lower-case "user-agent" must count as the User-Agent, so that the browser's value is
        // not added next to "Mine".
        writeFile(dir.filePath("a.strm"), server.url("/v.mkv").toEncoded() + "|user-agent=Mine\n"
                                              + server.url("/v.mkv?b").toEncoded() + "\n/media/c.mkv\n");
        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        QCOMPARE(urlsOf(r), (QStringList{server.url("/v.mkv").toString(), server.url("/v.mkv?b").toString(), "/media/c.mkv"}));
        QCOMPARE(describe(r.candidates()[0].httpHeaders()), QStringLiteral("User-Agent: Mine"));
        QCOMPARE(describe(r.candidates()[1].httpHeaders()), u"User-Agent: " + browserUa);
        // A local path gets no headers and no probe, which is why three targets lead to two
        // requests below.
        QVERIFY(r.candidates()[2].httpHeaders().isEmpty());
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Mine"));
        QCOMPARE(server.requests().size(), 2); // HEAD probes only; no body was read
    }

    // A percent-encoded address that does not move is the same address: no second candidate.
    void encodedAddressThatDoesNotMoveAddsNoCandidate()
    {
        FakeHttpServer server;
        server.on("HEAD", QString::fromUtf8("/my film中.mkv"), {.status = 200, .headers = {{"Content-Type", "video/x-matroska"}}, .body = "xx"});
        // Put together as bytes so that the file holds the percent-encoded form; %E4%B8%AD is 中 in
        // UTF-8. The handler above is registered under the decoded path.
        const QByteArray address = server.url("/").toEncoded() + "my%20film%E4%B8%AD.mkv";
        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), address + "\n");
        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        // The candidate keeps the spelling of the file. Comparing it with a decoded form of the
        // same address would make them look different and add a second entry.
        QCOMPARE(urlsOf(r), QStringList{QString::fromLatin1(address)});
        QCOMPARE(server.requests().size(), 1);
    }

    void rangeAnswerMarksByteRangesWithoutReadingABody()
    {
        FakeHttpServer server;
        server.on("HEAD", "/start", {.status = 307, .headers = {{"Location", "/media"}}});
        // With HEAD refused by a 405, the probe has to go on with a GET, which the next handler
        // answers.
        server.on("HEAD", "/media", FakeResponse::text(405, ""));
        // Content-Range "bytes 0-0/5000" stands for one byte out of 5000, so the 206 proves range
        // support at the cost of a single byte.
        server.on("GET", "/media", {.status = 206, .headers = {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-0/5000"}}, .body = "x"});
        QTemporaryDir dir;
        writeFile(dir.filePath("a.strm"), server.url("/start").toEncoded());
        const StreamResolveResult r = resolve(dir.filePath("a.strm"));
        QCOMPARE(r.candidates().size(), 2);
        const PlayableSource &reached = r.candidates()[0];
        QCOMPARE(reached.supportsByteRange(), std::optional(true));
        QCOMPARE(reached.httpStatusHint(), std::optional(206));
        QCOMPARE(reached.mediaType(), StreamMediaType::File);
        // A GET without the one-byte range would start loading the media itself, so any such
        // request fails the test.
        for (const RecordedRequest &req : server.requests())
            QVERIFY(req.method == "HEAD" || req.header("range") == "bytes=0-0");
    }

    void unreadableHttpsStrmIsPlayedDirectly()
    {
        // The client configuration is shared by the process. It is saved because the certificate
        // setting is relaxed for this server.
        const TavimoHttpClientConfig saved = TavimoHttpClientFactory::config();
        TavimoHttpClientFactory::setAllowBadCertificates(true);
        FakeHttpServer server(true);
        server.on("*", "/show.strm", FakeResponse::text(404, "gone"));
        const QString url = server.url("/show.strm").toString();
        const StreamResolveResult r = resolve(url);
        // Restored before the checks, because a failing QVERIFY or QCOMPARE returns at once and
        // would leave the relaxed setting to later tests.
        TavimoHttpClientFactory::setConfig(saved);

        // The 404 does not surface as an error: the address of the STRM file itself is offered for
        // playing.
        QVERIFY(!r.error());
        QVERIFY(r.looksLikeStrm());
        QCOMPARE(r.candidates().last().url(), url);
        QCOMPARE(describe(r.candidates().last().httpHeaders()), u"User-Agent: " + browserUa);
        // The browser's User-Agent is already sent when the STRM file is fetched, not just
        // attached to the candidate.
        QCOMPARE(server.requestsTo("/show.strm").first().header("User-Agent"), browserUa.toUtf8());
    }

private:
    // Not a slot, so Qt Test does not run it as a test. QVERIFY leaves only this helper on
    // failure, and the calling test runs on although it is marked as failed. The file is closed on
    // return, so the content can be read straight away.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

// Provides an application object without a GUI, which Qt's networking and event loop need.
QTEST_GUILESS_MAIN(TestStreamResolver)
#include "tst_stream_resolver.moc"
