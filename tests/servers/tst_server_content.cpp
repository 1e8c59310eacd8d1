// The active server's content: item pages (on one connection), home sections and their stored
// caches, continue watching, statistics, series overrides, the local playback hand-off, server
// access for pages, and late answers of a server that is no longer active.
#include "fake_emby.h"
#include "server_adapters/brolt_emby_like_adapter.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/server_access.h"
#include "state_fixture.h"

#include <QSignalSpy>

using namespace tavimo;
using namespace tavimo::test;

namespace {

QJsonArray movies(const QString &prefix, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(FakeEmby::item(prefix + QString::number(i)));
    return out;
}

QJsonObject episodeJson(const QString &id, const QString &series, int number, qint64 position = 0, bool played = false)
{
    QJsonObject o = FakeEmby::item(id, QStringLiteral("Episode"));
    o.insert("SeriesId", series);
    o.insert("SeriesName", QString(u"Series " + series));
    o.insert("ParentIndexNumber", 1);
    o.insert("IndexNumber", number);
    o.insert("UserData", QJsonObject{{"PlaybackPositionTicks", position}, {"Played", played}});
    return o;
}

// The server client keeps only started entries of the in-progress list when any has a position.
QJsonObject started(QJsonObject item)
{
    item.insert("UserData", QJsonObject{{"PlaybackPositionTicks", 1000}});
    return item;
}

MediaItem mediaItem(const QJsonObject &json) { return MediaItem::fromJson(json); }

QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &i : items)
        out.append(i.id);
    return out;
}

void serveNextUp(FakeEmby &emby, const QJsonArray &all, int status = 200)
{
    emby.http.onHandler("GET", QStringLiteral("/emby/Shows/NextUp"), [all, status](const RecordedRequest &r) {
        const QString series = QUrlQuery(QString::fromLatin1(r.rawQuery)).queryItemValue(QStringLiteral("SeriesId"));
        QJsonArray items;
        for (const QJsonValue &v : all)
            if (series.isEmpty() || v.toObject().value("SeriesId").toString() == series)
                items.append(v);
        return FakeResponse::json(status, QJsonDocument(QJsonObject{{"Items", items}}).toJson(QJsonDocument::Compact));
    });
}

} // namespace

class TestServerContent : public QObject
{
    Q_OBJECT

private slots:
    void itemPages()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        a.listings.insert(QStringLiteral("P"), {movies(QStringLiteral("p"), 2), 5});
        StateFixture f;
        AppState &s = *f.state;

        QCOMPARE(failureOf(s.content().loadItems(QStringLiteral("P"), QStringLiteral("Series,Movie"), 2, 0, {}, {})),
                 u"No server selected");
        QVERIFY(s.content().getItems(QStringLiteral("P")).isEmpty());

        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        await(s.content().loadItems(QStringLiteral("P"), QStringLiteral("Series,Movie"), 2, 0, QStringLiteral("SortName"),
                          QStringLiteral("Ascending"), {QStringLiteral("Drama")}, {2020}, 7.5, false, true,
                          {QStringLiteral("Ended")}));
        QCOMPARE(ids(s.content().getItems(QStringLiteral("P"))), (QStringList{"p0", "p1"}));
        QCOMPARE(s.content().getTotal(QStringLiteral("P")), 5);
        const QUrlQuery sent(QString::fromLatin1(a.http.requestsTo(a.path(QStringLiteral("/Items"))).value(0).rawQuery));
        QCOMPARE(sent.queryItemValue(QStringLiteral("Recursive")), u"true");
        QCOMPARE(sent.queryItemValue(QStringLiteral("Genres")), u"Drama");
        QCOMPARE(sent.queryItemValue(QStringLiteral("SeriesStatus")), u"Ended");

