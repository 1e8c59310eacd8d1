/*
 * Runs the online danmaku loader against fake HTTP servers in the same process and checks both
 * what it sends and what it returns. A load first asks the match endpoint with the file's name,
 * hash and size, falls back to a title search if nothing matched, and then fetches the comments of
 * the chosen episode. The helpers for names, hashes and candidates are also tested directly,
 * because the match and the search depend on their results. Each test sets up its own servers and
 * routes before it awaits a loader. The built-in relay address is the state shared between tests,
 * so it is reset after each one.
 */
#include "await.h"
#include "core/errors.h"
#include "fake_http_server.h"
#include "player/danmaku/dandanplay_api_client.h"
#include "player/danmaku/danmaku_parser.h"
#include "player/danmaku/danmaku_processing.h"
#include "player/danmaku/online_danmaku_loader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// The second entry has just a time and a mode in "p", so the parser must cope without the later
// fields. Mode 1 is expected as Scrolling and mode 5 as Top.
const QByteArray twoComments = "{\"comments\":[{\"p\":\"1.5,1,1,u\",\"m\":\"a\"},{\"p\":\"3,5\",\"m\":\"b\"}]}";

// A compatible server that matches nothing by file but knows one episode by title.
void serveSearchOnly(FakeHttpServer &server, const QByteArray &matchAnswer)
{
    server.on("POST", "/api/v2/match", FakeResponse::json(200, matchAnswer));
    // Two episodes with different numbers are offered, so a test can tell a choice by episode
    // number from simply taking the first result.
    server.on("GET", "/api/v2/search/episodes",
              FakeResponse::json(200, "{\"animes\":[{\"animeTitle\":\"Show\",\"episodes\":["
                                      "{\"episodeId\":41,\"episodeTitle\":\"E1\",\"episode\":1},"
                                      "{\"episodeId\":45,\"episodeTitle\":\"E5\",\"episode\":5}]}]}"));
    // Any episode id gets the same comments, so a caller has to look at the requested path to
    // learn which episode was chosen.
    server.on("GET", "/api/v2/comment/*", FakeResponse::json(200, twoComments));
}

QString sentMatchMode(const FakeHttpServer &server)
{
    // Reads the first match request, so at least one must have been recorded before this is
    // called.
    return QJsonDocument::fromJson(server.requestsTo("/api/v2/match").first().body).object().value("matchMode").toString();
}

} // namespace

