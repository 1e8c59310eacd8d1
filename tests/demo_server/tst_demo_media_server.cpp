/*
 * Checks the demo media server by driving it with the app's real adapter and API client, in both
 * the Emby and the Jellyfin dialect. A test starts a server, logs in to get a session with token,
 * user id and path prefix, and passes that session to every later call. Expected names and counts
 * come from the server's fixed library, while playback reports change the user state of that one
 * server. Streams, images and subtitles are fetched by plain HTTP to show what works without the
 * adapter. Making clips is slow, so most tests turn them off and the byte range rows share one
 * server.
 */
#include "await.h"
#include "demo_media_server.h"
#include "no_descriptors_left.h"

#include "core/errors.h"
#include "server_adapters/tavimo_emby_adapter.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;


// Lets a query be stored in a QVariant, which the test data columns need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(tavimo::EmbyItemsQuery)

namespace {

// The id sent as this client's device; the login test looks for it in the request header.
const QString device = QStringLiteral("demo0123456789ab");

MediaServerType typeOf(DemoServerDialect d)
{
    return d == DemoServerDialect::Emby ? MediaServerType::Emby : MediaServerType::Jellyfin;
}

// Logs in through the real adapter, so the session holds the prefix found during login. A failed
// login throws out of await() and ends the calling test.
ServerAuthSession login(DemoMediaServer &server)
{
    TavimoEmbyAdapter adapter(typeOf(server.dialect()), device);
    return await(adapter.authenticate(
        {server.baseUrl().toString(), server.username(), server.password(), std::nullopt, QStringLiteral("http")}));
}

// Keeps the order of the page, so comparing the names also checks the sorting.
QStringList namesOf(const PagedResult<MediaItem> &page)
{
    QStringList out;
    for (const MediaItem &i : page.items)
        out.append(i.name);
    return out;
}

// Runs a call that is expected to fail and returns its error text. An empty string means that it
// succeeded, so comparing with a message also catches a missing failure.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // The coroutine task can be moved but not copied, and awaiting it uses it up.
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Sends a plain request with just the given headers, so no token is added. An error status comes
// back in the response, which lets tests compare 401, 404 and 416 directly.
HttpResponse fetch(const QUrl &url, HttpHeaders headers = {})
{
    auto client = TavimoHttpClientFactory::createClient();
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    return await(client->send(std::move(request)));
}

// A file that cannot be opened gives empty bytes; the stream test guards against that with a
// minimum size.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The rows shared by tests that run once for each dialect.
void addDialects()
{
    QTest::addColumn<DemoServerDialect>("dialect");
    QTest::newRow("emby") << DemoServerDialect::Emby;
    QTest::newRow("jellyfin") << DemoServerDialect::Jellyfin;
}

} // namespace

class TestDemoMediaServer : public QObject
{
    Q_OBJECT
    std::unique_ptr<DemoMediaServer> m_withClips; // made once: its clips take a while

private slots:
    void loginFindsTheDialectsPrefix_data() { addDialects(); }
    void loginFindsTheDialectsPrefix()
    {
        QFETCH(DemoServerDialect, dialect);
        // The password differs from the one used elsewhere, so the login shows that the option is
        // really applied.
        DemoMediaServer server({.dialect = dialect, .password = u"s3cret"_qs, .makeClips = false});
        const ServerAuthSession session = login(server);
        QVERIFY(!session.token.isEmpty());
        QCOMPARE(session.userId, server.userId());
        QCOMPARE(session.apiPrefix, server.apiPrefix());
        QCOMPARE(session.baseUrl, server.baseUrl().toString());

        // Requests are looked up by their path without the prefix, so the same text works for both
        // dialects.
        const auto logins = server.requestsTo(u"/Users/AuthenticateByName"_qs);
        QVERIFY(!logins.isEmpty());
        // The client details travel in a header whose name depends on the dialect.
        const QByteArray authorization = dialect == DemoServerDialect::Emby ? "Authorization" : "X-Emby-Authorization";
        QVERIFY(logins.last().header(authorization).contains(QByteArray("DeviceId=\"" + device.toUtf8() + "\"")));

        TavimoEmbyAdapter adapter(typeOf(dialect), device);
        const QString failure = failureOf(adapter.authenticate(
            {server.baseUrl().toString(), server.username(), u"wrong"_qs, std::nullopt, u"http"_qs}));
        // The message must name both the failed login and the HTTP status. QVERIFY2 prints the
        // actual text if it does not.
        QVERIFY2(failure.startsWith(u"登录失败：") && failure.contains(u"HTTP 401"), qPrintable(failure));
    }