        // Later pages are appended as they come, repeats included; page 0 starts over.
        await(s.content().loadItems(QStringLiteral("P"), QStringLiteral("Series,Movie"), 2, 2, {}, {}));
        QCOMPARE(ids(s.content().getItems(QStringLiteral("P"))), (QStringList{"p0", "p1", "p0", "p1"}));
        await(s.content().loadItems(QStringLiteral("P"), QStringLiteral("Series,Movie"), 2, 0, {}, {}));
        QCOMPARE(s.content().getItems(QStringLiteral("P")).size(), 2);
        QVERIFY(s.content().getItems(QStringLiteral("unknown")).isEmpty());
    }

    // Pages of items keep one connection to the server; a new HTTP configuration (here the user
    // agent) takes effect with the next page.
    void itemPagesShareOneClient()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        a.listings.insert(QStringLiteral("P"), {movies(QStringLiteral("p"), 1), 9});
        StateFixture f;
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        const auto load = [&](int start) {
            await(f.state->content().loadItems(QStringLiteral("P"), QStringLiteral("Movie"), 1, start, QStringLiteral("SortName"),
                                     QStringLiteral("Ascending")));
        };
        load(0);
        const int connections = a.http.connectionCount();
        load(1);
        load(2);
        QCOMPARE(f.state->content().getItems(QStringLiteral("P")).size(), 3);
        QCOMPARE(a.http.connectionCount(), connections);

        const QString agent = TavimoHttpClientFactory::userAgent();
        TavimoHttpClientFactory::setUserAgent(u"Other/2.0");
        load(3);
        TavimoHttpClientFactory::setUserAgent(agent);
        QCOMPARE(a.http.connectionCount(), connections + 1);
        QCOMPARE(a.http.requests().last().header("User-Agent"), QByteArray("Other/2.0"));
    }

    // A page that started a load may go, with the state it used, before the answer comes; the
    // answer must not touch that state (a later state may even live at the same address).
    void itemsAnswerAfterTheStateIsGone()
    {
        constexpr int delay = 300;
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        a.listings.insert(QStringLiteral("P"), {movies(QStringLiteral("p"), 2), 2, delay});
        StateFixture f;
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        QCoro::Task<> items = f.state->content().loadItems(QStringLiteral("P"), QStringLiteral("Movie"), 2, 0, {}, {});
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Items"))).size(), 1);
        f.state.reset();
        QTRY_VERIFY_WITH_TIMEOUT(items.isReady(), delay + 10000);
        await(std::move(items));
    }

    void homeSections()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveLibraries({QStringLiteral("A"), QStringLiteral("B")});
        a.serveItems();
        a.listings.insert(QStringLiteral("A"), {movies(QStringLiteral("a"), 12), 30});
        StateFixture f;
        AppState &s = *f.state;
        // Cached sections of A, of B (whose request will fail) and of C (no longer a library).
        const QJsonObject cached{{"sections", QJsonObject{{"lib_A", movies(QStringLiteral("oldA"), 1)},
                                                          {"lib_B", movies(QStringLiteral("oldB"), 1)},
                                                          {"lib_C", movies(QStringLiteral("oldC"), 1)}}},
                                 {"totals", QJsonObject{{"A", 1}}}};
        f.store->setString(ServerContent::homeCacheKey(QStringLiteral("a")),
                           QString::fromUtf8(QJsonDocument(cached).toJson(QJsonDocument::Compact)));
        f.save({a.profile(QStringLiteral("a"))});

        // Entering starts a forced home load; waiting for the home joins it.
        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("a"))));
        await(s.content().loadHome(false));
        QCOMPARE(s.content().getHome(QStringLiteral("lib_A")).size(), 12);
        QCOMPARE(s.content().getTotal(QStringLiteral("A")), 30);
        QCOMPARE(ids(s.content().getHome(QStringLiteral("lib_B"))), QStringList{"oldB0"});
        QVERIFY(s.content().getHome(QStringLiteral("lib_C")).isEmpty());
        const QUrlQuery sent(QString::fromLatin1(a.http.requestsTo(a.path(QStringLiteral("/Items"))).value(0).rawQuery));
        QCOMPARE(sent.queryItemValue(QStringLiteral("Limit")), u"12");
        QCOMPARE(sent.queryItemValue(QStringLiteral("SortBy")), u"DateCreated");
        const QString stored = *f.store->getString(ServerContent::homeCacheKey(QStringLiteral("a")));
        QVERIFY(stored.contains(u"a11") && stored.contains(u"\"A\":30") && !stored.contains(u"oldC"));

        // Unforced with sections held: no request. Forced twice at once: one series of requests.
        a.http.clearRequests();
        await(s.content().loadHome(false));
        QVERIFY(a.http.requests().isEmpty());
        a.listings[QStringLiteral("A")].delayMs = 100;
        auto first = s.content().loadHome(true);
        auto second = s.content().loadHome(true);
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(a.http.requestsTo(a.path(QStringLiteral("/Items"))).size(), 2); // A and B once each
    }

    void storedCachesAtStartUp()
    {
        StateFixture f;
        ServerProfile p;
        p.id = QStringLiteral("a");
        p.baseUrl = QStringLiteral("https://h");
        p.token = QStringLiteral("t");
        p.userId = QStringLiteral("u");
        f.save({p}, p.id);
        const char *home = "{\"sections\":{\"lib_A\":[{\"Id\":\"x\",\"Name\":\"X\",\"Type\":\"Movie\"},7],"
                           "\"lib_E\":[],\"other\":[{\"Id\":\"y\",\"Name\":\"Y\",\"Type\":\"Movie\"}]},"
                           "\"totals\":{\"A\":12.7,\"B\":\"3\"}}";
        f.store->setString(ServerContent::homeCacheKey(p.id), QString::fromLatin1(home));
        f.store->setString(ServerContent::librariesCacheKey(p.id), QStringLiteral("[{\"Id\":\" \",\"Name\":\"blank\"}]"));
        QJsonArray many;
        for (int i = 0; i < 25; ++i)
            many.append(FakeEmby::item(QString::number(i)));
        f.store->setString(ServerContent::continueWatchingCacheKey(p.id),
                           QString::fromUtf8(QJsonDocument(many).toJson(QJsonDocument::Compact)));
        f.open();
        f.load();
        AppState &s = *f.state;
        QCOMPARE(ids(s.content().getHome(QStringLiteral("lib_A"))), QStringList{"x"});
        QVERIFY(s.content().getHome(QStringLiteral("lib_E")).isEmpty());
        QVERIFY(s.content().getHome(QStringLiteral("other")).isEmpty());
        QCOMPARE(s.content().getTotal(QStringLiteral("A")), 12);
        QCOMPARE(s.content().getTotal(QStringLiteral("B")), 0);
        QVERIFY(s.libraries().isEmpty());
        QCOMPARE(s.content().continueWatching().size(), 25);

        // A home cache that does not decode restores nothing.
        f.store->setString(ServerContent::homeCacheKey(p.id), QStringLiteral("{"));
        f.open();
        f.load();
        QVERIFY(f.state->content().homeSectionKeys().isEmpty());
    }

    void continueWatchingLoads()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        a.listings.insert(QStringLiteral("resume"), {QJsonArray{episodeJson("e3", "S", 3, 6'000'000'000), started(FakeEmby::item("m1"))}});
        serveNextUp(a, QJsonArray{episodeJson("e4", "S", 4), episodeJson("t1", "T", 1)});
        StateFixture f;
        AppState &s = *f.state;
        QVERIFY(await(s.content().loadContinueWatching(false)).isEmpty()); // no server: the held list
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));

        QCOMPARE(ids(await(s.content().loadContinueWatching(false))), (QStringList{"e3", "m1", "t1"}));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"e3", "m1", "t1"}));
        QVERIFY(f.store->getString(ServerContent::continueWatchingCacheKey(QStringLiteral("a")))->contains(u"\"e3\""));

        // Held: no request. Forced without a new request joins the running fetch.
        a.http.clearRequests();
        QCOMPARE(await(s.content().loadContinueWatching(false)).size(), 3);
        QVERIFY(a.http.requests().isEmpty());
        a.listings[QStringLiteral("resume")].delayMs = 100;
        auto first = s.content().loadContinueWatching(true, true);
        auto joined = s.content().loadContinueWatching(true);
        QCOMPARE(ids(await(std::move(joined))), ids(await(std::move(first))));
        QCOMPARE(a.http.requestsTo(a.path(QStringLiteral("/Items"))).size(), 1);

        // A fetch begun before a played mark does not overwrite the mark; its caller gets the raw list.
        a.listings[QStringLiteral("resume")] = {QJsonArray{FakeEmby::item("m1"), FakeEmby::item("m2")}, -1, 150};
        auto stale = s.content().loadContinueWatching(true, true);
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(FakeEmby::item("m1")), true));
        QCOMPARE(ids(await(std::move(stale))), (QStringList{"m1", "m2", "e4", "t1"}));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"e3", "t1"}));
    }

    void playedMarks()
    {
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        QJsonArray episodes;
        for (int n = 1; n <= 6; ++n)
            episodes.append(episodeJson(u"s" + QString::number(n), QStringLiteral("S"), n, 0, n <= 3));
        a.listings.insert(QStringLiteral("S"), {episodes});
        serveNextUp(a, {});
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a"))}, QStringLiteral("a"));
        a.listings.insert(QStringLiteral("resume"),
                          {QJsonArray{started(FakeEmby::item("m1")), started(FakeEmby::item("m2")),
                                      episodeJson("s4", "S", 4, 100)}});
        await(s.content().loadContinueWatching(false));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m1", "m2", "s4"}));

        // The next episode takes the place of the marked one.
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(episodeJson("s4", "S", 4, 100)), true));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m1", "m2", "s5"}));
        const QUrlQuery paging(QString::fromLatin1(a.http.requestsTo(a.path(QStringLiteral("/Items"))).last().rawQuery));
        QCOMPARE(paging.queryItemValue(QStringLiteral("Limit")), u"200");
        QCOMPARE(paging.queryItemValue(QStringLiteral("SortOrder")), u"Ascending");

        // A movie's entry goes; an unplayed mark of an item without an entry puts it first.
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(FakeEmby::item("m2")), true));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m1", "s5"}));
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(FakeEmby::item("m9")), false));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m9", "m1", "s5"}));

        // Without the series' episodes the next-up list answers; without either the entry goes.
        a.listings.remove(QStringLiteral("S"));
        serveNextUp(a, QJsonArray{episodeJson("s6", "S", 6)});
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(episodeJson("s5", "S", 5)), true));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m9", "m1", "s6"}));
        serveNextUp(a, {}, 500);
        await(s.content().updateContinueWatchingAfterPlaybackMark(mediaItem(episodeJson("s6", "S", 6)), true));
        QCOMPARE(ids(s.content().continueWatching()), (QStringList{"m9", "m1"}));
    }

    void mediaStats()
    {
        StateFixture f;
        AppState &s = *f.state;
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{0, 0, 0}));

        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        a.serveItems();
        a.listings.insert(QStringLiteral("Movie"), {movies(QStringLiteral("m"), 1), 7});
        a.listings.insert(QStringLiteral("Series"), {movies(QStringLiteral("s"), 1), 3});
        ServerProfile p = a.profile(QStringLiteral("a"));
        f.save({p});
        // Cached until forced or until the server changes.
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{0, 0, 0}));
        QVERIFY(await(s.serverSessions().enterServer(p.id)));
        // Counts unavailable: per-type totals; the failing episode query gives none.
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{7, 3, std::nullopt}));

        a.http.on("GET", QStringLiteral("/emby/Items/Counts"),
                  FakeResponse::json(200, "{\"MovieCount\":70,\"SeriesCount\":30,\"EpisodeCount\":900}"));
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{7, 3, std::nullopt}));
        QCOMPARE(await(s.content().loadMediaStats(true)), (MediaStats{70, 30, 900}));
    }

    // A late answer of a server that is no longer active must stay out of the new one's state.
    void lateAnswersAfterSwitchingServers()
    {
        // A answers well after B is entered, also on a loaded machine.
        constexpr int aDelay = 2000;
        FakeEmby a(QStringLiteral("ta"), QStringLiteral("ua"));
        FakeEmby b(QStringLiteral("tb"), QStringLiteral("ub"));
        for (FakeEmby *e : {&a, &b})
            e->serveItems();
        a.serveLibraries({QStringLiteral("LA")});
        b.serveLibraries({QStringLiteral("LB")});
        a.listings.insert(QStringLiteral("LA"), {movies(QStringLiteral("fromA"), 2), -1, aDelay});
        a.listings.insert(QStringLiteral("P"), {movies(QStringLiteral("fromA"), 2), -1, aDelay});
        a.listings.insert(QStringLiteral("resume"), {movies(QStringLiteral("fromA"), 2), -1, aDelay});
        a.http.on("GET", QStringLiteral("/emby/Items/Counts"),
                  FakeResponse{.status = 200, .body = "{\"MovieCount\":1,\"SeriesCount\":1,\"EpisodeCount\":1}", .delayMs = aDelay});
        b.listings.insert(QStringLiteral("LB"), {movies(QStringLiteral("fromB"), 1)});
        b.listings.insert(QStringLiteral("resume"), {});
        b.http.on("GET", QStringLiteral("/emby/Items/Counts"),
                  FakeResponse::json(200, "{\"MovieCount\":2,\"SeriesCount\":2,\"EpisodeCount\":2}"));
        serveNextUp(a, {});
        serveNextUp(b, {});
        StateFixture f;
        AppState &s = *f.state;
        f.save({a.profile(QStringLiteral("a")), b.profile(QStringLiteral("b"))});

        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("a")))); // its home load is now waiting on A
        auto items = s.content().loadItems(QStringLiteral("P"), QStringLiteral("Movie"), 10, 0, {}, {});
        auto stats = s.content().loadMediaStats();
        auto watching = s.content().loadContinueWatching(true, true);
        QTRY_COMPARE(a.http.requestsTo(a.path(QStringLiteral("/Items"))).size(), 3);

        QVERIFY(await(s.serverSessions().enterServer(QStringLiteral("b"))));
        await(std::move(items));
        QCOMPARE(await(std::move(stats)), (MediaStats{1, 1, 1})); // handed to its caller only
        QCOMPARE(await(std::move(watching)).size(), 2);
        await(s.content().loadHome(false));
        QTest::qWait(aDelay + 200); // every answer of A is in by now

        QCOMPARE(s.activeServerId(), std::optional<QString>("b"));
        QVERIFY(s.content().getItems(QStringLiteral("P")).isEmpty());
        QVERIFY(s.content().getHome(QStringLiteral("lib_LA")).isEmpty());
        QCOMPARE(ids(s.content().getHome(QStringLiteral("lib_LB"))), QStringList{"fromB0"});
        QVERIFY(s.content().continueWatching().isEmpty());
        QCOMPARE(await(s.content().loadMediaStats()), (MediaStats{2, 2, 2}));
        for (const QString &key : f.store->keys())
            QVERIFY2(!f.store->getString(key).value_or(QString()).contains(u"fromA"), qPrintable(key));
    }

    void seriesPlaybackOverrides()
    {
        StateFixture f;
        f.store->setString(SeriesPlaybackOverrides::storeKey,
                           QStringLiteral("{\" srv \":{\"s1\":{\"mediaSourceIndex\":\"2\",\"audioStreamIndex\":1.5,"
                                          "\"subtitleStreamIndex\":true},\"s2\":{}},\"  \":{\"s3\":{\"audioStreamIndex\":1}}}"));
        f.load();
        AppState &s = *f.state;
        QCOMPARE(s.seriesOverrides().seriesPlaybackOverride(QStringLiteral("srv"), QStringLiteral(" s1 ")),
                 (SeriesPlaybackOverride{2, 2, std::nullopt}));
        QCOMPARE(s.seriesOverrides().all().size(), 1);
        QCOMPARE(s.seriesOverrides().all().value(QStringLiteral("srv")).size(), 1);

        const int before = f.notifications;
        await(s.seriesOverrides().setSeriesAudioStreamIndex(2, QStringLiteral(" srv "), QStringLiteral("s1")));
        QCOMPARE(f.notifications, before);
        await(s.seriesOverrides().setSeriesSubtitleStreamIndex(-1, QStringLiteral("srv"), QStringLiteral("s1")));
        QCOMPARE(s.seriesOverrides().seriesSubtitleStreamIndex(QStringLiteral("srv"), QStringLiteral("s1")), std::optional<int>(-1));
        await(s.seriesOverrides().setSeriesMediaSourceIndex(1, QStringLiteral(" "), QStringLiteral("s1")));
        QCOMPARE(s.seriesOverrides().seriesMediaSourceIndex(QStringLiteral("srv"), QStringLiteral("s1")), std::optional<int>(2));

        // Clearing the last field removes the series, then the server's map, then the key.
        await(s.seriesOverrides().setSeriesMediaSourceIndex(-1, QStringLiteral("srv"), QStringLiteral("s1")));
        await(s.seriesOverrides().setSeriesAudioStreamIndex({}, QStringLiteral("srv"), QStringLiteral("s1")));
        QVERIFY(f.store->contains(SeriesPlaybackOverrides::storeKey));
        await(s.seriesOverrides().setSeriesSubtitleStreamIndex({}, QStringLiteral("srv"), QStringLiteral("s1")));
        QVERIFY(s.seriesOverrides().all().isEmpty());
        QVERIFY(!f.store->contains(SeriesPlaybackOverrides::storeKey));

        await(s.seriesOverrides().setSeriesAudioStreamIndex(3, QStringLiteral("x"), QStringLiteral("y")));
        // Every key, in the designed order.
        QCOMPARE(*f.store->getString(SeriesPlaybackOverrides::storeKey),
                 u"{\"x\":{\"y\":{\"mediaSourceIndex\":null,\"audioStreamIndex\":3,\"subtitleStreamIndex\":null}}}");
        f.open();
        f.load();
        QCOMPARE(f.state->seriesOverrides().seriesAudioStreamIndex(QStringLiteral("x"), QStringLiteral("y")), std::optional<int>(3));
    }

    void localPlaybackHandoff()
    {
        StateFixture f;
        AppState &s = *f.state;
        const LocalPlaybackHandoff handoff{{{QStringLiteral("a.mkv"), QStringLiteral("http://127.0.0.1:1/a"), 0}}, 0,
                                           std::chrono::milliseconds(0), true};
        s.pendingLocalPlaybackHandoff = handoff;
        QCOMPARE(s.takeLocalPlaybackHandoff(), std::optional<LocalPlaybackHandoff>(handoff));
        QCOMPARE(s.takeLocalPlaybackHandoff(), std::nullopt);
    }

    void resolveServerAccess()
    {
        StateFixture f;
        AppState &s = *f.state;
        QCOMPARE(tavimo::resolveServerAccess(s).has_value(), false);

        ServerProfile active;
        active.id = QStringLiteral("a");
        active.serverType = MediaServerType::Brolt;
        active.baseUrl = QStringLiteral("HTTP://h:8096");
        active.token = QStringLiteral("ta");
        active.userId = QStringLiteral("ua");
        active.apiPrefix = QString();
        f.save({active}, active.id);

        const std::optional<ServerAccess> first = tavimo::resolveServerAccess(s);
        QVERIFY(first);
        QCOMPARE(first->session, (ServerAuthSession{"ta", "HTTP://h:8096", "ua", "", "http"}));
        QVERIFY(dynamic_cast<BroltEmbyLikeAdapter *>(first->adapter.get()));
        QVERIFY(tavimo::resolveServerAccess(s)->adapter != first->adapter);

        // A given profile is used on its own, never with the active server's credentials.
        ServerProfile other;
        other.id = QStringLiteral("o");
        other.baseUrl = QStringLiteral("other.lan:8096");
        other.token = QStringLiteral("to");
        other.userId = QStringLiteral("uo");
        QCOMPARE(tavimo::resolveServerAccess(s, other)->session,
                 (ServerAuthSession{"to", "other.lan:8096", "uo", "emby", "https"}));
        other.token.clear();
        QVERIFY(!tavimo::resolveServerAccess(s, other));
        other.token = QStringLiteral("to");
        other.baseUrl = QStringLiteral("ftp://h");
        QCOMPARE(tavimo::resolveServerAccess(s, other)->session.scheme, u"https");
        other.serverType = MediaServerType::Plex;
        QVERIFY(!tavimo::resolveServerAccess(s, other));
        other.serverType = MediaServerType::WebDav;
        QVERIFY(!tavimo::resolveServerAccess(s, other));
    }
};

QTEST_GUILESS_MAIN(TestServerContent)
#include "tst_server_content.moc"
