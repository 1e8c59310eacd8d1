/*
 * Checks what EmbyApi sends to a media server and what it makes of the answers, failures included.
 * A typical test registers canned answers on a FakeHttpServer, builds an api for a server type,
 * waits for one call with test::await, then compares both the returned value and the requests the
 * server recorded. Answers must be registered before the call that needs them, and a later
 * registration for the same path takes over from the earlier one. Slots ending in _data supply the
 * rows for the slot of the same name. Tests hand no server or api object on to each other; the
 * client identity set once at the start is static and stays in force throughout.
 */
#include "emby_api_test_kit.h"
#include "core/app_diagnostics_logger.h"
#include "server_api/network/http_client.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace tavimo::test::emby;

// QTest stores column values in QVariant, so these two types must be known to the meta-type system
// before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(tavimo::EmbyItemsQuery)
Q_DECLARE_METATYPE(tavimo::MediaServerType)

class TestEmbyApiItems : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot once before the other tests. The setters are static on EmbyApi, so
    // the values apply to each api built later rather than to a single instance.
    void initTestCase()
    {
        EmbyApi::setAppVersion(u"2.1.0+7");
        EmbyApi::setDefaultClientName(u"Tavimo");
        EmbyApi::setUserAgentProduct(u"Tavimo");
    }

    // ---------------------------------------------------------------- libraries and items

    void itemsQuery_data()
    {
        QTest::addColumn<EmbyItemsQuery>("query");
        QTest::addColumn<QString>("expected");
        // Spelled out in full instead of read from EmbyApi, so a change to the default field list,
        // or merely to its order, fails the first row.
        const QString defaultFields = QStringLiteral(
            "Overview,ParentId,ParentIndexNumber,IndexNumber,SeriesName,SeasonName,ImageTags,PrimaryImageTag,"
            "ThumbImageTag,ParentThumbImageTag,SeriesPrimaryImageTag,BackdropImageTags,PrimaryImageAspectRatio,"
            "RunTimeTicks,Size,Container,Genres,Tags,CommunityRating,PremiereDate,ProductionYear,Status,UserData");
        // With no fields given, the query falls back to the long default list. StartIndex and
        // Recursive are written even at their defaults, while unset options such as ParentId or
        // SortBy leave no parameter behind.
        QTest::newRow("defaults") << EmbyItemsQuery{.includeItemTypes = "Series,Movie", .limit = 30}
                                  << QString(u"Fields=" + defaultFields + u"&StartIndex=0&Limit=30&Recursive=false&Filters=IsNotFolder&IncludeItemTypes=Series,Movie");
        // Lists are cleaned in different ways. Genres are trimmed, blanks dropped and the rest
        // joined with an encoded "|", keeping order and duplicates, so Sci-Fi appears twice. Years
        // lose the 0, are made unique and sorted: {2020, 0, 2019, 2020} gives 2019,2020. Setting
        // excludeFolders to false removes the Filters parameter altogether.
        QTest::newRow("years and genres")
            << EmbyItemsQuery{.includeItemTypes = "Movie", .limit = 5, .fields = " Overview ", .excludeFolders = false,
                              .genres = {" Sci-Fi ", "", "Rock|Pop", "Sci-Fi"}, .years = {2020, 0, 2019, 2020}}
            << "Fields=Overview&StartIndex=0&Limit=5&Recursive=false&IncludeItemTypes=Movie&Genres=Sci-Fi%7CRock%7CPop%7CSci-Fi&Years=2019,2020";
        // A sort order without a sort field is dropped, so the result has neither SortBy nor
        // SortOrder.
        QTest::newRow("sort order needs sort by")
            << EmbyItemsQuery{.includeItemTypes = "Movie", .limit = 1, .fields = "Id", .sortOrder = "Ascending"}
            << "Fields=Id&StartIndex=0&Limit=1&Recursive=false&Filters=IsNotFolder&IncludeItemTypes=Movie";
        // Fixes the order of the parameters as well as their encoding. Person ids are trimmed and
        // made unique, and statuses are also sorted, which puts Continuing before ended. The
        // search term is sent untrimmed, so its leading space becomes %20. isPlayed set to false
        // still yields IsPlayed=false, because false is a real filter and differs from unset.
        // Commas in IncludeItemTypes stay plain, but those between person ids and statuses become
        // %2C.
        QTest::newRow("every option")
            << EmbyItemsQuery{.includeItemTypes = "Series", .limit = 50, .parentId = "3", .fields = "Id", .startIndex = 100,
                              .recursive = true, .sortBy = "SortName", .sortOrder = "Ascending", .searchTerm = " 夜 & day",
                              .personIds = {" p1 ", "p2", "p1", ""}, .minCommunityRating = 7.0, .isPlayed = false,
                              .isFavorite = true, .seriesStatus = {"ended", " Continuing ", "ended"}}
            << "ParentId=3&Fields=Id&StartIndex=100&Limit=50&Recursive=true&Filters=IsNotFolder&IncludeItemTypes=Series"
               "&PersonIds=p1%2Cp2&SortBy=SortName&SortOrder=Ascending&SearchTerm=%20%E5%A4%9C%20%26%20day"
               "&MinCommunityRating=7.0&IsPlayed=false&IsFavorite=true&SeriesStatus=Continuing%2Cended";
        // Together with the 7.0 in the row above, this fixes the rating format: a whole value
        // keeps its ".0" and a fraction is not rounded away.
        QTest::newRow("fractional rating") << EmbyItemsQuery{.includeItemTypes = "Movie", .limit = 1, .fields = "Id", .minCommunityRating = 7.5}
                                           << "Fields=Id&StartIndex=0&Limit=1&Recursive=false&Filters=IsNotFolder&IncludeItemTypes=Movie&MinCommunityRating=7.5";
    }
    // Needs no server, since itemsQueryString is a static function that only builds text. The
    // comparison is exact, so parameter order counts.
    void itemsQuery()
    {
        QFETCH(EmbyItemsQuery, query);
        QTEST(EmbyApi::itemsQueryString(query), "expected");
    }

    void itemsFromServerAnswers_data()
    {
        QTest::addColumn<QByteArray>("fixtureName");
        // The column is qint64, so the rows must use LL literals; QTest checks the type of each
        // value against its column and a plain int would not match.
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QStringList>("firstGenres");
        QTest::newRow("emby 4.8") << QByteArray("emby_items.json") << 254LL << QStringList{"Drama", "Mystery"};
        QTest::newRow("jellyfin 10.10") << QByteArray("jellyfin_items.json") << 1LL << QStringList{"Comedy", "Romance"};
    }
    // Reads recorded answers from two server products through the same fetchItems call. Both must
    // give a total, genres as plain names and an image flag on the first item.
    void itemsFromServerAnswers()
    {
        QFETCH(QByteArray, fixtureName);
        FakeHttpServer server;
        server.on("GET", "/emby/Users/4f1b2c3d/Items", fixtureAnswer(fixtureName.constData()));
        auto api = makeApi(server, MediaServerType::Brolt);
        const PagedResult<MediaItem> page = test::await(
            api->fetchItems(server.baseUrl().toString(), token, user, {.includeItemTypes = "Movie", .limit = 2, .fields = "Id"}));
        QTEST(page.totalRecordCount, "total");
        QTEST(page.items.first().genres, "firstGenres");
        QVERIFY(page.items.first().hasImage);
        // For the Brolt type the token also has to arrive as api_key, appended after the ordinary
        // item parameters.
        QCOMPARE(server.requests().last().rawQuery,
                 QByteArray("Fields=Id&StartIndex=0&Limit=2&Recursive=false&Filters=IsNotFolder&IncludeItemTypes=Movie&api_key=") + token.toUtf8());
    }

    // Walks through the read calls one after another on a single server. Steps depend on what was
    // registered before them, so moving a block can change which answer a later call receives.
    void listReads()
    {
        FakeHttpServer server;
        const QString base = server.baseUrl().toString();
        auto api = makeApi(server);

        // Continue watching keeps started items, or all when the server reports no positions.
        server.on("GET", "/emby/Users/4f1b2c3d/Items", fixtureAnswer("emby_items.json"));
        PagedResult<MediaItem> page = test::await(api->fetchContinueWatching(base, token, user));
        // The total stays at the server's 254 although one item is left in the page, so
        // totalRecordCount must not be taken as the size of the filtered list.
        QCOMPARE(page.items.size(), 1);
        QCOMPARE(page.items[0].id, QStringLiteral("10452"));
        QCOMPARE(page.totalRecordCount, 254);
        // Compares just the start of the query, up to the first field name, because the long field
        // list follows.
        QVERIFY(server.requests().last().rawQuery.startsWith("Filters=IsResumable&IncludeItemTypes=Episode,Movie&Recursive=true&SortBy=DatePlayed&SortOrder=Descending&Limit=60&Fields=Overview,"));
        server.on("GET", "/emby/Users/4f1b2c3d/Items", fixtureAnswer("jellyfin_items.json"));
        page = test::await(api->fetchContinueWatching(base, token, user));
        QCOMPARE(page.items.size(), 1);

        // Similar items on a server without the endpoint: an empty page.
        server.on("GET", "/emby/Users/4f1b2c3d/Items/10452/Similar", FakeResponse::json(404, "{}"));
        // Only the missing endpoint is forgiven here; operationFailures shows that a 500 from the
        // same call is raised as an error.
        page = test::await(api->fetchSimilar(base, token, user, QStringLiteral("10452"), 12));
        QVERIFY(page.items.isEmpty());
        QCOMPARE(page.totalRecordCount, 0);
        QVERIFY(server.requests().last().rawQuery.startsWith("Limit=12&Fields=Overview,ImageTags,"));

        // Next up: series id encoded, totals from the count of items when the server gives none.
        server.on("GET", "/emby/Shows/NextUp", FakeResponse::json(200, "{\"Items\":[{\"Id\":\"e1\",\"Type\":\"Episode\"}]}"));
        page = test::await(api->fetchNextUp(base, token, user, 20, QStringLiteral("s 1")));
        QCOMPARE(page.totalRecordCount, 1);
        QCOMPARE(server.requests().last().rawQuery,
                 QByteArray("UserId=4f1b2c3d&Limit=20&SeriesId=s%201&EnableUserData=true&EnableImages=true&ImageTypeLimit=1"
                            "&EnableImageTypes=Primary,Thumb,Backdrop&Fields=Overview,ParentId,ProviderIds"));
        // A series id made of blanks counts as no id, so the parameter is left out instead of
        // being sent empty.
        test::await(api->fetchNextUp(base, token, user, 20, QStringLiteral("  ")));
        QVERIFY(!server.requests().last().rawQuery.contains("SeriesId"));

        // Item detail reads the whole answer.
        server.on("GET", "/emby/Users/4f1b2c3d/Items/e7d6", fixtureAnswer("jellyfin_episode_detail.json"));
        const MediaItem detail = test::await(api->fetchItemDetail(base, token, user, QStringLiteral("e7d6")));
        QCOMPARE(detail.people.size(), 2);
        QVERIFY(server.requests().last().rawQuery.startsWith("Fields=Overview,ParentId,ParentIndexNumber,"));

        // Episodes and seasons go through the item list with their fixed options.
        test::await(api->fetchEpisodes(base, token, user, QStringLiteral("20932")));
        QVERIFY(server.requests().last().rawQuery.startsWith("ParentId=20932&Fields="));
        QVERIFY(server.requests().last().rawQuery.endsWith("Limit=200&Recursive=false&Filters=IsNotFolder&IncludeItemTypes=Episode&SortBy=IndexNumber&SortOrder=Ascending"));
        test::await(api->fetchSeasons(base, token, user, QStringLiteral("20931")));
        // Unlike episodes, seasons are requested without Filters=IsNotFolder. A season is itself a
        // folder, so that filter would remove the very items wanted.
        QVERIFY(server.requests().last().rawQuery.endsWith("Limit=100&Recursive=false&IncludeItemTypes=Season&SortBy=SortName&SortOrder=Ascending"));

        // Domains are optional.
        server.on("GET", "/emby/System/Ext/ServerDomains",
                  FakeResponse::json(200, "{\"data\":[{\"name\":\"LAN\",\"url\":\"http://192.168.1.2:8096\"}]}"));
        const QList<DomainInfo> domains = test::await(api->fetchDomains(base, token));
        QCOMPARE(domains.size(), 1);
        QCOMPARE(domains[0].url, QStringLiteral("http://192.168.1.2:8096"));
        // An entry that is not an object is skipped, so a list holding just the number 1 gives no
        // domains and raises no error. The 404 below ends in the same empty list.
        server.on("GET", "/emby/System/Ext/ServerDomains", FakeResponse::json(200, "{\"data\":[1]}"));
        QVERIFY(test::await(api->fetchDomains(base, token)).isEmpty());
        server.on("GET", "/emby/System/Ext/ServerDomains", FakeResponse::json(404, "{}"));
        QVERIFY(test::await(api->fetchDomains(base, token)).isEmpty());
    }

    // The Brolt type asks a seasons path of its own rather than the general item list, and its
    // answer uses a lower-case "items" key. Of the three entries the bare 7 is skipped, while s2
    // is kept even though it has no Type, which leaves two.
    void broltSeasons()
    {
        FakeHttpServer server;
        server.on("GET", "/emby/Shows/20931/Seasons",
                  FakeResponse::json(200, "{\"items\":[{\"Id\":\"s1\",\"Type\":\"Season\"},7,{\"Id\":\"s2\"}]}"));
        auto api = makeApi(server, MediaServerType::Brolt);
        const PagedResult<MediaItem> page = test::await(api->fetchSeasons(server.baseUrl().toString(), token, user, QStringLiteral("20931")));
        QCOMPARE(page.items.size(), 2);
        QCOMPARE(page.items[1].id, QStringLiteral("s2"));
    }

    // When the general counts path answers 404, the call tries the path under the user. The user
    // id goes into the query of the first request, as that path does not contain it.
    void itemCountsFallBack()
    {
        FakeHttpServer server;
        server.on("GET", "/emby/Items/Counts", FakeResponse::json(404, "{}"));
        server.on("GET", "/emby/Users/4f1b2c3d/Items/Counts",
                  FakeResponse::json(200, "{\"MovieCount\":120,\"SeriesCount\":14,\"EpisodeCount\":388,\"SongCount\":0}"));
        auto api = makeApi(server);
        const ItemCounts counts = test::await(api->fetchItemCounts(server.baseUrl().toString(), token, user));
        QCOMPARE(counts.movieCount, 120);
        QCOMPARE(counts.episodeCount, 388);
        QCOMPARE(server.requests().first().rawQuery, QByteArray("UserId=4f1b2c3d"));
    }

    // Filters are gathered from three paths, and the later ones are asked even when the first has
    // answered. The 500 in the middle must not spoil the result, since the other two succeed.
    void filtersGatherAcrossPaths()
    {
        FakeHttpServer server;
        server.on("GET", "/emby/Items/Filters", fixtureAnswer("jellyfin_filters.json"));
        server.on("GET", "/emby/Users/4f1b2c3d/Items/Filters", FakeResponse::json(500, "{}"));
        server.on("GET", "/emby/Genres", fixtureAnswer("emby_genres.json"));
        auto api = makeApi(server);
        const LibraryFilterOptions options = test::await(
            api->fetchAvailableFilters(server.baseUrl().toString(), token, user, QStringLiteral(" Movie,Series "), QStringLiteral(" 3 ")));
        QCOMPARE(options.genres, (QStringList{"Action", "mystery"}));
        // Years come back newest first.
        QCOMPARE(options.years, (QList<int>{2022, 2021, 2019}));
        QStringList targets;
        for (const RecordedRequest &r : server.requests())
            targets.append(QString::fromLatin1(r.target));
        // Checks the order of the three requests and their exact form. " 3 " and " Movie,Series "
        // arrive trimmed, with the comma encoded as %2C. The second request has no UserId
        // parameter because its path already names the user.
        QCOMPARE(targets, (QStringList{"/emby/Items/Filters?UserId=4f1b2c3d&ParentId=3&IncludeItemTypes=Movie%2CSeries&Recursive=true",
                                       "/emby/Users/4f1b2c3d/Items/Filters?ParentId=3&IncludeItemTypes=Movie%2CSeries&Recursive=true",
                                       "/emby/Genres?UserId=4f1b2c3d&ParentId=3&IncludeItemTypes=Movie%2CSeries&Recursive=true"}));

        // A server that answers with nothing usable still counts as answered.
        server.on("GET", "/emby/*", FakeResponse::json(200, "{}"));
        const LibraryFilterOptions empty = test::await(
            api->fetchAvailableFilters(server.baseUrl().toString(), token, user, QString(), QString()));
        QVERIFY(empty.genres.isEmpty() && empty.years.isEmpty());
    }

    // The slash at the end of the base address must not be doubled, and an empty prefix must leave
    // no empty path segment. Ids are encoded as path text, so "p 1" becomes p%201.
    void imageUrls()
    {
        QCOMPARE(EmbyApi::imageUrl(u"https://h:8920/", u"emby", u"tk", u"10452", u"Backdrop", 1280),
                 QStringLiteral("https://h:8920/emby/Items/10452/Images/Backdrop?quality=90&maxWidth=1280&api_key=tk"));
        QCOMPARE(EmbyApi::personImageUrl(u"https://h", u"", u"tk", u"p 1", 300),
                 QStringLiteral("https://h/Items/p%201/Images/Primary?quality=90&maxWidth=300&api_key=tk"));
        // A token with query characters must not end the key early or add parameters.
        QCOMPARE(EmbyApi::imageUrl(u"https://h", u"", u"a&b=c#d", u"1", u"Primary", 100),
                 QStringLiteral("https://h/Items/1/Images/Primary?quality=90&maxWidth=100&api_key=a%26b%3Dc%23d"));
    }

    // ---------------------------------------------------------------- failures name the operation

    void operationFailures_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Rows name an operation, the status given to each request and the exact message expected.
        // Episodes and seasons fail with the item list's message because they go through that
        // list, whereas Brolt seasons have their own text. The brackets around the status are
        // full-width in some messages and plain in others, and the comparison tells them apart.
        const auto E = MediaServerType::Emby;
        QTest::newRow("libraries") << "fetchLibraries" << E << 500 << "拉取媒体库失败（500）";
        QTest::newRow("items") << "fetchItems" << E << 403 << "拉取媒体列表失败（403）";
        QTest::newRow("episodes") << "fetchEpisodes" << E << 502 << "拉取媒体列表失败（502）";
        QTest::newRow("seasons") << "fetchSeasons" << E << 400 << "拉取媒体列表失败（400）";
        QTest::newRow("brolt seasons") << "fetchSeasons" << MediaServerType::Brolt << 500 << "Failed to fetch seasons (500)";
        QTest::newRow("detail") << "fetchItemDetail" << E << 404 << "获取详情失败(404)";
        QTest::newRow("similar") << "fetchSimilar" << E << 500 << "获取相似条目失败(500)";
        QTest::newRow("next up") << "fetchNextUp" << E << 401 << "FetchNextUp failed (401)";
        QTest::newRow("continue watching") << "fetchContinueWatching" << E << 500 << "获取继续观看失败（500）";
        // A 404 is an error here because the fallback path gets it too. Compare
        // itemCountsFallBack, where the second path answers.
        QTest::newRow("counts") << "fetchItemCounts" << E << 404 << "获取媒体统计失败（404）";
        QTest::newRow("filters") << "fetchAvailableFilters" << E << 404 << "Failed to fetch filters (404)";
        QTest::newRow("playback info") << "fetchPlaybackInfo" << E << 401 << "获取播放信息失败(401)";
        QTest::newRow("playback info after post") << "fetchPlaybackInfo" << E << 503 << "获取播放信息失败(503)";
        QTest::newRow("start") << "reportPlaybackStart" << E << 500 << "PlaybackEvent failed (Sessions/Playing, 500)";
        QTest::newRow("progress") << "reportPlaybackProgress" << E << 401 << "PlaybackEvent failed (Sessions/Playing/Progress, 401)";
        QTest::newRow("stopped") << "reportPlaybackStopped" << E << 404 << "PlaybackEvent failed (Sessions/Playing/Stopped, 404)";
        QTest::newRow("user data") << "updatePlaybackPosition" << E << 400 << "UpdateUserData failed (400)";
        QTest::newRow("chapters") << "fetchChapters" << E << 500 << "获取章节失败(500)";
        QTest::newRow("intro") << "fetchIntroTimestamps" << E << 500 << "获取片头信息失败(500)";
    }
    // A single wildcard answers any method and path with the same status, so operations that try
    // several requests meet that failure at each step.
    void operationFailures()
    {
        QFETCH(QString, op);
        QFETCH(MediaServerType, type);
        QFETCH(int, status);
        FakeHttpServer server;
        server.on("*", "/*", FakeResponse::json(status, "{}"));
        auto api = makeApi(server, type);
        // Stays empty if the operation does not throw, and then the final comparison fails, so a
        // swallowed error cannot pass unnoticed.
        QString message;
        try {
            runOperation(*api, op, server.baseUrl().toString());
        } catch (const ApiError &e) {
            message = e.message();
            QCOMPARE(e.status(), status);
        }
        QTEST(message, "message");
    }

    // Nothing listens on the chosen port, so there is no HTTP status to report. Counts then use
    // their message without a number, while filters add the network error text.
    void countsWithoutAnyAnswer()
    {
        const QString base = u"http://127.0.0.1:" + QString::number(closedPort());
        EmbyApi api(base, QStringLiteral("http"));
        QCOMPARE(failureOf(api.fetchItemCounts(base, token, user)), QStringLiteral("获取媒体统计失败"));
        QCOMPARE(failureOf(api.fetchAvailableFilters(base, token, user, QString(), QString())),
                 QStringLiteral("Failed to fetch filters: Connection refused"));
    }

    // ---------------------------------------------------------------- playback

    void playbackInfo_data()
    {
        QTest::addColumn<int>("getStatus");
        QTest::addColumn<QByteArray>("getBody");
        QTest::addColumn<int>("postStatus");
        QTest::addColumn<QByteArray>("postBody");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("result"); // id, or the failure text
        const QByteArray full = fixture("jellyfin_playback_info.json");
        // Holds a media source but no PlaySessionId, which is the condition that makes the GET
        // path ask again by POST.
        const QByteArray noSession = "{\"MediaSources\":[{\"Id\":\"m1\"}]}";
        QTest::newRow("get answers") << 200 << full << 500 << QByteArray() << QStringList{"GET"} << "f00dfeedc0ffee001122334455667788";
        QTest::newRow("get 404 falls back to post") << 404 << QByteArray("{}") << 200 << full << QStringList{"GET", "POST"}
                                                   << "f00dfeedc0ffee001122334455667788";
        // A 401 ends the call at once, although the POST would have succeeded. A 404 in the row
        // above does lead to the POST.
        QTest::newRow("get 401 fails at once") << 401 << QByteArray("{}") << 200 << full << QStringList{"GET"} << "获取播放信息失败(401)";
        QTest::newRow("no session asks post once more") << 200 << noSession << 200 << full << QStringList{"GET", "POST"}
                                                       << "f00dfeedc0ffee001122334455667788";
        QTest::newRow("still no session") << 200 << noSession << 200 << noSession << QStringList{"GET", "POST"} << "播放信息缺失";
        // The POST's 500 is not reported. The first answer is kept, and as it still lacks a
        // session the error is the one about missing playback information.
        QTest::newRow("failed retry keeps first answer") << 200 << noSession << 500 << full << QStringList{"GET", "POST"} << "播放信息缺失";
        // When the first source has no Id, the result takes the id of the requested item, 10452. A
        // session is present, so no POST follows.
        QTest::newRow("source without id gives item id")
            << 200 << QByteArray("{\"PlaySessionId\":\"ps\",\"MediaSources\":[{\"Path\":\"/x.mkv\"}]}") << 500 << QByteArray()
            << QStringList{"GET"} << "10452";
        // A PlaySessionId of the wrong JSON type is a parse error, not a missing session, so it
        // does not cause a second request.
        QTest::newRow("session id of the wrong kind") << 200 << QByteArray("{\"PlaySessionId\":5}") << 500 << QByteArray()
                                                      << QStringList{"GET"} << "Invalid PlaybackInfo JSON: \"PlaySessionId\" is not text";
    }
    // Success and failure end in one string, outcome, so a single column can hold either the
    // expected id or the expected message. The recorded methods then show whether a second request
    // was made.
    void playbackInfo()
    {
        QFETCH(int, getStatus);
        QFETCH(QByteArray, getBody);
        QFETCH(int, postStatus);
        QFETCH(QByteArray, postBody);
        QFETCH(QStringList, methods);
        QFETCH(QString, result);
        FakeHttpServer server;
        server.on("GET", "/emby/Items/10452/PlaybackInfo", FakeResponse::json(getStatus, getBody));
        server.on("POST", "/emby/Items/10452/PlaybackInfo", FakeResponse::json(postStatus, postBody));
        auto api = makeApi(server);
        QString outcome;
        try {
            const PlaybackInfoResult info = test::await(
                api->fetchPlaybackInfo(server.baseUrl().toString(), token, user, QStringLiteral("10452"), QStringLiteral("devX")));
            outcome = info.id;
            QVERIFY(!info.playSessionId.isEmpty());
            QVERIFY(!info.mediaSources.isEmpty());
        } catch (const AppError &e) {
            outcome = e.message();
        }
        QCOMPARE(outcome, result);
        QStringList sent;
        for (const RecordedRequest &r : server.requests())
            sent.append(QString::fromLatin1(r.method));
        QCOMPARE(sent, methods);
        const RecordedRequest &get = server.requests().first();
        QCOMPARE(get.rawQuery, QByteArray("UserId=4f1b2c3d&DeviceId=devX"));
        QVERIFY(get.header("X-Emby-Authorization").contains("DeviceId=\"devX\""));
        if (methods.size() > 1) {
            const RecordedRequest &post = server.requests().last();
            QCOMPARE(post.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
            // The body is compared as bytes, so the key order is part of the check. QJsonObject
            // keeps its keys sorted and would put DeviceProfile before UserId, so a body built
            // that way would fail. The two closing braces at the end show that DeviceId sits
            // inside DeviceProfile.
            QVERIFY(post.body.startsWith("{\"UserId\":\"4f1b2c3d\",\"DeviceProfile\":{\"Name\":\"Tavimo\",\"MaxStreamingBitrate\":120000000,"
                                         "\"DirectPlayProfiles\":[{\"Container\":\"mp4,mkv,mov,avi,ts,flv,webm\",\"Type\":\"Video\"},"));
            QVERIFY(post.body.endsWith("\"TranscodingProfiles\":[],\"DeviceId\":\"devX\"}}"));
        }
    }

    // Passing true as the last argument reverses the usual order: POST comes first, and a complete
    // answer makes it the only request. The profile sent is a different one, with an hls
    // transcoding entry where the ordinary profile has an empty list.
    void exoProfileAsksPostFirst()
    {
        FakeHttpServer server;
        server.on("POST", "/emby/Items/10452/PlaybackInfo", fixtureAnswer("jellyfin_playback_info.json"));
        auto api = makeApi(server);
        const PlaybackInfoResult info = test::await(api->fetchPlaybackInfo(server.baseUrl().toString(), token, user,
                                                                           QStringLiteral("10452"), QStringLiteral("d"), true));
        QCOMPARE(info.playSessionId, QStringLiteral("3d2c1b0a9f8e4d7c6b5a4f3e2d1c0b9a"));
        QCOMPARE(server.requests().size(), 1);
        const QJsonObject profile = parseObject(server.requests().first().body).value("DeviceProfile").toObject();
        QCOMPARE(profile.value("Name").toString(), QStringLiteral("Tavimo-Exo"));
        QCOMPARE(profile.value("TranscodingProfiles").toArray().first().toObject().value("Protocol").toString(), QStringLiteral("hls"));
    }

    void reportsAndUserData_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The tick value is beyond the 32-bit range and must appear in the body as a plain integer
        // with each digit intact, not shortened or in exponent form.
        QTest::newRow("start") << "start" << user << "/emby/Sessions/Playing"
                               << QByteArray("{\"UserId\":\"4f1b2c3d\",\"ItemId\":\"10452\",\"MediaSourceId\":\"ms\",\"PlaySessionId\":\"ps\","
                                             "\"PositionTicks\":1234567890123,\"IsPaused\":false,\"CanSeek\":true}");
        QTest::newRow("progress") << "progress" << user << "/emby/Sessions/Playing/Progress"
                                  << QByteArray("{\"UserId\":\"4f1b2c3d\",\"ItemId\":\"10452\",\"MediaSourceId\":\"ms\",\"PlaySessionId\":\"ps\","
                                                "\"PositionTicks\":1234567890123,\"IsPaused\":true,\"CanSeek\":true,\"EventName\":\"TimeUpdate\"}");
        // An empty user id removes the UserId key instead of sending an empty string. The stopped
        // report also has no IsPaused or CanSeek.
        QTest::newRow("stopped without user") << "stopped" << "" << "/emby/Sessions/Playing/Stopped"
                                              << QByteArray("{\"ItemId\":\"10452\",\"MediaSourceId\":\"ms\",\"PlaySessionId\":\"ps\",\"PositionTicks\":1234567890123}");
        // Played is left out when the caller does not pass it, so updating a position says nothing
        // about the watched state; the next row passes true.
        QTest::newRow("position only") << "position" << user << "/emby/Users/4f1b2c3d/Items/10452/UserData"
                                       << QByteArray("{\"PlaybackPositionTicks\":1234567890123}");
        QTest::newRow("position and played") << "played" << user << "/emby/Users/4f1b2c3d/Items/10452/UserData"
                                             << QByteArray("{\"PlaybackPositionTicks\":1234567890123,\"Played\":true}");
    }
    // Picks the api call from the op column and answers with an empty 204, which must count as
    // success.
    void reportsAndUserData()
    {
        QFETCH(QString, op);
        QFETCH(QString, userId);
        FakeHttpServer server;
        server.on("POST", "/*", FakeResponse{.status = 204});
        auto api = makeApi(server);
        const QString base = server.baseUrl().toString();
        const QString item = QStringLiteral("10452");
        const qint64 ticks = 1234567890123;
        if (op == u"start")
            test::await(api->reportPlaybackStart(base, token, userId, QStringLiteral("devR"), item, "ms", "ps", ticks, false));
        else if (op == u"progress")
            test::await(api->reportPlaybackProgress(base, token, userId, QStringLiteral("devR"), item, "ms", "ps", ticks, true));
        else if (op == u"stopped")
            test::await(api->reportPlaybackStopped(base, token, userId, QStringLiteral("devR"), item, "ms", "ps", ticks));
        else if (op == u"position")
            test::await(api->updatePlaybackPosition(base, token, userId, item, ticks));
        else
            test::await(api->updatePlaybackPosition(base, token, userId, item, ticks, true));
        const RecordedRequest &r = server.requests().last();
        QTEST(r.path, "path");
        QTEST(r.body, "body");
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // updatePlaybackPosition takes no device id, so for "position" and "played" the header
        // must carry dev0123456789abc instead of devR. "progress" also starts with p but does pass
        // devR, hence the exception.
        const QByteArray device = op.startsWith(u"p") && op != u"progress" ? QByteArray("dev0123456789abc") : QByteArray("devR");
        QVERIFY(r.header("X-Emby-Authorization").contains(QByteArray("DeviceId=\"" + device + '"')));
    }

    // A 404 for chapters means an empty list, while operationFailures shows that a 500 is an
    // error.
    void chapters()
    {
        FakeHttpServer server;
        server.on("GET", "/emby/Items/10452/Chapters",
                  FakeResponse::json(200, "{\"Items\":[{\"Name\":\"Opening\",\"StartPositionTicks\":0},{\"Name\":\"Part A\",\"StartPositionTicks\":900000015}]}"));
        server.on("GET", "/emby/Items/missing/Chapters", FakeResponse::json(404, "{}"));
        auto api = makeApi(server);
        const QString base = server.baseUrl().toString();
        const QList<ChapterInfo> list = test::await(api->fetchChapters(base, token, user, QStringLiteral("10452")));
        QCOMPARE(list.size(), 2);
        // Ticks are 100 ns, so 900000015 ticks are 90000001.5 microseconds. The expected 90000002
        // shows that the half is rounded up; plain integer division would give 90000001.
        QCOMPARE(list[1].start(), std::chrono::microseconds(90000002));
        QVERIFY(test::await(api->fetchChapters(base, token, user, QStringLiteral("missing"))).isEmpty());
    }

    void introSearch_data()
    {
        QTest::addColumn<QList<int>>("statuses"); // Episodes/, Items/, Videos/
        QTest::addColumn<int>("requests");
        QTest::addColumn<qint64>("end"); // -1: none
        // A 404 moves the search on to the next path, so two misses and one hit make three
        // requests.
        QTest::newRow("third path answers") << QList<int>{404, 404, 200} << 3 << 900000000LL;
        // A 204 is a definite "no intro" and stops the search, although the next two paths would
        // have answered with one. When each path gives 404 the result is also empty, but after
        // three requests.
        QTest::newRow("204 ends the search") << QList<int>{204, 200, 200} << 1 << -1LL;
        QTest::newRow("all missing") << QList<int>{404, 404, 404} << 3 << -1LL;
        QTest::newRow("first answers") << QList<int>{200, 500, 500} << 1 << 900000000LL;
    }
    // Runs the three-path search with one status per path, in the order Episodes, Items, Videos.
    // The number of requests shows where the search stopped.
    void introSearch()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, requests);
        QFETCH(qint64, end);
        FakeHttpServer server;
        const QStringList kinds{"Episodes", "Items", "Videos"};
        for (int i = 0; i < 3; ++i)
            server.on("GET", QString(u"/emby/" + kinds[i] + u"/10452/IntroTimestamps"),
                      FakeResponse::json(statuses[i], "{\"Valid\":true,\"IntroStart\":0,\"IntroEnd\":\"900000000\"}"));
        auto api = makeApi(server, MediaServerType::Brolt);
        const auto intro = test::await(api->fetchIntroTimestamps(server.baseUrl().toString(), token, QStringLiteral(" u 1 "), QStringLiteral("10452")));
        QCOMPARE(server.requests().size(), requests);
        // The result is optional; -1 stands for "no value" so that it fits in the same column as
        // real end ticks.
        QCOMPARE(intro ? intro->endTicks : -1LL, end);
        // The user id " u 1 " is trimmed at both ends and its inner space encoded, giving u%201.
        // For this call api_key comes first in the query, not last as with the item list.
        QCOMPARE(server.requests().first().rawQuery, QByteArray("api_key=" + token.toUtf8() + "&UserId=u%201"));
    }

};

// Supplies a main function with a QCoreApplication and no GUI, which gives the sockets their event
// loop. As the Q_OBJECT class is defined in a .cpp file, the generated .moc must be included after
// it.
QTEST_GUILESS_MAIN(TestEmbyApiItems)
#include "tst_emby_api_items.moc"