    // Every call of the adapter interface gets a real answer from the library.
    void answersEveryAdapterCall_data() { addDialects(); }
    void answersEveryAdapterCall()
    {
        QFETCH(DemoServerDialect, dialect);
        DemoMediaServer server({.dialect = dialect, .makeClips = false});
        // Added before the domains are fetched: the server's own address comes first in that list
        // and this route second.
        const QUrl route = server.addRoute(u"备用线路"_qs);
        const ServerAuthSession session = login(server);
        TavimoEmbyAdapter adapter(typeOf(dialect), device);

        QCOMPARE(await(adapter.fetchServerName(session)), std::optional(server.serverName()));

        const QList<DomainInfo> domains = await(adapter.fetchDomains(session));
        QCOMPARE(domains.size(), 2);
        QCOMPARE(domains[1].name, u"备用线路"_qs);
        QCOMPARE(domains[1].url, route.toString());

        const QList<LibraryInfo> libraries = await(adapter.fetchLibraries(session));
        QCOMPARE(libraries.size(), 2);
        QCOMPARE(libraries[0].name, u"Movies"_qs);
        QCOMPARE(libraries[0].collectionType, u"movies"_qs);
        QCOMPARE(libraries[1].collectionType, u"tvshows"_qs);

        const auto movies = await(adapter.fetchItems(session, u"Movie"_qs, 50, {.parentId = libraries[0].id}));
        // The limit of 50 is above the 8 movies, so the total and the size of the page agree here;
        // pagingAndFilters covers the cases where they differ.
        QCOMPARE(movies.totalRecordCount, 8);
        QCOMPARE(movies.items.size(), 8);
        for (const MediaItem &m : movies.items) {
            QVERIFY(m.hasImage);
            QVERIFY(!m.genres.isEmpty());
            QVERIFY(m.productionYear.has_value());
        }

        const LibraryFilterOptions filters =
            await(adapter.fetchAvailableFilters(session, u"Movie"_qs, libraries[0].id));
        QVERIFY(filters.genres.contains(u"Drama"_qs));
        QCOMPARE(filters.years.first(), 2023); // newest first
        // 8 years for 8 movies: each was made in a different year.
        QCOMPARE(filters.years.size(), 8);

        const MediaItem detail = await(adapter.fetchItemDetail(session, u"102"_qs));
        QCOMPARE(detail.name, u"The Last Lighthouse"_qs);
        QVERIFY(detail.overview.contains(u"守塔人") && detail.overview.contains(u"lighthouse log"));
        QCOMPARE(detail.people.size(), 3);
        QCOMPARE(detail.people[0].role, u"Keeper Aldous"_qs);
        QCOMPARE(detail.providerIds.value(u"Tmdb"_qs), u"700101"_qs);
        // Played and favourite are part of the library's initial state; the filter rows below rely
        // on the same movie.
        QVERIFY(detail.played);
        QVERIFY(detail.isFavorite);

        const auto seasons = await(adapter.fetchSeasons(session, u"201"_qs));
        QCOMPARE(namesOf(seasons), (QStringList{u"Season 1"_qs, u"Season 2"_qs}));
        // The id comes from the season list just fetched, so this also checks that the listed ids
        // can be used in the next call.
        const auto episodes = await(adapter.fetchEpisodes(session, seasons.items[0].id));
        QCOMPARE(namesOf(episodes), (QStringList{u"The Missing Anchor"_qs, u"Fog Signals"_qs, u"Low Water"_qs}));
        QCOMPARE(episodes.items[1].seriesName, u"Harbor Detectives"_qs);
        QCOMPARE(episodes.items[1].parentIndexNumber, std::optional<qint64>(1));
        // Positions are counted in ticks; the library starts with this episode stopped at 9
        // seconds.
        QCOMPARE(episodes.items[1].playbackPositionTicks, 9 * DemoLibrary::ticksPerSecond);

        const auto similar = await(adapter.fetchSimilar(session, u"102"_qs, 3));
        QVERIFY(!similar.items.isEmpty());
        // The limit is an upper bound, and the item itself must not be among its own suggestions.
        QVERIFY(similar.items.size() <= 3);
        QVERIFY(!namesOf(similar).contains(u"The Last Lighthouse"_qs));

        const PlaybackInfoResult info = await(adapter.fetchPlaybackInfo(session, u"201-1-2"_qs));
        QVERIFY(!info.playSessionId.isEmpty());
        // The result takes its id from the first media source, the 1080p one; the 720p one follows
        // at index 1.
        QCOMPARE(info.id, u"201-1-2_1080p"_qs);
        QCOMPARE(info.mediaSources.size(), 2);
        const QJsonObject low = info.mediaSources[1].toObject();
        QCOMPARE(low.value(u"Name").toString(), u"720p"_qs);
        const QJsonArray streams = low.value(u"MediaStreams").toArray();
        QStringList kinds;
        for (const QJsonValue &s : streams)
            kinds.append(s[u"Type"].toString() + u':' + s[u"Language"].toString());
        // The order matters because subtitles are requested by stream index: 3 is the Chinese one
        // and 4 the English one. The video has no language, hence the bare "Video:".
        QCOMPARE(kinds, (QStringList{u"Video:"_qs, u"Audio:chi"_qs, u"Audio:eng"_qs, u"Subtitle:chi"_qs,
                                     u"Subtitle:eng"_qs}));
        QVERIFY(streams[4][u"IsExternal"].toBool());

        const QList<ChapterInfo> chapters = await(adapter.fetchChapters(session, u"101"_qs));
        QCOMPARE(chapters.size(), 3);
        QCOMPARE(chapters[1].startPositionTicks, 6 * DemoLibrary::ticksPerSecond);

        const auto intro = await(adapter.fetchIntroTimestamps(session, u"201-1-2"_qs));
        QVERIFY(intro.has_value());
        QCOMPARE(intro->startTicks, 1 * DemoLibrary::ticksPerSecond);
        QCOMPARE(intro->endTicks, 6 * DemoLibrary::ticksPerSecond);
        // An item without an intro gives an empty optional rather than an error.
        QVERIFY(!await(adapter.fetchIntroTimestamps(session, u"101"_qs)).has_value());

        // Reports move the user's position; a stop near the end marks the item played.
        const qint64 ticks = 20 * DemoLibrary::ticksPerSecond;
        // The play session id was issued for another item; the server accepts it, as the reports
        // go by item id.
        await(adapter.reportPlaybackStart(session, false, u"103"_qs, u"103_1080p"_qs, info.playSessionId, 0));
        await(adapter.reportPlaybackProgress(session, false, u"103"_qs, u"103_1080p"_qs, info.playSessionId, ticks));
        // A progress report alone is enough to store the position, before any stop.
        QCOMPARE(await(adapter.fetchItemDetail(session, u"103"_qs)).playbackPositionTicks, ticks);
        await(adapter.reportPlaybackStopped(session, u"103"_qs, u"103_1080p"_qs, info.playSessionId,
                                            29 * DemoLibrary::ticksPerSecond));
        const MediaItem finished = await(adapter.fetchItemDetail(session, u"103"_qs));
        QVERIFY(finished.played);
        // Reaching the end clears the position, so a finished item does not show up as one to
        // resume.
        QCOMPARE(finished.playbackPositionTicks, 0);

        await(adapter.updatePlaybackPosition(session, u"104"_qs, ticks));
        MediaItem updated = await(adapter.fetchItemDetail(session, u"104"_qs));
        QCOMPARE(updated.playbackPositionTicks, ticks);
        QVERIFY(!updated.played);
        // The same call with the played flag marks the item as played even though the position is
        // 0.
        await(adapter.updatePlaybackPosition(session, u"104"_qs, 0, true));
        QVERIFY(await(adapter.fetchItemDetail(session, u"104"_qs)).played);

        // Image addresses need no header: the cover cache fetches them as they are.
        for (const QString type : {u"Primary"_qs, u"Backdrop"_qs, u"Thumb"_qs}) {
            const HttpResponse image = fetch(QUrl(adapter.imageUrl(session, u"201"_qs, 300, type)));
            QCOMPARE(image.status, 200);
            QImage picture;
            QVERIFY(picture.loadFromData(image.body, "PNG"));
            // The picture is made in the width that was asked for, so the size in the address has
            // an effect.
            QCOMPARE(picture.width(), 300);
        }
        QCOMPARE(fetch(QUrl(adapter.personImageUrl(session, 200, u"903"_qs))).status, 200);
        // An unknown item is answered with 404 and not with a placeholder picture.
        QCOMPARE(fetch(QUrl(adapter.imageUrl(session, u"nope"_qs, 300))).status, 404);
    }

