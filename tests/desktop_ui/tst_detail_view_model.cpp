/*
 * Runs the detail view model through its loads and checks two sides of each: the state the model
 * ends up with, and the requests the demo server recorded or the settings store kept. The tests
 * that need a server build a fresh DetailFixture, while those for the cache, the purge and the
 * sorting call the model's static functions on a store of their own or on plain lists. Expiry and
 * retry times follow a manual clock that a test advances itself, but the server's delays run in
 * real time, so those tests wait through the event loop. Where an order matters, a fault is set
 * before the load that is to meet it.
 */
#include "detail_fixture.h"

#include "core/guarded_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// 24 × 60 × 60 × 1000 milliseconds, the unit of lastAccessAtMs.
constexpr qint64 day = 86400000;

// Builds the text of a cache entry. The time is a QJsonValue so that a row can store it as a
// number or as text. QJsonObject writes its keys sorted, so items comes first here, while the
// model writes lastAccessAtMs first: reading must not depend on the order.
QString entry(const QJsonValue &lastAccess, const QJsonArray &items)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"lastAccessAtMs"_qs, lastAccess}, {u"items"_qs, items}}).toJson(QJsonDocument::Compact));
}

// The type can be overridden to make an item that the cache has to reject as not being a season.
QJsonObject season(const QString &id, int number, const QString &type = u"Season"_qs)
{
    return QJsonObject{{u"Id"_qs, id}, {u"Name"_qs, QString(u"Season "_qs + QString::number(number))},
                       {u"Type"_qs, type}, {u"IndexNumber"_qs, number}};
}

} // namespace

// The detail view model against the demo server: what each item type loads, the season cache,
// the synthetic seasons, the episode retries and the load guard.
class TestDetailViewModel : public QObject
{
    Q_OBJECT
private slots:
    void movieLoadsPlaybackInfoAndSimilarButNoSeasons()
    {
        DetailFixture d;
        auto vm = d.model(u"101"_qs, u"Movie"_qs);
        await(vm->load(true));
        QVERIFY2(vm->error().isEmpty(), qPrintable(vm->error()));
        QCOMPARE(vm->detail().name, u"Northern Lights"_qs);
        QVERIFY(!vm->people().isEmpty());
        QVERIFY(vm->seasons().isEmpty());
        QVERIFY(vm->episodes().isEmpty());
        QVERIFY(!vm->episodesLoading());
        QVERIFY(!vm->loading());
        QVERIFY(vm->playbackInfo());
        QCOMPARE(vm->playbackInfo()->mediaSources.size(), 2);
        QVERIFY(!vm->similar().isEmpty());
        // The item itself must not be offered as similar to itself.
        QVERIFY(!ids(vm->similar()).contains(u"101"_qs));
        const auto similar = d.server.requestsTo(u"/Users/*/Items/101/Similar"_qs);
        QCOMPARE(similar.size(), 1);
        QCOMPARE(similar.first().queryValue(u"Limit"_qs), u"36"_qs);
        QVERIFY(vm->access());
    }