class TestOnlineDanmaku : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, also after a failed one. Without
    // it a later test could still be sent to a relay that no longer exists.
    void cleanup() { overrideBuiltInDandanplayProxyUrl(std::nullopt); }

    void searchHint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("episode"); // 0: none
        // The cut is made where the season mark starts, so the dot before it stays in the title,
        // and dots are not turned into blanks.
        QTest::newRow("season and episode") << "Show.Name.S01E05.1080p.WEB-DL" << "Show.Name." << qint64(5);
        // Bracketed parts are dropped, but a bare "- 05" is not taken as an episode number and
        // remains in the title.
        QTest::newRow("group and brackets") << "[Group] Some Show - 05 [1080p]" << "Some Show - 05" << qint64(0);
        QTest::newRow("chinese episode") << QString::fromUtf8("某动画 第12话") << QString::fromUtf8("某动画") << qint64(12);
        // Cutting at the mark would leave an empty title here, so the whole name is kept while the
        // episode number is still read.
        QTest::newRow("episode only") << "EP01" << "EP01" << qint64(1);
        QTest::newRow("underscores and tags") << "Movie_Name_2160p_x265" << "Movie Name" << qint64(0);
        QTest::newRow("E with dot and dash") << "Title Ep.-07 (BD)" << "Title" << qint64(7);
        // 90 letters, a blank and "b" make 92 characters, of which the first 80 are kept.
        QTest::newRow("cut at 80") << QString(QString(90, u'a') + QStringLiteral(" b")) << QString(80, u'a') << qint64(0);
    }
    void searchHint()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(qint64, episode);
        const danmaku_detail::SearchHint hint = danmaku_detail::buildSearchHint(name);
        QCOMPARE(hint.title, title);
        // A missing episode is compared as 0, which is why the table uses 0 for it.
        QCOMPARE(hint.episode.value_or(0), episode);
        // The suggestion offered for a manual search must have the same title as the hint used by
        // the automatic one.
        QCOMPARE(suggestDandanplaySearchInput(name).title, title);
    }

    void stripExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Known extensions are recognised whatever their case.
        QTest::newRow("upper case known") << "Movie.MKV" << "Movie";
        QTest::newRow("unknown extension") << "archive.tar.gz" << "archive.tar.gz";
        // Removing the extension would leave nothing, so a name that starts with its only dot is
        // returned whole.
        QTest::newRow("dot first") << ".mkv" << ".mkv";
        QTest::newRow("trailing blanks") << "  Show 01.mp4  " << "Show 01";
        // Just the last extension goes; the dot inside the name stays.
        QTest::newRow("xml") << "a.b.xml" << "a.b";
    }
    void stripExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(stripFileExtension(name), expected);
    }

    void pickCandidate()
    {
        // Ids and episode numbers differ on purpose: id 1 is episode 3 and id 2 is episode 5, so a
        // mix-up of the two would show.
        const QList<DandanplaySearchEpisodeResult> results{{1, "", "", 3}, {2, "", "", 5}};
        QCOMPARE(danmaku_detail::pickSearchCandidate(results, 5).episodeId, 2);
        // No result is episode 9, so the first result is taken, just as when no number is wanted
        // at all.
        QCOMPARE(danmaku_detail::pickSearchCandidate(results, 9).episodeId, 1);
        QCOMPARE(danmaku_detail::pickSearchCandidate(results, std::nullopt).episodeId, 1);
        // A non-empty list is a precondition: there is no first result to fall back to, and the
        // call throws instead of returning a blank one.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, danmaku_detail::pickSearchCandidate({}, 1));
    }

    void matchModeSent_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hash"); // "-" for none
        QTest::addColumn<QString>("sent");
        QTest::newRow("auto without hash") << "auto" << "-" << "fileNameOnly";
        // A hash of blanks counts as no hash, so even the explicit hash mode is sent as
        // fileNameOnly.
        QTest::newRow("hash mode with blank hash") << "hashAndFileName" << "  " << "fileNameOnly";
        // The requested mode wins over an available hash; with "auto" the same hash would switch
        // to hashAndFileName.
        QTest::newRow("file name only with hash") << "fileNameOnly" << "abc" << "fileNameOnly";
        QTest::newRow("auto with hash") << "auto" << "abc" << "hashAndFileName";
    }
    void matchModeSent()
    {
        QFETCH(QString, mode);
        QFETCH(QString, hash);
        QFETCH(QString, sent);
        FakeHttpServer server;
        server.on("POST", "/api/v2/match",
                  FakeResponse::json(200, "{\"matches\":[{\"episodeId\":9,\"animeTitle\":\"A\",\"episodeTitle\":\"B\",\"shift\":-1}]}"));
        server.on("GET", "/api/v2/comment/9", FakeResponse::json(200, twoComments));
        const QList<DanmakuSource> sources = await(loadOnlineDanmakuSources({
            .apiUrls = {server.baseUrl().toString()},
            .fileName = "Show 01.mkv",
            .fileHash = hash == u"-" ? std::nullopt : std::optional(hash),
            .fileSizeBytes = 77,
            .videoDurationSeconds = 1440,
            .matchMode = mode,
            .chConvert = "toTraditional",
            .mergeRelated = true,
        }));
        QCOMPARE(sentMatchMode(server), sent);
        // The match is the first request of a load, and it carries the file name without its
        // extension.
        const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
        QCOMPARE(body.value("fileName").toString(), QStringLiteral("Show 01"));
        QCOMPARE(body.value("fileSize").toInt(), 77);
        // The whole query is compared as bytes, so the order of the parameters counts too.
        // "toTraditional" becomes 2, while episodeLoad expects 0 for "off".
        QCOMPARE(server.requestsTo("/api/v2/comment/9").first().rawQuery, QByteArray("chConvert=2&from=0&withRelated=true"));
        QCOMPARE(sources.size(), 1);
        // The name is built from the host without its port, then the anime and episode titles of
        // the match.
        QCOMPARE(sources.first().name, QStringLiteral("online(127.0.0.1): A B"));
        // The shift of -1 s moves 1.5 s to 500 ms and 3 s to 2000 ms.
        QCOMPARE(sources.first().items,
                 (QList<DanmakuItem>{{std::chrono::milliseconds(500), "a", DanmakuType::Scrolling},
                                     {std::chrono::milliseconds(2000), "b", DanmakuType::Top}}));
    }

    void unmatchedFallsBackToTitleSearch_data()
    {
        QTest::addColumn<QByteArray>("matchAnswer");
        // In this row and the next the answer does list episode 3, so the loader must heed the
        // failure flag or error code before it looks at the matches.
        QTest::newRow("success false") << QByteArray("{\"success\":false,\"matches\":[{\"episodeId\":3}]}");
        QTest::newRow("error code 3") << QByteArray("{\"errorCode\":3,\"matches\":[{\"episodeId\":3}]}");
        QTest::newRow("no matches") << QByteArray("{\"isMatched\":false,\"matches\":[]}");
    }
    void unmatchedFallsBackToTitleSearch()
    {
        QFETCH(QByteArray, matchAnswer);
        FakeHttpServer server;
        serveSearchOnly(server, matchAnswer);
        const QList<DanmakuSource> sources =
            await(loadOnlineDanmakuSources({.apiUrls = {server.baseUrl().toString()}, .fileName = "Show E05.mp4"}));
        // "Show E05.mp4" gives the title "Show" and the episode 5. The first search sends the
        // title alone.
        QCOMPARE(server.requestsTo("/api/v2/search/episodes").first().rawQuery, QByteArray("anime=Show"));
        // The 5 is then used to pick among the results: 41 is episode 1 and 45 is episode 5, so
        // the comments of 45 are fetched.
        QCOMPARE(server.requestsTo("/api/v2/comment/45").size(), 1);
        QCOMPARE(sources.size(), 1);
        QCOMPARE(sources.first().name, QStringLiteral("online(127.0.0.1): Show E5"));
        QCOMPARE(sources.first().items.first().time, std::chrono::milliseconds(1500)); // no shift after a search
    }

    void failuresAndOrderAcrossUrls()
    {
        FakeHttpServer broken;
        // Every method and path fails, so any extra request the loader made would be counted
        // below.
        broken.on("*", "*", FakeResponse::json(500, "{\"message\":\"down\"}"));
        FakeHttpServer good;
        good.on("POST", "/api/v2/match", FakeResponse::json(200, "{\"matches\":[{\"episodeId\":2,\"episodeTitle\":\" ep \"}]}"));
        good.on("GET", "/api/v2/comment/2", FakeResponse::json(200, twoComments));
        const QString brokenUrl = broken.baseUrl().toString();

        // A failed match is not followed by a search; the second URL still delivers.
        const QList<DanmakuSource> sources = await(loadOnlineDanmakuSources(
            {.apiUrls = {QStringLiteral("  "), brokenUrl, good.baseUrl().toString() + "/api/v2/"}, .fileName = "x", .throwIfEmpty = true}));
        // One request in total means that the failed match was not retried either. The blank URL
        // in the list is skipped.
        QCOMPARE(broken.requests().size(), 1);
        QCOMPARE(sources.size(), 1);
        // The match has no animeTitle, which gives "Unknown", and the blanks around " ep " are
        // trimmed. The base URL that already ends in /api/v2/ reached the same routes, so the path
        // is not doubled.
        QCOMPARE(sources.first().name, QStringLiteral("online(127.0.0.1): Unknown ep"));

        // Six failing URLs: the first five errors, one a line.
        QStringList six;
        // The different path endings keep the six URLs apart, so each error line can be matched to
        // its URL.
        for (int i = 0; i < 6; ++i)
            six.append(brokenUrl + "/t" + QString::number(i));
        try {
            await(loadOnlineDanmakuSources({.apiUrls = six, .fileName = "x", .throwIfEmpty = true}));
            QFAIL("expected a failure");
        } catch (const AppError &e) {
            const QStringList lines = e.message().split(u'\n');
            QCOMPARE(lines.size(), 5);
            // A line holds the URL as configured, the failed step with its status, the server's
            // own message, and the requested address without scheme and port.
            QCOMPARE(lines.first(), QString(u'[' + six.first() + "] 弹幕匹配失败 (HTTP 500): down [127.0.0.1/t0/api/v2/match]"));
            // Index 4 on the last line shows that the errors keep the order of the URLs and that
            // the sixth was dropped.
            QVERIFY(lines.last().startsWith(u'[' + six.at(4) + u']'));
        }
        // Without throwIfEmpty the same run is an empty result.
        QVERIFY(await(loadOnlineDanmakuSources({.apiUrls = six, .fileName = "x"})).isEmpty());
    }

    void officialUrlGoesToRelay()
    {
        FakeHttpServer relay;
        relay.on("POST", "/relay/api/v2/match", FakeResponse::json(200, "{\"matches\":[{\"episodeId\":5,\"animeTitle\":\"A\"}]}"));
        relay.on("GET", "/relay/api/v2/comment/5", FakeResponse::json(200, twoComments));
        // The override has a path of its own and a trailing slash; the path must be kept and the
        // slash must not be doubled.
        overrideBuiltInDandanplayProxyUrl(relay.baseUrl().toString() + "/relay/");
        // The blanks and the /api/v2 ending are removed before the address is compared with the
        // official one, so this spelling is sent to the relay as well.
        QCOMPARE(resolveEffectiveDanmakuApiBaseUrl(" https://api.dandanplay.net/api/v2 "), relay.baseUrl().toString() + "/relay");
        const QList<DanmakuSource> sources =
            await(loadOnlineDanmakuSources({.apiUrls = {QStringLiteral("https://api.dandanplay.net")}, .fileName = "x"}));
        QCOMPARE(sources.size(), 1);
        // The source is still named after the configured host, although the requests went to the
        // relay.
        QCOMPARE(sources.first().name, QStringLiteral("online(api.dandanplay.net): A"));
        // Requests to the relay must carry no signature header of the app.
        for (const RecordedRequest &r : relay.requests())
            QVERIFY(r.header("X-Signature").isEmpty());
    }

    void episodeLoad()
    {
        FakeHttpServer server;
        server.on("GET", "/api/v2/comment/123", FakeResponse::json(200, twoComments));
        server.on("GET", "/api/v2/comment/124", FakeResponse::json(200, "{\"comments\":[]}"));
        server.on("GET", "/api/v2/comment/125", FakeResponse::text(404, ""));
        const QString url = server.baseUrl().toString();

        const auto named = await(loadOnlineDanmakuByEpisodeId(url, 123, "off", false, "label", "  "));
        QVERIFY(named);
        // A blank title is replaced by "Episode" and the id; the label takes the place of the host
        // in the name.
        QCOMPARE(named->name, QStringLiteral("online(label): Episode 123"));
        QCOMPARE(server.requests().first().rawQuery, QByteArray("chConvert=0&from=0&withRelated=false"));
        QCOMPARE(await(loadOnlineDanmakuByEpisodeId(url, 123, "toSimplified", true, "l", " A B "))->name,
                 QStringLiteral("online(l): A B"));
        // An episode without comments gives an empty optional, and so does the id 0 on the next
        // line. Neither is an error.
        QVERIFY(!await(loadOnlineDanmakuByEpisodeId(url, 124, "off", false, "l", "t")));
        QVERIFY(!await(loadOnlineDanmakuByEpisodeId(url, 0, "off", false, "l", "t")));
        // An HTTP failure is thrown, so a caller can tell it from an episode that has no comments.
        QVERIFY_THROWS_EXCEPTION(ApiError, await(loadOnlineDanmakuByEpisodeId(url, 125, "off", false, "l", "t")));
    }

    void manualSearch()
    {
        FakeHttpServer server;
        // One answer mixes both accepted shapes, a flat episode and an anime with nested episodes,
        // and both name episode 7.
        server.on("GET", "/api/v2/search/episodes",
                  FakeResponse::json(200, "[{\"episodeId\":7,\"animeTitle\":\"S\",\"episodeTitle\":\"e\",\"episode\":2},"
                                          "{\"animes\":[{\"animeTitle\":\"S\",\"episodes\":[{\"episodeId\":7}]}]}]"));
        FakeHttpServer broken;
        broken.on("*", "*", FakeResponse::text(503, "later"));
        const QString url = server.baseUrl().toString();

        QVERIFY(await(searchOnlineDanmakuCandidates({url}, "  ", std::nullopt)).isEmpty());
        // A blank title is answered without asking the server.
        QVERIFY(server.requests().isEmpty());

        // The same episode twice from one URL is listed once; from a second URL once more.
        const QList<DandanplaySearchCandidate> found =
            await(searchOnlineDanmakuCandidates({broken.baseUrl().toString(), url, url + "/"}, " S ", std::nullopt));
        QCOMPARE(found.size(), 2);
        // The empty title is that of the nested entry; the flat entry for the same episode had
        // "e".
        QCOMPARE(found.at(0), (DandanplaySearchCandidate{url, "127.0.0.1", 7, "S", "", std::nullopt}));
        // The URL is kept as it was entered. The trailing slash alone makes it a second source, so
        // its result is not merged with the first.
        QCOMPARE(found.at(1).apiUrl, QString(url + "/"));

        try {
            // The same broken server was ignored above because another URL answered; here it is
            // the sole one, so its error is thrown.
            await(searchOnlineDanmakuCandidates({broken.baseUrl().toString()}, "S", 3));
            QFAIL("expected a failure");
        } catch (const ApiError &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("搜索弹幕条目失败 (HTTP 503): later")));
        }
    }

    // An empty title search is retried with the episode number.
    void searchWithEpisodeAsSecondTry()
    {
        FakeHttpServer server;
        // The answer depends on the query, so the result can be found only if the second request
        // adds the episode number.
        server.onHandler("GET", "/api/v2/search/episodes", [](const RecordedRequest &r) {
            return r.rawQuery.contains("episode=") ? FakeResponse::json(200, "[{\"episodeId\":3}]")
                                                   : FakeResponse::json(200, "[]");
        });
        const auto found = await(searchOnlineDanmakuCandidates({server.baseUrl().toString()}, "S", 4));
        QCOMPARE(found.size(), 1);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().last().rawQuery, QByteArray("anime=S&episode=4"));
    }

    void fileHashAndLocalFile()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath("big.mkv");
        // The file is 4096 bytes longer than the part that is hashed, so hashing all of it would
        // give a different result.
        QByteArray content(danmakuFileHashBytes + 4096, Qt::Uninitialized);
        // The bytes repeat every 256, and i / 4096 shifts each block: byte 0 is 0 and byte 4096 is
        // 1. Reading neighbouring blocks in the wrong order would therefore change the hash.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 4096);
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing writes out the buffered bytes before the hash function opens the file by its
        // path.
        f.close();
        QCOMPARE(danmakuFileHash(big),
                 QString::fromLatin1(QCryptographicHash::hash(content.left(danmakuFileHashBytes), QCryptographicHash::Md5).toHex()));

        const QString small = dir.filePath("small.xml");
        QFile x(small);
        QVERIFY(x.open(QIODevice::WriteOnly));
        // The byte 0xff is not valid UTF-8, so decoding has to get past it and still leave XML
        // that can be parsed.
        x.write("<?xml version=\"1.0\"?><i><d p=\"2,1\">hello</d><d p=\"1,5\">spam</d><d p=\"2.1,1\">hello</d>\xff</i>");
        x.close();
        // A file shorter than the hashed part still gets a full MD5 of 32 hex digits; a missing
        // one gives an empty optional.
        QCOMPARE(danmakuFileHash(small)->size(), 32);
        QVERIFY(!danmakuFileHash(dir.filePath("missing")));

        QFile in(small);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QList<DanmakuItem> items =
            processDanmakuItems(DanmakuParser::parseBilibiliXml(DanmakuParser::decodeBytes(in.readAll())), "spam", true);
        // "spam" is dropped by the block word, and the "hello" at 2.1 s is merged into the one at
        // 2.0 s, which keeps its time.
        QCOMPARE(items, (QList<DanmakuItem>{{std::chrono::milliseconds(2000), "hello", DanmakuType::Scrolling}}));
    }
};

QTEST_GUILESS_MAIN(TestOnlineDanmaku)
#include "tst_online_danmaku.moc"