    // The lists of the home page and the statistics, through the client itself.
    void answersHomeListsAndCounts()
    {
        DemoMediaServer server({.makeClips = false});
        const ServerAuthSession s = login(server);
        // These calls go to the client directly, so the prefix and device id from the login are
        // passed by hand.
        EmbyApi api(s.baseUrl, s.scheme, {.apiPrefix = s.apiPrefix, .deviceId = device});

        const auto nextUp = await(api.fetchNextUp(s.baseUrl, s.token, s.userId, 10));
        // One episode for each series: the one in progress in Harbor Detectives and one of
        // Starlight Kitchen. Giving a series id below leaves just the latter.
        QCOMPARE(namesOf(nextUp), (QStringList{u"Fog Signals"_qs, u"The Secret Broth"_qs}));
        const auto onlyKitchen = await(api.fetchNextUp(s.baseUrl, s.token, s.userId, 10, u"202"_qs));
        QCOMPARE(namesOf(onlyKitchen), QStringList{u"The Secret Broth"_qs});

        const auto resume = await(api.fetchContinueWatching(s.baseUrl, s.token, s.userId));
        // Continue watching holds items with a saved position, movies as well as episodes; Fog
        // Signals is there because of its 9 seconds.
        QCOMPARE(namesOf(resume), (QStringList{u"Fog Signals"_qs, u"Glass Harbor"_qs}));

        const ItemCounts counts = await(api.fetchItemCounts(s.baseUrl, s.token, s.userId));
        QCOMPARE(counts.movieCount, 8);
        QCOMPARE(counts.seriesCount, 2);
        QCOMPARE(counts.episodeCount, 12);
    }

