/*
 * Runs the library items page, its controller and the library page with real widgets and HTTP
 * requests, then checks the requests the server recorded, the settings left in the store and what
 * the widgets show. A typical case seeds the store, builds a page, starts it, lets it settle and
 * compares. Stored preferences and caches have to be written before the page or controller that
 * reads them is built. Debounce times and cache ages run on a manual clock, while network replies
 * and animations take real time and are awaited through the event loop. The demo server is shared
 * by the cases, so its request log and faults need care from one step to the next.
 */
#include "fake_http_server.h"
#include "library_items_fixture.h"
#include "running_replies.h"

#include "app/pages/library/library_page.h"
#include "app/pages/library/option_chip.h"
#include "ui/components/material_icons.h"
#include "ui/components/reveal_box.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

using Fixture = LibraryItemsFixture;


// The library items page against the demo server: every query it sends, paging, the extra
// loads under client filters, the reload rule, the stored preferences and the genre and year
// caches with a fixed clock.
class TestLibraryItemsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { demo(); }

    // Seeds every kind of filter at once and expects a single first query that already carries
    // them all. An unfiltered load followed by a corrected one would make the count 2.
    void restoredFiltersGoOutWithEveryQuery()
    {
        Fixture f;
        // Both ranges are stored upside down on purpose: rating 8 to 6 and years 2000 to 1990. The
        // query has to put them in order, while the fields go on showing what was stored.
        f.store.setString(f.prefsKey(),
                          u"{\"sortBy\":\"CommunityRating\",\"sortOrder\":\"Ascending\",\"minRating\":8,\"maxRating\":6,"
                          "\"yearFrom\":2000,\"yearTo\":1990,\"selectedGenres\":[\"G10\",\"G1\"],"
                          "\"seriesStatus\":\"continuing\",\"played\":\"unplayed\",\"favorite\":\"favorite\"}"_qs);
        auto page = f.page();
        page->start();
        f.settle(page->controller());
        const QList<DemoMediaServer::Request> loads = itemRequests(u"30"_qs);
        QCOMPARE(loads.size(), 1);
        const DemoMediaServer::Request &r = loads.first();
        QCOMPARE(r.queryValue(u"IncludeItemTypes"_qs), u"Series"_qs);
        QCOMPARE(r.queryValue(u"StartIndex"_qs), u"0"_qs);
        QCOMPARE(r.queryValue(u"SortBy"_qs), u"CommunityRating"_qs);
        QCOMPARE(r.queryValue(u"SortOrder"_qs), u"Ascending"_qs);
        // The genres are stored as G10, G1 but sent as G1|G10, so the query does not follow the
        // stored order. The separator is a bar, while the years use a comma.
        QCOMPARE(r.queryValue(u"Genres"_qs), u"G1|G10"_qs);
        // The server gets a list of years rather than a range, so 2000 to 1990 becomes the eleven
        // years 1990 to 2000, both ends included.
        QCOMPARE(r.queryValue(u"Years"_qs).split(u','), (QStringList{u"1990"_qs, u"1991"_qs, u"1992"_qs, u"1993"_qs,
                                                                      u"1994"_qs, u"1995"_qs, u"1996"_qs, u"1997"_qs,
                                                                      u"1998"_qs, u"1999"_qs, u"2000"_qs}));
        // The lower of the two stored ratings, 8 and 6, is sent as the minimum. Comparing as
        // numbers lets 6 and 6.0 both pass.
        QCOMPARE(r.queryValue(u"MinCommunityRating"_qs).toDouble(), 6.0);
        QCOMPARE(r.queryValue(u"IsPlayed"_qs).toLower(), u"false"_qs);
        QCOMPARE(r.queryValue(u"IsFavorite"_qs).toLower(), u"true"_qs);
        QCOMPARE(r.queryValue(u"SeriesStatus"_qs), u"Continuing"_qs);
        // The fields show the restored bounds; the pill counts five groups.
        QCOMPARE(page->field(LibraryItemsController::Field::minRating)->text(), u"8.0"_qs);
        QCOMPARE(page->field(LibraryItemsController::Field::yearFrom)->text(), u"2000"_qs);
        // Rating, years, genres, series status, played and favorite make 6: a range counts once
        // although it has two bounds, and so do the two genres.
        QCOMPARE(page->controller().filterState().filterPillText(), u"筛选（6）"_qs);
    }

    // Scrolls with a position and a maximum of 1000. At 500 there are 500 left and nothing loads;
    // at 681 there are 319 left and the second page of 30 is fetched from offset 30. The limit
    // lies somewhere between those two distances.
    void pagesOf30WithinReachOfTheEnd()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        QCOMPARE(f.state.content().getItems(big).size(), 30);
        QCOMPARE(f.state.content().getTotal(big), qint64(bigCount));
        c.onScroll(500, 1000); // 500 short of the end: nothing
        // A load marks itself as running within the onScroll call, so this check needs no waiting.
        QVERIFY(!c.loading());
        c.onScroll(681, 1000);
        QTRY_COMPARE(f.state.content().getItems(big).size(), 60);
        QCOMPARE(column(itemRequests(u"30"_qs), u"StartIndex"_qs), (QStringList{u"0"_qs, u"30"_qs}));
        QCOMPARE(page->gridItemCount(), 60);
    }

    // When the filters applied on the client leave nothing to show, the controller loads on by
    // itself, but only three times; after that the user has to ask. The first page has 30 items
    // and the automatic ones 200, so they start at 30, 230 and 430.
    void extraLoadsWhileClientFiltersRejectEverything()
    {
        Fixture f;
        // The upper bound never reaches the server, and every item is rated 1 or more.
        f.store.setString(f.prefsKey(), u"{\"maxRating\":0.5}"_qs);
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        // Both conditions are needed, because the counter can reach 3 while the third load is
        // still running.
        QTRY_VERIFY_WITH_TIMEOUT(c.emptyAutoLoadCount() == 3 && !c.loading(), 20000);
        // Gives a fourth automatic load time to show itself before the counter is read again.
        QTest::qWait(20);
        QCOMPARE(c.emptyAutoLoadCount(), 3);
        const QList<DemoMediaServer::Request> loads = itemRequests();
        // The library check and the years scan use the same items route, so their limits are taken
        // out before the page loads are compared.
        QStringList limits = column(loads, u"Limit"_qs);
        limits.removeAll(u"1"_qs);   // the library check
        limits.removeAll(u"500"_qs); // the years scan
        QCOMPARE(limits, (QStringList{u"30"_qs, u"200"_qs, u"200"_qs, u"200"_qs}));
        QCOMPARE(column(itemRequests(u"200"_qs), u"StartIndex"_qs), (QStringList{u"30"_qs, u"230"_qs, u"430"_qs}));
        auto *noMatch = page->findChild<QLabel *>(u"libraryItemsNoMatch"_qs);
        QCOMPARE(noMatch->text(), u"没有匹配的项目"_qs);
        auto *more = page->findChild<QToolButton *>(u"libraryItemsContinue"_qs);
        QVERIFY(!more->isHidden());
        // The button continues where the automatic loads stopped: 30 + 3 * 200 = 630.
        more->click();
        QTRY_COMPARE(itemRequests(u"200"_qs).size(), 4);
        QCOMPARE(itemRequests(u"200"_qs).last().queryValue(u"StartIndex"_qs), u"630"_qs);
    }

    // Changes that arrive during a load are gathered into one reload from offset 0 once that load
    // has ended. The second half shows which changes of the rating bounds lead to a query at all.
    void oneReloadWhenTheQueryChangesDuringALoad()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        demo().clearRequests();
        // The fault holds back one reply for 300 ms, which keeps the next page in flight while the
        // four changes below are made.
        demo().setFault(itemsPath, {.delayMs = 300, .times = 1});
        c.onScroll(1000, 1000);
        QVERIFY(c.loading());
        c.filterState().setSort(LibraryItemsSortBy::runtime, LibraryItemsSortOrder::ascending);
        c.filterState().toggleGenre(u"G3"_qs);
        // Played is set and taken back before the load ends, so these two calls leave no trace in
        // the final query; only the sort and the genre do.
        c.filterState().setPlayed(PlayedFilter::played);
        c.filterState().setPlayed(PlayedFilter::all);
        QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && itemRequests(u"30"_qs).size() == 2, 10000);
        // The wait above ends as soon as two requests are there. This pause would let an unwanted
        // third one arrive before the count is checked again.
        QTest::qWait(50);
        const QList<DemoMediaServer::Request> loads = itemRequests(u"30"_qs);
        QCOMPARE(loads.size(), 2);
        QCOMPARE(loads[1].queryValue(u"StartIndex"_qs), u"0"_qs);
        QCOMPARE(loads[1].queryValue(u"SortBy"_qs), u"Runtime"_qs);
        QCOMPARE(loads[1].queryValue(u"Genres"_qs), u"G3"_qs);

        // A client-only bound changes no query; the lower bound does, 240 ms after the last key.
        demo().clearRequests();
        page->field(LibraryItemsController::Field::maxRating)->setText(u""_qs);
        c.filterState().setFieldText(LibraryItemsController::Field::maxRating, u"9"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterState().filterApplyPending());
        QCOMPARE(c.filterState().filters().maxRating, std::optional<double>(9));
        // The second text comes 200 ms after the first and starts the wait over. At 239 ms after
        // it, 439 ms after the first, the change is still pending, and one more millisecond
        // applies it.
        c.filterState().setFieldText(LibraryItemsController::Field::minRating, u"1"_qs);
        f.clock.advance(200ms);
        c.filterState().setFieldText(LibraryItemsController::Field::minRating, u"12"_qs);
        f.clock.advance(239ms);
        // Gives a timer that is already due the chance to fire, so the pending check below cannot
        // pass merely because no events were handled.
        QCoreApplication::processEvents();
        QVERIFY(c.filterState().filterApplyPending());
        f.clock.advance(1ms);
        // The log was cleared before the upper bound was set to 9, so a count of one also shows
        // that the upper bound sent nothing.
        QTRY_COMPARE(itemRequests(u"30"_qs).size(), 1);
        // The typed 12 is limited to 10, which is above the upper bound of 9. The query orders the
        // pair and sends 9, while the filter and the stored preferences keep 10 as the lower
        // bound.
        QCOMPARE(itemRequests(u"30"_qs).first().queryValue(u"MinCommunityRating"_qs).toDouble(), 9.0);
        QCOMPARE(c.filterState().filters().minRating, std::optional<double>(10));
        // The stored preferences follow every change.
        const QJsonObject stored = QJsonDocument::fromJson(f.store.getString(f.prefsKey())->toUtf8()).object();
        QCOMPARE(stored.value(u"minRating").toDouble(), 10.0);
        QCOMPARE(stored.value(u"sortBy").toString(), u"Runtime"_qs);
    }

    // A single year picked by chip and a typed range exclude each other, and the later action
    // wins. Applying a typed bound clears the chip, and picking a chip clears both the typed text
    // and the applied range.
    void yearChipsAndFieldsReplaceEachOther()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        c.filterState().toggleYear(2001);
        QCOMPARE(c.filterState().filters().selectedYear, std::optional<int>(2001));
        c.filterState().setFieldText(LibraryItemsController::Field::yearFrom, u"1990"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterState().filterApplyPending());
        QCOMPARE(c.filterState().filters().selectedYear, std::optional<int>());
        QCOMPARE(c.filterState().filters().yearFrom, std::optional<int>(1990));
        // A chip cancels a pending field change and empties the fields.
        c.filterState().setFieldText(LibraryItemsController::Field::yearTo, u"1995"_qs);
        c.filterState().toggleYear(2002);
        // 300 ms is past the 240 ms delay, so a leftover change to 1995 would be applied here and
        // would drop the chip's 2002.
        f.clock.advance(300ms);
        QCoreApplication::processEvents();
        QCOMPARE(c.filterState().filters().selectedYear, std::optional<int>(2002));
        QCOMPARE(c.filterState().filters().yearTo, std::optional<int>());
        QCOMPARE(c.filterState().fieldText(LibraryItemsController::Field::yearFrom), QString());
        // Toggling the selected year a second time clears it.
        c.filterState().toggleYear(2002);
        QCOMPARE(c.filterState().filters().selectedYear, std::optional<int>());
    }

    // Three pages are opened one after the other on the same store: the first fills the cache, the
    // second lives on it and the third finds that the library has changed.
    void genresFetchedCachedAndCheckedForChanges()
    {
        Fixture f;
        {
            // The page is destroyed at the end of the block, so the next one can get the lists
            // only from the store or the server.
            auto page = f.page();
            page->start();
            f.settle(page->controller());
        }
        QCOMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 1); // no cache: forced
        // The manual clock has not moved since the page was built, so the stored times can be
        // compared exactly.
        const qint64 now = f.clock.now().toMSecsSinceEpoch();
        const QJsonObject cache = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
        // QJsonObject returns its keys in sorted order, so this list has to stay alphabetical.
        QCOMPARE(cache.keys(), (QStringList{u"fetchedAt"_qs, u"genres"_qs, u"libraryLatestItemId"_qs,
                                            u"librarySignatureAt"_qs, u"libraryTotal"_qs, u"years"_qs,
                                            u"yearsFetchedAt"_qs}));
        QCOMPARE(cache.value(u"genres").toArray().size(), 25);
        QCOMPARE(cache.value(u"years").toArray().first().toInt(), 2019); // newest first
        QCOMPARE(cache.value(u"fetchedAt").toInteger(), now);
        QCOMPARE(cache.value(u"yearsFetchedAt").toInteger(), now);
        QCOMPARE(cache.value(u"libraryTotal").toInteger(), qint64(bigCount));
        QCOMPARE(cache.value(u"libraryLatestItemId").toString(), u"big-1233"_qs);
        // The library check asks for the newest item alone; the year scan's pages may come after it.
        const QList<DemoMediaServer::Request> checks = itemRequests(u"1"_qs);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().queryValue(u"SortBy"_qs), u"DateCreated"_qs);

        // A fresh cache spares the fetch; an unchanged library forces nothing.
        demo().clearRequests();
        // A cache that is 24 hours old still counts as fresh, as the missing Filters request below
        // shows.
        f.clock.advance(24h);
        {
            auto page = f.page();
            LibraryItemsController &c = page->controller();
            page->start();
            f.settle(c);
            QCOMPARE(c.filterLists().availableGenres()->size(), 25);
            QCOMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 0);
            // 25 genres show 18 chips and the more chip.
            QCOMPARE(c.shownGenreOptions().size(), 18);
            QCOMPARE(c.genresToggleText(), u"更多(25)"_qs);
            c.filterState().toggleGenresExpanded();
            QCOMPARE(c.shownGenreOptions().size(), 25);
            QCOMPARE(c.genresToggleText(), u"收起"_qs);
        }

        // A new item in the library forces a reload at once.
        demo().library().addExtraItem(bigMovie(bigCount));
        // Empties the log so that the one Filters request awaited below can only come from the
        // third page.
        demo().clearRequests();
        {
            // The clock has not moved since the second page, which accepted a cache of this same
            // age. The fetch is therefore due to the new item and not to the cache's age.
            auto page = f.page();
            page->start();
            f.settle(page->controller());
            QTRY_COMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 1);
            // Lets the forced fetch finish, since the cache is read from the store right after
            // this block.
            f.settle(page->controller());
        }
        const QJsonObject after = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
        QCOMPARE(after.value(u"libraryLatestItemId").toString(), u"big-" + QString::number(bigCount));
    }

    // With no years from the server, the controller reads them from the items themselves in pages
    // of 500, puts them newest first and stores them with the time of the scan.
    void yearScanWhenTheServerOffersNoYears()
    {
        Fixture f;
        // Filters fail; the genre list then comes from the plain genre route, without years.
        demo().setFault(u"*/Filters"_qs, {.status = 500});
        // The cache is dated one millisecond after the epoch and has no years, so it is far too
        // old to spare a fetch.
        f.store.setString(f.cacheKey(), u"{\"genres\":[\"x\"],\"years\":[],\"fetchedAt\":1}"_qs);
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        const LibraryFilterLists &lists = c.filterLists();
        // The years are an optional list: unset means not known yet, and an empty list is not the
        // awaited result either. The reference above sees the update because it refers to the
        // controller's own lists.
        QTRY_VERIFY_WITH_TIMEOUT(lists.availableYears() && !lists.availableYears()->isEmpty(), 20000);
        const QList<DemoMediaServer::Request> scan = itemRequests(u"500"_qs);
        // The scan asks only for the two fields a year can be taken from, and the third page, from
        // 1000, is the last one needed for this library.
        QCOMPARE(column(scan, u"StartIndex"_qs), (QStringList{u"0"_qs, u"500"_qs, u"1000"_qs}));
        QCOMPARE(scan.first().queryValue(u"Fields"_qs), u"ProductionYear,PremiereDate"_qs);
        QCOMPARE(c.filterLists().availableYears()->size(), 120);
        QCOMPARE(c.filterLists().availableYears()->first(), 2019);
        const QJsonObject cache = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
        QCOMPARE(cache.value(u"years").toArray().size(), 120);
        QCOMPARE(cache.value(u"yearsFetchedAt").toInteger(), f.clock.now().toMSecsSinceEpoch());
    }

    // The scan must end by noticing that a page brings no item it has not seen, since neither the
    // offset nor the total can tell it to stop. The first request brings a and b, the second
    // brings them again, and that ends it.
    void yearScanEndsOnAPageWithoutNewItems()
    {
        // A server that ignores StartIndex and reports no total: the same page forever.
        FakeHttpServer server;
        // Item b has no ProductionYear, so its 2004 can only come from PremiereDate. The two years
        // also check that both sources are read.
        const QByteArray page = R"({"Items":[{"Id":"a","Name":"A","Type":"Movie","ProductionYear":1999},
                                             {"Id":"b","Name":"B","Type":"Movie","PremiereDate":"2004-03-01T00:00:00Z"}],
                                    "TotalRecordCount":0})";
        // The filter and genre routes fail, so they cannot supply years; any other path gets the
        // same page whatever its query says.
        server.onHandler("*", u"/*"_qs, [page](const RecordedRequest &r) {
            if (r.path.contains(u"Filters") || r.path.contains(u"Genres"))
                return FakeResponse::json(500, "{}");
            return FakeResponse::json(200, page);
        });
        // This case needs its own server, so it builds the store, the state and the clock by hand.
        // The clock is declared before the controller that holds a pointer to it and is therefore
        // destroyed after it.
        TempAppDirs dirs;
        SettingsStore store{dirs.root() + u"/settings.json"};
        InMemorySecretStore secrets;
        AppState state{store, secrets};
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{u"fake"_qs, MediaServerType::Emby, u"Fake"_qs,
                                                   server.baseUrl().toString(), u"tok"_qs, u"uid"_qs});
        ManualClock clock;
        LibraryItemsController c(state, u"lib"_qs, u"Lib"_qs, {.clock = &clock});
        // The scan is started directly with the current key, without a page, and reports itself as
        // running before the call returns.
        c.filterLists().maybeScanYearsFromServer(c.filterLists().serverGenresKey());
        QVERIFY(c.filterLists().yearsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!c.filterLists().yearsScanning(), 10000);
        QCOMPARE(c.filterLists().availableYears(), std::optional<QList<int>>(QList<int>{2004, 1999}));
        int scans = 0;
        // Scan requests are recognized by their limit of 500. There are two: the one that found
        // the years and the repeat that ended the scan.
        for (const RecordedRequest &r : server.requests())
            scans += r.rawQuery.contains("Limit=500") ? 1 : 0;
        QCOMPARE(scans, 2);
    }

    // A scan belongs to the filter key it was started for. When the series status changes during
    // the scan, its years must not be stored under the old key or the new one.
    void seriesStatusChangeDropsARunningScan()
    {
        Fixture f;
        // The delay applies to every items request here and keeps the scan's first page on its way
        // while the status is changed.
        demo().setFault(itemsPath, {.delayMs = 300});
        f.store.setString(f.cacheKey(), u"{\"genres\":[\"x\"],\"years\":[],\"fetchedAt\":1}"_qs);
        // The controller is used alone and never started, so no first page load mixes with the
        // scan.
        LibraryItemsController c(f.state, big, u"Big"_qs, {.clock = &f.clock});
        c.filterLists().maybeScanYearsFromServer(c.filterLists().serverGenresKey());
        QVERIFY(c.filterLists().yearsScanning());
        c.filterState().setSeriesStatus(SeriesStatusFilter::ended);
        QTRY_VERIFY_WITH_TIMEOUT(!c.filterLists().yearsScanning(), 10000);
        // The demo library's newest year is 2019 and years are stored newest first, so a list
        // written by the scan would begin with 20. The key may also be absent, which counts as not
        // written.
        QVERIFY(!f.store.getString(f.cacheKey(u"Series"_qs)).value_or(QString()).contains(u"\"years\":[20"));
        // The seeded cache has no yearsFetchedAt, so finding one would mean that the dropped scan
        // had written its result.
        QVERIFY(!f.store.getString(f.cacheKey()).value_or(QString()).contains(u"yearsFetchedAt"));
        demo().clearFaults();
    }

    // Follows a custom prefix from refused to accepted input, then pins the panel. Refused text
    // stays in the field so that the user can correct it.
    void filterPanelAndCustomPrefixes()
    {
        Fixture f;
        // The prefix filters are switched on before the page is built.
        await(f.state.appearanceSettings().setLibraryCustomPrefixFiltersEnabled(true));
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        // The page is never shown in this case, so isVisible would be false either way; isHidden
        // reads the panel's own state.
        QVERIFY(page->filterPanel()->isHidden());
        c.filterState().toggleFilterPanel();
        QVERIFY(!page->filterPanel()->isHidden());
        QVERIFY(c.filterState().filterPillHighlighted());
        QSignalSpy snacks(&c, &LibraryItemsController::snackRequested);
        c.filterState().setFieldText(LibraryItemsController::Field::customPrefix, u"语言"_qs);
        QVERIFY(!c.filterState().addCustomPrefixFromInput());
        QCOMPARE(snacks.first().first().toString(), u"格式：前缀:值（如 语言:中文）"_qs);
        QCOMPARE(c.filterState().fieldText(LibraryItemsController::Field::customPrefix), u"语言"_qs); // kept as typed
        // The full-width colon is accepted as a separator too, and the chip shows the plain one.
        c.filterState().setFieldText(LibraryItemsController::Field::customPrefix, u"语言：中文"_qs);
        QVERIFY(c.filterState().addCustomPrefixFromInput());
        QVERIFY(page->findChip(u"语言:中文 ×"_qs));
        QVERIFY(page->findChip(u"清空"_qs));
        QCOMPARE(c.filterState().filterPillText(), u"筛选（1）"_qs);

        // Pinned: always shown and highlighted, and the pill does nothing.
        await(f.state.appearanceSettings().setLibraryFilterPanelPinned(true));
        // The panel was left open by the single toggle above, so without the pin this call would
        // close it.
        c.filterState().toggleFilterPanel(); // would close an unpinned panel
        QVERIFY(c.filterState().filterPanelVisible());
        // A second toggle rules out that the pill merely flipped a state that shows up one click
        // later.
        c.filterState().toggleFilterPanel();
        QVERIFY(c.filterState().filterPanelVisible());
    }

    // Checks the animated box around the panel in a shown window, since visibility and heights on
    // screen mean nothing before that.
    void filterPanelOpensAndClosesOnScreen()
    {
        Fixture f;
        auto page = f.page();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        LibraryItemsController &c = page->controller();
        RevealBox *box = page->filterPanelBox();
        QVERIFY(box->isHidden());
        c.filterState().toggleFilterPanel();
        // The animation has to be running as soon as the toggle returns, with the panel already
        // visible inside the growing box.
        QVERIFY(box->animating());
        QVERIFY(page->filterPanel()->isVisible());
        QTRY_VERIFY(!box->animating());
        QTRY_COMPARE(box->height(), page->filterPanel()->height());
        QVERIFY(box->height() > 0);
        // Closing keeps the rows on screen while they shrink away, then they take no room.
        c.filterState().toggleFilterPanel();
        QVERIFY(page->filterPanel()->isVisible());
        QTRY_VERIFY(page->filterPanel()->isHidden());
        QVERIFY(box->isHidden());
        // A closed box must ask for no height, or the layout would keep a gap above the grid.
        QCOMPARE(box->heightForWidth(page->width()), 0);
        // Reopened half-way through a close, it opens again from where it was.
        c.filterState().toggleFilterPanel();
        QTRY_VERIFY(!box->animating());
        c.filterState().toggleFilterPanel();
        // This toggle follows the closing one directly, so the close is turned back before it can
        // finish, and the progress has to end at 1 again.
        c.filterState().toggleFilterPanel();
        QVERIFY(box->isOpen());
        QTRY_VERIFY(!box->animating());
        QVERIFY(page->filterPanel()->isVisible());
        QCOMPARE(box->progress(), 1.0);
    }

    // The sort menu opened with a click on the sort pill: one entry per field with the current one
    // checked, and the direction row with its order's icon at its end, for either order.
    void sortMenuShowsTheOrderAndItsIcon()
    {
        Fixture f;
        auto page = f.page();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        f.settle(page->controller());
        for (const auto &[order, text, icon] :
             {std::tuple{LibraryItemsSortOrder::descending, u"方向：降序"_qs, u"arrow_downward"_qs},
              std::tuple{LibraryItemsSortOrder::ascending, u"方向：升序"_qs, u"arrow_upward"_qs}}) {
            // The button is clicked only if the page is not in the wanted order yet, because a
            // click on it flips the order.
            if (page->controller().filterState().filters().sortOrder != order)
                QTest::mouseClick(page->findChild<QToolButton *>(u"libraryItemsSortOrder"_qs), Qt::LeftButton);
            f.settle(page->controller());
            // These start out empty and false, so the comparisons after the click fail if the menu
            // or its direction row is never found.
            QString direction, shownIcon, actionTexts;
            bool iconAtTheEnd = false, disabled = false;
            // Queued before the click, because an open menu can keep the click from returning
            // until it closes. The callback writes to locals of this pass by reference, so the
            // pass must not end before the callback has run.
            QTimer::singleShot(0, page.get(), [&] {
                QMenu *menu = nullptr;
                // The assignment is repeated on each try until the popup is a menu. A failure here
                // leaves only the callback, not the test function.
                QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
                for (QAction *a : menu->actions())
                    actionTexts += a->text() + u'|';
                if (auto *row = menu->findChild<QWidget *>(u"libraryItemsSortDirection"_qs)) {
                    disabled = !row->isEnabled();
                    for (QLabel *l : row->findChildren<QLabel *>())
                        if (!l->text().isEmpty())
                            direction = l->text();
                    if (auto *i = row->findChild<QLabel *>(u"libraryItemsSortDirectionIcon"_qs)) {
                        shownIcon = MaterialIcons::nameOf(i);
                        // The icon counts as being at the end if its right edge lies within the
                        // last 40 pixels of the row. This has to be read while the menu is open,
                        // since a closed menu's children are not visible.
                        iconAtTheEnd = i->geometry().right() > row->width() - 40 && i->isVisible();
                    }
                }
                // Closes the menu, which also lets a click that is waiting for it return.
                QTest::keyClick(menu, Qt::Key_Escape);
            });
            OptionChip *pill = page->findChild<OptionChip *>(u"libraryItemsSortPill"_qs);
            QVERIFY(pill);
            QTest::mouseClick(pill, Qt::LeftButton);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QCOMPARE(direction, text);
            QCOMPARE(shownIcon, icon);
            QVERIFY(iconAtTheEnd);
            // The direction row only tells the order; it is disabled so that it cannot be chosen
            // like a sort field.
            QVERIFY(disabled);
            // Icon names such as arrow_upward must not turn up as text in the entries.
            QVERIFY2(!actionTexts.contains(u"arrow"_qs), qPrintable(actionTexts));
        }
    }

    // With a callback, the item goes to the callback and the page asks to be closed, giving
    // openedItem as the reason. Without one, the controller asks for the detail page and stays
    // open.
    void openingAnItem()
    {
        Fixture f;
        MediaItem item;
        item.id = u"big-1"_qs;
        QString received;
        auto handed = f.page({.onOpenItem = [&](const MediaItem &i) { received = i.id; }});
        QSignalSpy closes(&handed->controller(), &LibraryItemsController::closeRequested);
        handed->controller().openItem(item);
        QCOMPARE(received, item.id);
        QCOMPARE(closes.first().first().toString(), u"openedItem"_qs);

        auto plain = f.page();
        QSignalSpy details(&plain->controller(), &LibraryItemsController::detailRequested);
        QSignalSpy none(&plain->controller(), &LibraryItemsController::closeRequested);
        plain->controller().openItem(item);
        QCOMPARE(details.size(), 1);
        QCOMPARE(none.size(), 0);
    }

    // onGridScrolled takes the new position and the distance moved, and the visibility falls from
    // 1 to 0 over 220 pixels. After 110 it is 1 - 110 / 220 = 0.5.
    void controlsCollapseOver220()
    {
        Fixture f;
        LibraryItemsController c(f.state, big, u"Big"_qs, {.clock = &f.clock});
        c.onGridScrolled(110, 110);
        QCOMPARE(c.topControlsVisibility(), 0.5);
        // 110 + 140 is 250, but the sum stops at 220. Scrolling back 55 therefore leaves 165 and
        // gives 1 - 165 / 220 = 0.25; without the stop it would be about 0.11.
        c.onGridScrolled(250, 140);
        QCOMPARE(c.topControlsVisibility(), 0.0);
        c.onGridScrolled(195, -55);
        QCOMPARE(c.topControlsVisibility(), 0.25);
        c.onGridScrolled(195, 0.05); // too small to count
        QCOMPARE(c.topControlsVisibility(), 0.25);
        // Scrolling back 195 from 165 would go below zero, so the sum stops there and the controls
        // are fully shown.
        c.onGridScrolled(0, -195);
        QCOMPARE(c.topControlsVisibility(), 1.0);
    }

    // A first load that fails must end as an error with a message, neither loading on nor looking
    // like an empty library.
    void failedFirstLoadShowsTheError()
    {
        Fixture f;
        // The fault has no limit on its uses, so a repeated request would fail as well. It is
        // cleared at the end because later cases use the same server.
        demo().setFault(itemsPath, {.status = 500});
        auto page = f.page();
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().error().has_value(), 10000);
        QTRY_VERIFY(!page->controller().loading());
        QCOMPARE(page->controller().content().kind, LibraryItemsController::ContentKind::error);
        // Only the beginning is compared, because the text in the brackets depends on the failure.
        QVERIFY(page->messageLabel()->text().startsWith(u"拉取媒体列表失败（"_qs));
        demo().clearFaults();
    }

    // ---- library page

    void libraryLayoutIsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("list");
        // Blanks around the value and its case are ignored when the layout is read.
        QTest::newRow("LIST with blanks") << u"  LIST "_qs << true;
        QTest::newRow("list") << u"list"_qs << true;
        QTest::newRow("grid") << u"grid"_qs << false;
        // A null string makes the test store nothing, so this row covers a missing setting. Like
        // an unknown value, it falls back to the grid.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other") << u"tiles"_qs << false;
    }

    // Reads the stored layout, then clicks the button and expects the other layout in the store in
    // its plain lowercase form.
    void libraryLayoutIsStored()
    {
        QFETCH(QString, stored);
        QFETCH(bool, list);
        Fixture f;
        if (!stored.isNull())
            f.store.setString(u"library_page_layout_v1"_qs, stored);
        LibraryPage page(f.state);
        QCOMPARE(page.controller().layout() == LibraryPageLayout::list, list);
        // The tooltip names the layout a click would lead to, not the current one.
        QCOMPARE(page.layoutButton()->toolTip(), list ? u"矩形视图"_qs : u"条形视图"_qs);
        page.layoutButton()->click();
        QCOMPARE(f.store.getString(u"library_page_layout_v1"_qs), std::optional<QString>(list ? u"grid"_qs : u"list"_qs));
    }

    // Goes from the empty page through refreshing, sorting and hiding to a change of server, all
    // on one page object that has to follow the state.
    void libraryPageListsHidesAndSorts()
    {
        Fixture f;
        LibraryPage page(f.state);
        QCOMPARE(page.bodyText(), u"暂无媒体库，点击右上角刷新重试"_qs);
        await(f.state.serverSessions().refreshLibraries());
        QTRY_VERIFY(!page.entries().isEmpty());
        const int count = int(f.state.libraries().size());
        QVERIFY(count >= 3);
        // Sorting changes the order in the state itself, so the names are read from there and not
        // from the page's entries.
        page.sortButton()->click();
        QStringList names;
        for (const LibraryInfo &l : f.state.libraries())
            names.append(l.name);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end()); // by code units, case-sensitive
        QCOMPARE(names, sorted);
        const QString id = f.state.libraries().first().id;
        auto *hide = page.entries().first()->findChild<QToolButton *>(u"libraryHideButton"_qs);
        QCOMPARE(hide->toolTip(), u"屏蔽"_qs);
        await(f.state.toggleLibraryHidden(id));
        QVERIFY(f.state.isLibraryHidden(id));
        QCOMPARE(page.entries().size(), count); // still listed, faded
        // The button is looked up again because the entry may have been rebuilt when the library
        // was hidden.
        hide = page.entries().first()->findChild<QToolButton *>(u"libraryHideButton"_qs);
        QCOMPARE(hide->toolTip(), u"取消屏蔽"_qs);
        QVERIFY(page.controller().hasCovers());
        // Covers depend on the kind of server: the page has them with the demo server and no
        // longer does once a WebDAV server is active.
        f.state.setActiveServerInfo(ActiveServerInfo{u"dav"_qs, MediaServerType::WebDav, u"Dav"_qs,
                                                     u"http://127.0.0.1:1/"_qs, u"pw"_qs, u"u"_qs});
        QVERIFY(!page.controller().hasCovers());
    }

    // The page is destroyed, as the navigator does on back, while each of its loads is held by
    // the server; the load then ends, answered or failed, with the page gone.
    void leftWhileALoadRuns_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("fails");
        // Each of the two routes is held once with a normal answer and once with an error, which
        // makes four rows.
        for (const bool fails : {false, true}) {
            const char *end = fails ? ", then fails" : ", then answers";
            QTest::newRow(QByteArray("items").append(end).constData()) << itemsPath << fails;
            QTest::newRow(QByteArray("genres").append(end).constData()) << u"*/Filters"_qs << fails;
        }
    }
    // There is little to compare here: the case passes if the replies can end without touching the
    // destroyed page.
    void leftWhileALoadRuns()
    {
        QFETCH(QString, held);
        QFETCH(bool, fails);
        // Covers asked for by the cases before (a whole library wheeled through) end first, so
        // that only this page's requests are counted.
        QVERIFY(test::waitUntilRepliesEnd(300000));
        Fixture f;
        // Without a status the held request gets its normal answer on release; with 500 it fails.
        demo().setFault(held, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        auto page = f.page();
        page->show();
        // The page must not be destroyed before the server has the request, or there would be no
        // running load to test. start() is not called here; building and showing the page is
        // enough to send it.
        QTRY_VERIFY_WITH_TIMEOUT(!demo().requestsTo(held).isEmpty(), 20000);
        page.reset();
        demo().clearFaults();
        // At least one request must still have been held, which proves that the page was gone
        // before its answer came.
        QVERIFY(demo().releaseHeld() > 0);
        // Waits for the replies to end inside this case, so that a late handler would run here and
        // not during a later one.
        QVERIFY(test::waitUntilRepliesEnd());
    }
};

// QTEST_MAIN sets up the QApplication that the widgets need and runs the private slots as cases.
// The moc file below has to come after the class, because a Q_OBJECT class defined in a source
// file gets its meta-object code this way.
QTEST_MAIN(TestLibraryItemsPage)
#include "tst_library_items_page.moc"