    // The first load fills the cache under the series' id. A second model, opened on an episode of
    // that series, then has to find the same entry, with the store as the link between the two.
    void seriesFetchesSeasonsCachesThemAndPreviewsTheFirst()
    {
        DetailFixture d;
        auto vm = d.model(u"201"_qs, u"Series"_qs);
        await(vm->load(true));
        QCOMPARE(ids(vm->seasons()), (QStringList{u"201-1"_qs, u"201-2"_qs}));
        QCOMPARE(ids(vm->episodes()), (QStringList{u"201-1-1"_qs, u"201-1-2"_qs, u"201-1-3"_qs}));
        QVERIFY(!vm->episodesLoading());
        // A series gets no playback info, and the model must not even ask for it.
        QVERIFY(!vm->playbackInfo());
        QVERIFY(d.server.requestsTo(u"/Items/*/PlaybackInfo"_qs).isEmpty());

        const QString key = u"desktopSeasonsCache_v1:"_qs + d.profile.id + u":201"_qs;
        const QString stored = d.f.store.getString(key).value_or(QString());
        // QJsonObject would sort items before lastAccessAtMs, so this prefix fails if the entry is
        // written through a plain QJsonObject.
        QVERIFY(stored.startsWith(u"{\"lastAccessAtMs\":"_qs)); // the members keep their order
        const QJsonObject cached = QJsonDocument::fromJson(stored.toUtf8()).object();
        QCOMPARE(cached.value(u"lastAccessAtMs").toInteger(), d.clock.now().toMSecsSinceEpoch());
        QCOMPARE(cached.value(u"items").toArray().size(), 2);

        // A load that is not forced takes the seasons from the cache and asks the server for none.
        d.server.clearRequests();
        // Moves the time on so that the check at the end can tell a refreshed lastAccessAtMs from
        // the one the first load wrote.
        d.clock.advance(std::chrono::hours(1));
        auto again = d.model(u"201-2-1"_qs, u"Episode"_qs);
        QSignalSpy spy(again.get(), &DesktopDetailViewModel::changed);
        await(again->load());
        QCOMPARE(ids(again->seasons()), (QStringList{u"201-1"_qs, u"201-2"_qs}));
        QVERIFY(d.itemQueries(u"Season"_qs).isEmpty());
        // The preview follows the opened episode: 201-2-1 lists its own season 201-2, not the
        // first season.
        QCOMPARE(ids(again->episodes()), (QStringList{u"201-2-1"_qs, u"201-2-2"_qs, u"201-2-3"_qs}));
        QVERIFY(again->playbackInfo());
        const QJsonObject touched =
            QJsonDocument::fromJson(d.f.store.getString(key).value_or(QString()).toUtf8()).object();
        QCOMPARE(touched.value(u"lastAccessAtMs").toInteger(), d.clock.now().toMSecsSinceEpoch());
    }