    void pagingAndFilters_data()
    {
        QTest::addColumn<DemoServerDialect>("dialect");
        QTest::addColumn<EmbyItemsQuery>("query");
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("names");

        // Returns a fresh base query. Each row starts from a new copy, so a filter set for one row
        // cannot leak into the next.
        auto movies = [] {
            EmbyItemsQuery q;
            q.includeItemTypes = u"Movie"_qs;
            q.limit = 100;
            q.recursive = true;
            q.sortBy = u"SortName"_qs;
            q.sortOrder = u"Ascending"_qs;
            return q;
        };
        for (const auto dialect : {DemoServerDialect::Emby, DemoServerDialect::Jellyfin}) {
            const char *d = dialect == DemoServerDialect::Emby ? "emby" : "jellyfin";
            EmbyItemsQuery q = movies();
            q.startIndex = 2;
            q.limit = 3;
            // Skips 2 and takes 3, while the total stays 8 because it is counted before paging.
            // "The Last Lighthouse" comes before "Midnight Noodle House" because the sort name
            // leaves out the article.
            QTest::addRow("%s: second page of three by name", d)
                << dialect << q << 8
                << QStringList{u"The Last Lighthouse"_qs, u"Midnight Noodle House"_qs, u"Northern Lights"_qs};
            q = movies();
            q.startIndex = 6;
            q.limit = 3;
            // Starting at 6 of 8 leaves 2 items, fewer than the limit of 3.
            QTest::addRow("%s: last page is short", d) << dialect << q << 8
                                                      << QStringList{u"Quiet Tide"_qs, u"Summer of Kites"_qs};
            q = movies();
            q.sortBy = u"CommunityRating"_qs;
            q.sortOrder = u"Descending"_qs;
            q.limit = 2;
            QTest::addRow("%s: best rated first", d) << dialect << q << 8
                                                    << QStringList{u"Summer of Kites"_qs, u"The Last Lighthouse"_qs};
            q = movies();
            // One matching genre is enough, and the lower case "documentary" shows that case is
            // ignored.
            q.genres = {u"Family"_qs, u"documentary"_qs};
            QTest::addRow("%s: genres are alternatives", d)
                << dialect << q << 3 << QStringList{u"Paper Dragons"_qs, u"Quiet Tide"_qs, u"Summer of Kites"_qs};
            q = movies();
            q.years = {2015, 2016};
            QTest::addRow("%s: years", d) << dialect << q << 2 << QStringList{u"Iron Orchard"_qs, u"Paper Dragons"_qs};
            q = movies();
            q.isPlayed = true;
            QTest::addRow("%s: played", d) << dialect << q << 1 << QStringList{u"The Last Lighthouse"_qs};
            q = movies();
            q.isFavorite = true;
            QTest::addRow("%s: favourites", d) << dialect << q << 2
                                              << QStringList{u"The Last Lighthouse"_qs, u"Summer of Kites"_qs};
            q = movies();
            q.minCommunityRating = 8.0;
            QTest::addRow("%s: minimum rating", d) << dialect << q << 2
                                                  << QStringList{u"The Last Lighthouse"_qs, u"Summer of Kites"_qs};
            q = movies();
            // The term is part of the Chinese title, while the result is listed under its English
            // name.
            q.searchTerm = u"灯塔"_qs;
            QTest::addRow("%s: search by original title", d) << dialect << q << 1
                                                             << QStringList{u"The Last Lighthouse"_qs};
            q = movies();
            q.personIds = {u"907"_qs};
            QTest::addRow("%s: person", d) << dialect << q << 2 << QStringList{u"Paper Dragons"_qs, u"Summer of Kites"_qs};
            q = movies();
            q.includeItemTypes = u"Series"_qs;
            q.excludeFolders = false; // a series is a folder
            q.seriesStatus = {u"Continuing"_qs};
            QTest::addRow("%s: series status", d) << dialect << q << 1 << QStringList{u"Starlight Kitchen"_qs};
            q = movies();
            q.includeItemTypes = u"Episode"_qs;
            q.parentId = u"202"_qs;
            // Without a sort field the server has to return episodes in their own order; the limit
            // of 4 cuts the list of 6.
            q.sortBy.clear();
            q.limit = 4;
            QTest::addRow("%s: episodes of a series in order", d)
                << dialect << q << 6
                << QStringList{u"Opening Night"_qs, u"The Secret Broth"_qs, u"Rainy Tuesday"_qs, u"New Menu"_qs};
            q = movies();
            q.includeItemTypes = u"Series,Movie"_qs;
            // Needed here as well, otherwise the series among the two types would be filtered out.
            q.excludeFolders = false;
            q.searchTerm = u"harbor"_qs;
            QTest::addRow("%s: search across types", d) << dialect << q << 2
                                                        << QStringList{u"Glass Harbor"_qs, u"Harbor Detectives"_qs};
        }
    }
    void pagingAndFilters()
    {
        QFETCH(DemoServerDialect, dialect);
        QFETCH(EmbyItemsQuery, query);
        DemoMediaServer server({.dialect = dialect, .makeClips = false});
        const ServerAuthSession s = login(server);
        EmbyApi api(s.baseUrl, s.scheme, {.apiPrefix = s.apiPrefix, .deviceId = device, .serverType = typeOf(dialect)});
        const auto page = await(api.fetchItems(s.baseUrl, s.token, s.userId, query));
        // QTEST compares with the "names" column of the current row, so that column needs no
        // QFETCH.
        QTEST(namesOf(page), "names");
        QFETCH(int, total);
        QCOMPARE(int(page.totalRecordCount), total);
    }

    void faultsArePerPath()
    {
        DemoMediaServer server({.makeClips = false});
        const ServerAuthSession session = login(server);
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);

        // The path is written without the prefix, * stands for the user id, and the fault ends
        // after one request.
        server.setFault(u"/Users/*/Views"_qs, {.status = 503, .times = 1});
        QCOMPARE(failureOf(adapter.fetchLibraries(session)), u"拉取媒体库失败（503）"_qs);
        QCOMPARE(await(adapter.fetchLibraries(session)).size(), 2); // the fault was used up

        // The lower case path still matches. This fault breaks the body of the answer, so the
        // client fails while parsing rather than on a status.
        server.setFault(u"/users/*/items"_qs, {.malformedBody = true});
        QVERIFY(failureOf(adapter.fetchItems(session, u"Movie"_qs, 3)).startsWith(u"Invalid JSON"));

        // Set for the same path, it takes the place of the malformed body: the answer can be read
        // again, but all 8 movies come back despite the limit of 3.
        server.setFault(u"/Users/*/Items"_qs, {.ignorePaging = true});
        const auto all = await(adapter.fetchItems(session, u"Movie"_qs, 3));
        QCOMPARE(all.items.size(), 8);

        server.clearFaults();
        QCOMPARE(await(adapter.fetchItems(session, u"Movie"_qs, 3)).items.size(), 3);