    void seasonlessSeriesGetsSyntheticSeasons_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("episodes");
        QTest::newRow("series: preview through the fallback query")
            << u"203"_qs << u"Series"_qs << QStringList{u"203-e1"_qs, u"203-e2"_qs, u"203-e3"_qs};
        QTest::newRow("episode: its parent as the season")
            << u"203-e2"_qs << u"Episode"_qs << QStringList{u"203-e1"_qs, u"203-e2"_qs, u"203-e3"_qs};
    }
    // Item 203 has episodes but no seasons, so the model makes up one season that carries the id
    // 203 itself. Listing the children of that season therefore lists the episodes directly under
    // the series.
    void seasonlessSeriesGetsSyntheticSeasons()
    {
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QStringList, episodes);
        DetailFixture d;
        auto vm = d.model(id, type);
        await(vm->load(true));
        QCOMPARE(vm->seasons().size(), 1);
        const MediaItem &s = vm->seasons().first();
        QCOMPARE(s.id, u"203"_qs);
        QCOMPARE(s.name, u"第1季"_qs);
        QCOMPARE(s.seasonName, u"第1季"_qs);
        QCOMPARE(s.type, u"Season"_qs);
        QCOMPARE(s.parentIndexNumber, std::optional<qint64>(1));
        QCOMPARE(s.parentId, std::optional<QString>(u"203"_qs));
        QCOMPARE(ids(vm->episodes()), episodes);
        // Synthetic seasons never reach the cache.
        QVERIFY(!d.f.store.contains(u"desktopSeasonsCache_v1:"_qs + d.profile.id + u":203"_qs));
        if (type == u"Series") {
            const auto fallback = d.itemQueries(u"Episode"_qs);
            QVERIFY(!fallback.isEmpty());
            // The last episode query is the one examined, since others may have come before the
            // fallback.
            QCOMPARE(fallback.last().queryValue(u"ParentId"_qs), u"203"_qs);
            QCOMPARE(fallback.last().queryValue(u"Limit"_qs), u"200"_qs);
        }
    }

    void withoutSessionTheLoadFails_data()
    {
        QTest::addColumn<bool>("ownProfileWithoutToken");
        QTest::newRow("no active server") << false;
        // The active server's token is never lent to another server.
        QTest::newRow("another server without its own session") << true;
    }
    // Both rows must end in the same error. The first leaves the server, so no session is active;
    // the second keeps the session but opens the item through a copy of the profile with another
    // id and an empty token.
    void withoutSessionTheLoadFails()
    {
        QFETCH(bool, ownProfileWithoutToken);
        DetailFixture d;
        std::optional<ServerProfile> other;
        if (ownProfileWithoutToken) {
            other = d.profile;
            other->id = u"other"_qs;
            other->token.clear();
        } else {
            await(d.f.state.serverSessions().leaveServer());
        }
        auto vm = d.model(u"101"_qs, u"Movie"_qs, other);
        await(vm->load(true));
        QCOMPARE(vm->error(), u"No active media server session"_qs);
        QVERIFY(!vm->loading());
        QVERIFY(!vm->access());
    }

    // A failed detail request does not fail the page: the item given to the constructor stays,
    // error() stays empty and the playback info still loads.
    void failedDetailKeepsTheOpenedItem()
    {
        DetailFixture d;
        d.server.setFault(u"/Users/*/Items/101"_qs, {.status = 500});
        MediaItem opened = DetailFixture::item(u"101"_qs, u"Movie"_qs);
        opened.name = u"As opened"_qs;
        // Built directly so that the item carries a name of its own; had the server's detail been
        // applied, the name would be Northern Lights.
        DesktopDetailViewModel vm(d.f.state, opened);
        await(vm.load(true));
        QVERIFY(vm.error().isEmpty());
        QCOMPARE(vm.detail().name, u"As opened"_qs);
        QVERIFY(vm.playbackInfo());
    }

    void emptyPreviewIsRetriedOnItsSchedule_data()
    {
        // Counts the failing episode queries including the first preview, which is not a retry.
        // With 5, the preview and four retries fail and the fifth retry is filled; with 6, all
        // five retries fail too.
        QTest::addColumn<int>("emptyAnswers");
        QTest::addColumn<bool>("filledAtLast");
        QTest::newRow("filled on the first retry") << 1 << true;
        QTest::newRow("filled on the fifth retry") << 5 << true;
        QTest::newRow("never filled") << 6 << false;
    }
    void emptyPreviewIsRetriedOnItsSchedule()
    {
        QFETCH(int, emptyAnswers);
        QFETCH(bool, filledAtLast);
        DetailFixture d;
        // A season opened directly: the seasons request is one more failing item listing.
        d.server.setFault(u"/Users/*/Items"_qs, {.status = 500, .times = 1 + emptyAnswers});
        auto vm = d.model(u"201-1"_qs, u"Season"_qs);
        await(vm->load(true));
        QVERIFY(vm->episodes().isEmpty());
        QVERIFY(vm->episodesLoading());
        // With the seasons request failed, the opened season stands in as the only one.
        QCOMPARE(ids(vm->seasons()), QStringList{u"201-1"_qs});
        qsizetype asked = d.itemQueries(u"Episode"_qs).size();
        // Seconds before each retry, doubling from 1 to 16; after the fifth the model gives up.
        const int delays[] = {1, 2, 4, 8, 16};
        int retries = 0;
        for (const int seconds : delays) {
            // The model must already be sleeping before the clock moves, or its wait would be
            // counted from the later time.
            QCOMPARE(d.clock.pendingSleepers(), 1);
            // Stops 1 ms short, at 999 ms for the first retry, to show that none comes early.
            // Handling the events then gives a retry that woke too soon the chance to be seen.
            d.clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
            QCoreApplication::processEvents();
            QCOMPARE(d.itemQueries(u"Episode"_qs).size(), asked);
            d.clock.advance(std::chrono::milliseconds(1));
            QTRY_COMPARE(d.itemQueries(u"Episode"_qs).size(), asked + 1);
            ++asked;
            ++retries;
            if (retries >= emptyAnswers || retries == 5) { // filled, or given up after the fifth
                QTRY_VERIFY(!vm->episodesLoading());
                break;
            }
            // Another empty answer must schedule the next sleep before the loop advances the clock
            // again.
            QTRY_COMPARE(d.clock.pendingSleepers(), 1);
            QVERIFY(vm->episodesLoading());
        }
        QCOMPARE(vm->episodes().size(), filledAtLast ? 3 : 0);
        QCOMPARE(d.clock.pendingSleepers(), 0);
    }

    void onlyTheNewestLoadApplies()
    {
        DetailFixture d;
        // Delays only the first detail request, so the older load gets its answer after the newer
        // one has finished.
        d.server.setFault(u"/Users/*/Items/201"_qs, {.delayMs = 300, .times = 1});
        auto vm = d.model(u"201"_qs, u"Series"_qs);
        bool firstDone = false;
        // The coroutine uses the lambda's captures after it suspends, so the lambda is a named
        // local that outlives it, and the test waits for firstDone before it ends.
        auto first = [&]() -> QCoro::Task<> {
            QCoro::Task<> load = vm->load(true);
            co_await std::move(load);
            firstDone = true;
        };
        startGuarded(first());
        // load() sets the loading state before it first suspends, so it shows without running the
        // event loop.
        QVERIFY(vm->loading());
        // Makes sure the first load's request is the one that takes the delay before the second
        // load starts.
        QTRY_COMPARE(d.server.requestsTo(u"/Users/*/Items/201"_qs).size(), 1);
        await(vm->load()); // not forced while one runs: nothing
        await(vm->load(true));
        QCOMPARE(d.server.requestsTo(u"/Users/*/Items/201"_qs).size(), 2);
        QVERIFY(!vm->loading());
        QCOMPARE(vm->seasons().size(), 2);
        // Created after the second load has finished, so whatever it counts could only come from
        // the old one.
        QSignalSpy spy(vm.get(), &DesktopDetailViewModel::changed);
        QTRY_VERIFY(firstDone);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(d.server.requestsTo(u"/Users/*/Items/201/Similar"_qs).size(), 1); // the old load stopped
    }

    void releasedModelTakesNoResults()
    {
        DetailFixture d;
        d.server.setFault(u"/Users/*/Items/101"_qs, {.delayMs = 200});
        auto vm = d.model(u"101"_qs, u"Movie"_qs);
        QSignalSpy spy(vm.get(), &DesktopDetailViewModel::changed);
        bool done = false;
        auto loading = [&]() -> QCoro::Task<> {
            QCoro::Task<> load = vm->load(true);
            co_await std::move(load);
            done = true;
        };
        startGuarded(loading());
        // Taken after the load has started, so signals sent at the start are not mistaken for late
        // results.
        const int before = spy.count();
        // Released while the answer is still due. The coroutine must still run to its end, but
        // without signalling or applying anything.
        vm->release();
        QTRY_VERIFY(done);
        QCOMPARE(spy.count(), before);
        QVERIFY(vm->detail().name.isEmpty());
        QVERIFY(!vm->playbackInfo());
    }

    // Nothing is loaded here, so a request or a new store key could only come from the toggling.
    void favouriteLivesOnlyInMemory()
    {
        DetailFixture d;
        auto vm = d.model(u"101"_qs, u"Movie"_qs);
        const QStringList keys = d.f.store.keys();
        vm->toggleFavorite();
        QVERIFY(vm->isFavorite());
        vm->toggleFavorite();
        QVERIFY(!vm->isFavorite());
        QCOMPARE(d.f.store.keys(), keys);
        QVERIFY(d.server.requests().isEmpty());
    }

    void cacheEntriesLiveSevenDaysAfterLastUse_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("used");
        // The rows are dated from a clock of their own, so they rely on every ManualClock starting
        // at the same time; otherwise the rows 1 ms apart would miss the limit.
        const qint64 now = ManualClock().now().toMSecsSinceEpoch();
        // Stored in the wrong order, so that the result shows the restored seasons are sorted.
        const QJsonArray two{season(u"s2"_qs, 2), season(u"s1"_qs, 1)};
        QTest::newRow("exactly 7 days old") << entry(now - 7 * day, two) << true;
        QTest::newRow("1 ms older") << entry(now - 7 * day - 1, two) << false;
        QTest::newRow("time as text") << entry(QString::number(now - day), two) << true;
        QTest::newRow("no time") << entry(0, two) << false;
        QTest::newRow("no season among the items")
            << entry(now, QJsonArray{season(u"e1"_qs, 1, u"Episode"_qs)}) << false;
        QTest::newRow("items not a list") << entry(now, {}).replace(u"[]"_qs, u"{}"_qs) << false;
        QTest::newRow("not JSON") << u"{broken"_qs << false;
        QTest::newRow("a list, not an object") << u"[1,2]"_qs << false;
    }
    void cacheEntriesLiveSevenDaysAfterLastUse()
    {
        QFETCH(QString, value);
        QFETCH(bool, used);
        TempAppDirs dirs;
        SettingsStore store(dirs.root() + u"/s.json");
        ManualClock clock;
        // The arguments are item id, then server id, while the key has the server first. Spaces
        // around either id are trimmed.
        const QString key = DesktopDetailViewModel::seasonsCacheKey(u" 201 "_qs, u" srv "_qs);
        QCOMPARE(key, u"desktopSeasonsCache_v1:srv:201"_qs);
        store.setString(key, value);
        const auto seasons = DesktopDetailViewModel::restoreSeasonsFromCache(store, clock, u"201"_qs, u"srv"_qs);
        QCOMPARE(seasons.has_value(), used);
        // An entry that cannot be used is also removed from the store.
        QCOMPARE(store.contains(key), used);
        if (used) {
            QCOMPARE(ids(*seasons), (QStringList{u"s1"_qs, u"s2"_qs}));
            // Using an entry restarts its seven days, so the time must have been written back.
            const QJsonObject rewritten = QJsonDocument::fromJson(store.getString(key)->toUtf8()).object();
            QCOMPARE(rewritten.value(u"lastAccessAtMs").toInteger(), clock.now().toMSecsSinceEpoch());
        }
    }

    void purgeRunsAtMostEverySixHours()
    {
        TempAppDirs dirs;
        SettingsStore store(dirs.root() + u"/s.json");
        ManualClock clock;
        const qint64 now = clock.now().toMSecsSinceEpoch();
        const QJsonArray one{season(u"s1"_qs, 1)};
        store.setString(u"desktopSeasonsCache_v1:a:fresh"_qs, entry(now - 7 * day, one));
        store.setString(u"desktopSeasonsCache_v1:a:stale"_qs, entry(now - 7 * day - 1, one));
        store.setString(u"desktopSeasonsCache_v1:a:broken"_qs, u"nope"_qs);
        // As unreadable as the broken entry, but without the cache prefix, so the purge must leave
        // it.
        store.setString(u"other"_qs, u"nope"_qs);
        // The time of the last purge outlives a single store and clock, so one recorded earlier in
        // this process could make the next call do nothing.
        DesktopDetailViewModel::forgetSeasonCachePurge();
        DesktopDetailViewModel::purgeExpiredSeasonCache(store, clock);
        QCOMPARE(store.keys(), (QStringList{u"desktopSeasonsCache_v1:a:fresh"_qs, u"other"_qs}));

        // Within 6 hours a second purge leaves even an expired entry alone.
        clock.advance(std::chrono::hours(6));
        DesktopDetailViewModel::purgeExpiredSeasonCache(store, clock);
        QVERIFY(store.contains(u"desktopSeasonsCache_v1:a:fresh"_qs));
        clock.advance(std::chrono::milliseconds(1));
        DesktopDetailViewModel::purgeExpiredSeasonCache(store, clock);
        QCOMPARE(store.keys(), QStringList{u"other"_qs});
    }

    void ordersOfSeasonsAndEpisodes()
    {
        // The name doubles as the id, so the id lists below read as the sorted names.
        const auto make = [](const QString &name, std::optional<qint64> parent, std::optional<qint64> index) {
            MediaItem i;
            i.id = name;
            i.name = name;
            i.parentIndexNumber = parent;
            i.indexNumber = index;
            return i;
        };
        const QList<MediaItem> seasons{make(u"b"_qs, std::nullopt, 2), make(u"Specials"_qs, std::nullopt, std::nullopt),
                                       make(u"A"_qs, 2, 9), make(u"c"_qs, 1, 5)};
        // The parent number decides and the index stands in when it is missing: c is 1, A is 2 and
        // b is 2 by its index. Specials has neither and comes first. A and b tie and go by name,
        // not by their indexes 9 and 2.
        QCOMPARE(ids(DesktopDetailViewModel::sortSeasons(seasons)),
                 (QStringList{u"Specials"_qs, u"c"_qs, u"A"_qs, u"b"_qs}));
        const QList<MediaItem> episodes{make(u"x"_qs, 2, 1), make(u"B"_qs, 1, 2), make(u"a"_qs, 1, 2),
                                        make(u"y"_qs, std::nullopt, 5)};
        // Sorted by parent number, then index, then name without regard to case. y has no parent
        // number and leads, a comes before B at an equal 1 and 2, and x in season 2 is last
        // despite its index 1.
        QCOMPARE(ids(DesktopDetailViewModel::sortEpisodes(episodes)),
                 (QStringList{u"y"_qs, u"a"_qs, u"B"_qs, u"x"_qs}));
    }
};

QTEST_MAIN(TestDetailViewModel)
#include "tst_detail_view_model.moc"