        // Every request is logged with its headers and its path without the prefix.
        const auto logged = server.requestsTo(u"/Users/*/Items"_qs);
        // Three item requests: the malformed one, the one without paging and the normal one. The
        // library calls went to another path.
        QCOMPARE(logged.size(), 3);
        QCOMPARE(logged.last().apiPrefix, u"emby"_qs);
        QCOMPARE(logged.last().header("X-Emby-Token"), session.token.toUtf8());
        QCOMPARE(logged.last().queryValue(u"limit"_qs), u"3"_qs);

        // The session object is unchanged, but the server no longer knows its token, so the next
        // call is refused.
        server.revokeTokens();
        QCOMPARE(failureOf(adapter.fetchLibraries(session)), u"拉取媒体库失败（401）"_qs);
    }

    // A route is the same server: same id, same tokens, same user state.
    void routeIsTheSameServer()
    {
        DemoMediaServer server({.makeClips = false});
        DemoMediaServer other({.serverId = u"other-server"_qs, .makeClips = false});
        const QUrl route = server.addRoute();
        const ServerAuthSession session = login(server);
        // A copy that differs in its address alone; the token and user id are those obtained
        // through the main address.
        ServerAuthSession viaRoute = session;
        viaRoute.baseUrl = route.toString();
        TavimoEmbyAdapter adapter(MediaServerType::Emby, device);

        await(adapter.updatePlaybackPosition(viaRoute, u"107"_qs, 42));
        QCOMPARE(await(adapter.fetchItemDetail(session, u"107"_qs)).playbackPositionTicks, 42);
        // The recorded port shows that the update really arrived through the route and not at the
        // main address.
        QCOMPARE(server.requestsTo(u"/Users/*/Items/107/UserData"_qs).first().port, route.port());

        // This address is read without a token, so it can be asked on any server before a login.
        auto infoOf = [](const QUrl &base) {
            return QJsonDocument::fromJson(fetch(QUrl(base.toString() + u"/emby/System/Info/Public")).body).object();
        };
        QCOMPARE(infoOf(route).value(u"Id").toString(), server.serverId());
        QCOMPARE(infoOf(other.baseUrl()).value(u"Id").toString(), u"other-server"_qs);
        ServerAuthSession wrongServer = session;
        wrongServer.baseUrl = other.baseUrl().toString();
        // Tokens belong to one server: the same session is refused by a server with another id.
        QCOMPARE(failureOf(adapter.fetchLibraries(wrongServer)), u"拉取媒体库失败（401）"_qs);
    }

    // A moment without descriptors (a player and its relays at the process's limit) fails one
    // accept; the server answers the connection that waited meanwhile and every later one.
    void answersAgainAfterAMomentWithoutDescriptors()
    {
        DemoMediaServer server({.makeClips = false});
        const QUrl info(server.baseUrl().toString() + u"/emby/System/Info/Public");
        // The event loop does not run between this connection and processEvents(), so the server
        // has not accepted it yet. It must be opened first, as it needs a descriptor itself.
        const int waiting = connectedInKernel(static_cast<quint16>(server.baseUrl().port()));
        QVERIFY(waiting >= 0);
        {
            NoDescriptorsLeft full;
            // Makes sure that the descriptors were really used up; otherwise the test would pass
            // without the condition it is about.
            QVERIFY(!full.taken.empty());
            // Lets the server try to accept while no descriptor is free. The block then ends and
            // gives them back, which the request below needs.
            QCoreApplication::processEvents();
        }
        ::close(waiting);
        QCOMPARE(fetch(info).status, 200);
    }

    void streamsServeByteRanges_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length"); // -1: to the end
        // Both ends of a byte range are included, so 1000-1999 is 1000 bytes.
        QTest::newRow("closed range of 1080p") << "101_1080p" << QByteArray("bytes=1000-1999") << 206 << qint64(1000) << qint64(1000);
        QTest::newRow("open range of 720p") << "101_720p" << QByteArray("bytes=4096-") << 206 << qint64(4096) << qint64(-1);
        // The negative start is a marker in the table; the test adds the file size to it.
        QTest::newRow("suffix range") << "101_720p" << QByteArray("bytes=-500") << 206 << qint64(-500) << qint64(500);
        QTest::newRow("no range") << "101_720p" << QByteArray() << 200 << qint64(0) << qint64(-1);
        // A start beyond the file is answered with 416, and the remaining columns are not used.
        QTest::newRow("past the end") << "101_720p" << QByteArray("bytes=999999999-") << 416 << qint64(0) << qint64(0);
    }
    void streamsServeByteRanges()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        // Made by the first row that needs it and kept for the others, because making the clips
        // takes a while.
        if (!m_withClips)
            m_withClips = std::make_unique<DemoMediaServer>();
        DemoMediaServer &server = *m_withClips;
        const QString token = server.issueToken();
        const QByteArray file = fileBytes(source.endsWith(u"720p") ? server.clipPath720() : server.clipPath1080());
        // An unreadable clip would give empty bytes. The size also makes sure that the ranges in
        // the table, apart from the last row, lie inside the file.
        QVERIFY(file.size() > 100000);
        const QUrl url(server.baseUrl().toString() + u"/emby/Videos/101/stream.mkv?static=true&MediaSourceId=" + source
                       + u"&api_key=" + token);
        HttpHeaders headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        const HttpResponse response = fetch(url, headers);
        QCOMPARE(response.status, status);
        // A refused range reports just the file size, with * in place of the range. There is no
        // body to compare, so the row ends here.
        if (status == 416) {
            QCOMPARE(response.header("Content-Range"), "bytes */" + QByteArray::number(file.size()));
            return;
        }
        // Turns a suffix into an absolute start: with a file of 200000 bytes, -500 becomes 199500.
        if (from < 0)
            from += file.size();
        // A length of -1 means up to the end of the file, so the remaining size is computed from
        // the start.
        const QByteArray expected = file.mid(from, length < 0 ? file.size() - from : length);
        QCOMPARE(response.body.size(), expected.size());
        // Compared with == inside QVERIFY so that a mismatch does not print the contents of a
        // clip; the sizes were compared first to give a useful message.
        QVERIFY(response.body == expected);
        // The last position in the header is included: start 1000 and 1000 bytes end at 1999.
        if (status == 206)
            QCOMPARE(response.header("Content-Range"), "bytes " + QByteArray::number(from) + '-'
                                                           + QByteArray::number(from + expected.size() - 1) + '/'
                                                           + QByteArray::number(file.size()));
        // The same address with an unknown token is refused, so streams are not open to everyone
        // as the images are.
        QCOMPARE(fetch(QUrl(url.toString().replace(token, u"bad"_qs))).status, 401);
    }

    // Qt Test calls this once after the last test, wherever it stands in the class, so the shared
    // server outlives all range rows.
    void cleanupTestCase() { m_withClips.reset(); }

    void subtitlesAreServed()
    {
        DemoMediaServer server;
        const QString token = server.issueToken();
        const HttpResponse external =
            fetch(QUrl(server.baseUrl().toString() + u"/Videos/101/101_1080p/Subtitles/4/0/Stream.srt?api_key=" + token));
        // Index 4 is the external English track. This address has no prefix and carries the token
        // in the query.
        QCOMPARE(external.status, 200);
        QVERIFY(external.body.contains("external English subtitle"));
        const HttpResponse embedded =
            fetch(QUrl(server.baseUrl().toString() + u"/emby/Videos/101/101_1080p/Subtitles/3/Stream.srt"),
                  {{"X-Emby-Token", token.toUtf8()}});
        // Index 3 is the Chinese track inside the clip. This address has the prefix, one path
        // segment fewer, and the token in a header, so both forms of each are covered.
        QVERIFY(QString::fromUtf8(embedded.body).contains(u"内嵌的中文字幕"));
    }
};

QTEST_GUILESS_MAIN(TestDemoMediaServer)
#include "tst_demo_media_server.moc"
