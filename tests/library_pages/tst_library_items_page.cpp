#include "await.h"
#include "demo_media_server.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "running_replies.h"
#include "temp_app_dirs.h"
#include "window_wheel.h"

#include "app/pages/library/library_items_page.h"
#include "ui/components/reveal_box.h"
#include "app/pages/library/library_page.h"
#include "app/pages/library/option_chip.h"
#include "ui/components/media_poster_tile.h"
#include "ui/components/virtual_tile_grid.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

const QString big = QStringLiteral("lib-big");
constexpr int bigCount = 1234;
const QString itemsPath = QStringLiteral("/Users/*/Items");

DemoItem bigMovie(int i)
{
    DemoItem m;
    m.id = u"big-" + QString::number(i);
    m.name = u"Movie " + QString::number(i);
    m.type = u"Movie"_qs;
    m.libraryId = big;
    m.parentId = big;
    m.productionYear = 1900 + i % 120;
    m.communityRating = 1 + i % 9;
    m.genres = {u"G" + QString::number(i % 25)};
    m.addedOrder = 10000 + i;
    return m;
}

// The demo server with one more library of 1,234 movies, shared by the whole run.
DemoMediaServer &demo()
{
    static DemoMediaServer *server = [] {
        DemoMediaServerOptions options;
        options.makeClips = false;
        auto *s = new DemoMediaServer(options);
        DemoItem view;
        view.id = big;
        view.name = u"Big"_qs;
        view.type = u"CollectionFolder"_qs;
        view.collectionType = u"movies"_qs;
        s->library().addExtraItem(view);
        for (int i = 0; i < bigCount; ++i)
            s->library().addExtraItem(bigMovie(i));
        return s;
    }();
    return *server;
}

QList<DemoMediaServer::Request> itemRequests(const QString &limit = {})
{
    QList<DemoMediaServer::Request> out;
    for (const DemoMediaServer::Request &r : demo().requestsTo(itemsPath))
        if (r.queryValue(u"ParentId"_qs) == big && (limit.isEmpty() || r.queryValue(u"Limit"_qs) == limit))
            out.append(r);
    return out;
}

QStringList column(const QList<DemoMediaServer::Request> &requests, const QString &name)
{
    QStringList out;
    for (const DemoMediaServer::Request &r : requests)
        out.append(r.queryValue(name));
    return out;
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;

    Fixture()
    {
        demo().clearRequests();
        demo().clearFaults();
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
    }

    QString prefsKey() const { return u"libraryItemsPrefs_v1:" + demo().serverId() + u":" + big; }
    QString cacheKey(const QString &types = u"Series,Movie"_qs) const
    {
        return u"libraryGenresCache_v1:" + demo().serverId() + u":" + big + u":" + types;
    }

    std::unique_ptr<LibraryItemsPage> page(LibraryItemsController::Options options = {})
    {
        options.clock = &clock;
        auto p = std::make_unique<LibraryItemsPage>(state, big, u"Big"_qs, std::move(options));
        p->resize(900, 700);
        return p;
    }

    // The page on screen at a size with its first load done. Covers fail: the demo server draws
    // every cover it serves, which would take most of a scrolling test's time.
    std::unique_ptr<LibraryItemsPage> shownPage(QSize size)
    {
        demo().setFault(u"/Items/*/Images/*"_qs, {.status = 404});
        auto p = page();
        p->resize(size);
        p->show();
        if (!QTest::qWaitForWindowExposed(p.get()))
            qFatal("the library page never reached the screen");
        settle(p->controller());
        return p;
    }

    // Starts the page and waits for its first load and background checks.
    void settle(LibraryItemsController &c)
    {
        const auto idle = [&] {
            return !c.loading() && !c.genresLoading() && !c.yearsScanning() && !c.libraryCheckRunning();
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
        QTest::qWait(20);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    }
};

} // namespace

// The library items page against the demo server: every query it sends, paging, the extra
// loads under client filters, the reload rule, the stored preferences and the genre and year
// caches with a fixed clock.
class TestLibraryItemsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { demo(); }

    void restoredFiltersGoOutWithEveryQuery()
    {
        Fixture f;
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
        QCOMPARE(r.queryValue(u"Genres"_qs), u"G1|G10"_qs);
        QCOMPARE(r.queryValue(u"Years"_qs).split(u','), (QStringList{u"1990"_qs, u"1991"_qs, u"1992"_qs, u"1993"_qs,
                                                                      u"1994"_qs, u"1995"_qs, u"1996"_qs, u"1997"_qs,
                                                                      u"1998"_qs, u"1999"_qs, u"2000"_qs}));
        QCOMPARE(r.queryValue(u"MinCommunityRating"_qs).toDouble(), 6.0);
        QCOMPARE(r.queryValue(u"IsPlayed"_qs).toLower(), u"false"_qs);
        QCOMPARE(r.queryValue(u"IsFavorite"_qs).toLower(), u"true"_qs);
        QCOMPARE(r.queryValue(u"SeriesStatus"_qs), u"Continuing"_qs);
        // The fields show the restored bounds; the pill counts five groups.
        QCOMPARE(page->field(LibraryItemsController::Field::minRating)->text(), u"8.0"_qs);
        QCOMPARE(page->field(LibraryItemsController::Field::yearFrom)->text(), u"2000"_qs);
        QCOMPARE(page->controller().filterPillText(), u"筛选（6）"_qs);
    }

    void pagesOf30WithinReachOfTheEnd()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        QCOMPARE(f.state.getItems(big).size(), 30);
        QCOMPARE(f.state.getTotal(big), qint64(bigCount));
        c.onScroll(500, 1000); // 500 short of the end: nothing
        QVERIFY(!c.loading());
        c.onScroll(681, 1000);
        QTRY_COMPARE(f.state.getItems(big).size(), 60);
        QCOMPARE(column(itemRequests(u"30"_qs), u"StartIndex"_qs), (QStringList{u"0"_qs, u"30"_qs}));
        QCOMPARE(page->gridItemCount(), 60);
    }

    // A large window shows the first 30 tiles without a scroll bar, so no scroll asks for more:
    // pages load until the grid fills the view, and with a filter that matches few items, up to
    // the bound.
    void pagesLoadUntilTheGridFillsTheView_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<bool>("fills");
        QTest::newRow("no filter") << QString() << true;
        // Rated 1 and made by 1910: about one item in a hundred. A single year bound and the
        // upper rating bound are applied on the client only.
        QTest::newRow("few matches") << u"{\"maxRating\":1.5,\"yearTo\":1910}"_qs << false;
    }

    void pagesLoadUntilTheGridFillsTheView()
    {
        QFETCH(QString, prefs);
        QFETCH(bool, fills);
        Fixture f;
        if (!prefs.isEmpty())
            f.store.setString(f.prefsKey(), prefs);
        auto page = f.page();
        page->resize(1920, 1080);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        LibraryItemsController &c = page->controller();
        QScrollBar *vbar = page->gridScroll()->verticalScrollBar();
        // Each fill load follows the grid's next layout, which a busy machine delays: wait for
        // the end state (a scrolling grid, or the bound), then for nothing more to start.
        const auto loads = [] { return column(itemRequests(u"30"_qs), u"StartIndex"_qs); };
        if (fills)
            QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && vbar->maximum() > 0, 30000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(loads().size() >= 1 + LibraryItemsController::maxFillLoads, 30000);
        f.settle(c);
        QTest::qWait(50);
        f.settle(c);
        const QStringList starts = loads();
        QVERIFY2(starts.size() > 1, qPrintable(starts.join(u',')));
        for (int i = 0; i < starts.size(); ++i)
            QCOMPARE(starts[i], QString::number(i * 30));
        QCOMPARE(f.state.getItems(big).size(), starts.size() * 30);
        if (fills) {
            QVERIFY(vbar->maximum() > 0);
            QVERIFY(starts.size() <= 1 + LibraryItemsController::maxFillLoads);
        } else {
            QCOMPARE(vbar->maximum(), 0);
            QCOMPARE(starts.size(), 1 + LibraryItemsController::maxFillLoads);
            QCOMPARE(page->gridTiles().size(), c.content().visible.size());
            QVERIFY(!page->gridTiles().isEmpty());
        }
        QVERIFY(itemRequests(u"200"_qs).isEmpty());
    }

    // The whole library scrolled with a mouse wheel, one notch at a time with the pointer over
    // the grid, at window sizes people use: the pages load as the end comes near, the last item
    // comes into view, and only the rows in view (and one either side) ever have tiles.
    void wheelThroughTheWholeLibrary_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void wheelThroughTheWholeLibrary()
    {
        QFETCH(QSize, window);
        Fixture f;
        // The tiles get no covers here (the benchmark has them).
        auto page = f.shownPage(window);
        LibraryItemsController &c = page->controller();
        QScrollArea *scroll = page->gridScroll();
        QWidget *viewport = scroll->viewport();
        VirtualTileGrid *grid = page->grid();
        const auto bound = [&] {
            const int columns = grid->columnsFor(grid->width());
            const int rowStep = grid->cellRect(columns).top() - grid->cellRect(0).top();
            // The rows in view, a part row at each edge, one more either side, the row that
            // scrolled out last (parked, still shown), and a tile that keeps the focus.
            return (viewport->height() / rowStep + 5) * columns + 1;
        };
        const QPoint at = viewport->rect().center();
        const auto lastInView = [&] {
            const QWidget *last = grid->tileAt(bigCount - 1);
            return last && last->isVisible()
                   && viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size()));
        };
        int most = 0;
        for (int notch = 0; notch < 20000 && !(lastInView() && !c.loading()); ++notch) {
            // A quick turn: three notches in one event, as a wheel that is spun sends them.
            turnWheel(viewport, at, {0, -360});
            QCoreApplication::processEvents();
            const int made = int(grid->findChildren<MediaPosterTile *>().size());
            most = std::max(most, made);
            QVERIFY2(made <= bound(), qPrintable(u"%1 tiles made, at most %2 in reach"_qs.arg(made).arg(bound())));
            QScrollBar *vbar = scroll->verticalScrollBar();
            if (vbar->value() == vbar->maximum())
                QTRY_VERIFY_WITH_TIMEOUT(!c.loading(), 20000);
        }
        QVERIFY(lastInView());
        QCOMPARE(f.state.getItems(big).size(), qsizetype(bigCount));
        QCOMPARE(page->gridItemCount(), bigCount);
        QVERIFY(most > 0);
        QCOMPARE(grid->tileAt(bigCount - 1)->accessibleName(), f.state.getItems(big).last().name);
        demo().clearFaults();
    }

    // A row that scrolls out stays shown at its cell, and the rows scrolling in take it: turning
    // the wheel back and forth across a row boundary shows no tile again (each show asks the
    // display server where the pointer is), and every tile in view shows the item of its cell.
    void rowsScrollingBackAndForthReuseShownTiles()
    {
        Fixture f;
        auto page = f.shownPage({1280, 800});
        QScrollArea *scroll = page->gridScroll();
        QWidget *viewport = scroll->viewport();
        VirtualTileGrid *grid = page->grid();
        const int columns = grid->columnsFor(grid->width());
        const int rowStep = grid->cellRect(columns).top() - grid->cellRect(0).top();
        QScrollBar *bar = scroll->verticalScrollBar();
        const QPoint at = viewport->rect().center();
        const auto turn = [&](int notches) {
            for (int i = 0; i < std::abs(notches); ++i) {
                turnWheel(viewport, at, {0, notches > 0 ? -120 : 120});
                QCoreApplication::processEvents();
            }
        };
        // Down past two row boundaries, counting the notches.
        int notches = 0;
        while (bar->value() < 2 * rowStep && notches < 200) {
            turn(1);
            ++notches;
        }
        QVERIFY(bar->value() >= 2 * rowStep);

        struct ShowCounter : QObject
        {
            int shows = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                shows += event->type() == QEvent::Show;
                return false;
            }
        } counter;
        const QList<MediaPosterTile *> made = grid->findChildren<MediaPosterTile *>();
        for (MediaPosterTile *tile : made)
            tile->installEventFilter(&counter);
        for (int round = 0; round < 3; ++round) {
            turn(-notches / 2);
            turn(notches / 2);
        }
        QCOMPARE(counter.shows, 0);
        QCOMPARE(grid->findChildren<MediaPosterTile *>().size(), made.size());

        const QList<MediaItem> items = f.state.getItems(big);
        for (int i = 0; i < grid->count(); ++i) {
            const QRect cell(grid->mapTo(viewport, grid->cellRect(i).topLeft()), grid->cellRect(i).size());
            if (!viewport->rect().intersects(cell))
                continue;
            const QWidget *tile = grid->tileAt(i);
            QVERIFY2(tile && tile->isVisible(), qPrintable(u"no tile shown for item "_qs + QString::number(i)));
            QCOMPARE(tile->geometry(), grid->cellRect(i));
            QCOMPARE(tile->accessibleName(), items.at(i).name);
        }
        demo().clearFaults();
    }

    // A client-side filter narrows a grid that is scrolled and on screen: the tiles shown are
    // handed the items that pass, from the top of the new list.
    void filterNarrowsAShownGrid()
    {
        Fixture f;
        auto page = f.shownPage({1280, 800});
        LibraryItemsController &c = page->controller();
        QWidget *viewport = page->gridScroll()->viewport();
        for (int i = 0; i < 6; ++i) {
            turnWheel(viewport, viewport->rect().center());
            QCoreApplication::processEvents();
        }
        f.settle(c);
        QVERIFY(page->gridScroll()->verticalScrollBar()->value() > 0);
        // The upper rating bound stays on the client: no reload, fewer items.
        c.setFieldText(LibraryItemsController::Field::maxRating, u"2.5"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterApplyPending());
        const QList<MediaItem> visible = c.content().visible;
        QVERIFY(!visible.isEmpty());
        QTRY_COMPARE(page->gridItemCount(), int(visible.size()));
        QTRY_VERIFY(!page->gridTiles().isEmpty());
        for (QWidget *tile : page->gridTiles()) {
            const int index = page->grid()->indexOf(tile);
            QCOMPARE(tile->accessibleName(), visible.at(index).name);
            QVERIFY(visible.at(index).communityRating.value_or(0) <= 2.5);
        }
        demo().clearFaults();
    }

    void extraLoadsWhileClientFiltersRejectEverything()
    {
        Fixture f;
        // The upper bound never reaches the server, and every item is rated 1 or more.
        f.store.setString(f.prefsKey(), u"{\"maxRating\":0.5}"_qs);
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(c.emptyAutoLoadCount() == 3 && !c.loading(), 20000);
        QTest::qWait(20);
        QCOMPARE(c.emptyAutoLoadCount(), 3);
        const QList<DemoMediaServer::Request> loads = itemRequests();
        QStringList limits = column(loads, u"Limit"_qs);
        limits.removeAll(u"1"_qs);   // the library check
        limits.removeAll(u"500"_qs); // the years scan
        QCOMPARE(limits, (QStringList{u"30"_qs, u"200"_qs, u"200"_qs, u"200"_qs}));
        QCOMPARE(column(itemRequests(u"200"_qs), u"StartIndex"_qs), (QStringList{u"30"_qs, u"230"_qs, u"430"_qs}));
        auto *noMatch = page->findChild<QLabel *>(u"libraryItemsNoMatch"_qs);
        QCOMPARE(noMatch->text(), u"没有匹配的项目"_qs);
        auto *more = page->findChild<QToolButton *>(u"libraryItemsContinue"_qs);
        QVERIFY(!more->isHidden());
        more->click();
        QTRY_COMPARE(itemRequests(u"200"_qs).size(), 4);
        QCOMPARE(itemRequests(u"200"_qs).last().queryValue(u"StartIndex"_qs), u"630"_qs);
    }

    void oneReloadWhenTheQueryChangesDuringALoad()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        demo().clearRequests();
        demo().setFault(itemsPath, {.delayMs = 300, .times = 1});
        c.onScroll(1000, 1000);
        QVERIFY(c.loading());
        c.setSort(LibraryItemsSortBy::runtime, LibraryItemsSortOrder::ascending);
        c.toggleGenre(u"G3"_qs);
        c.setPlayed(PlayedFilter::played);
        c.setPlayed(PlayedFilter::all);
        QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && itemRequests(u"30"_qs).size() == 2, 10000);
        QTest::qWait(50);
        const QList<DemoMediaServer::Request> loads = itemRequests(u"30"_qs);
        QCOMPARE(loads.size(), 2);
        QCOMPARE(loads[1].queryValue(u"StartIndex"_qs), u"0"_qs);
        QCOMPARE(loads[1].queryValue(u"SortBy"_qs), u"Runtime"_qs);
        QCOMPARE(loads[1].queryValue(u"Genres"_qs), u"G3"_qs);

        // A client-only bound changes no query; the lower bound does, 240 ms after the last key.
        demo().clearRequests();
        page->field(LibraryItemsController::Field::maxRating)->setText(u""_qs);
        c.setFieldText(LibraryItemsController::Field::maxRating, u"9"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterApplyPending());
        QCOMPARE(c.filters().maxRating, std::optional<double>(9));
        c.setFieldText(LibraryItemsController::Field::minRating, u"1"_qs);
        f.clock.advance(200ms);
        c.setFieldText(LibraryItemsController::Field::minRating, u"12"_qs);
        f.clock.advance(239ms);
        QCoreApplication::processEvents();
        QVERIFY(c.filterApplyPending());
        f.clock.advance(1ms);
        QTRY_COMPARE(itemRequests(u"30"_qs).size(), 1);
        QCOMPARE(itemRequests(u"30"_qs).first().queryValue(u"MinCommunityRating"_qs).toDouble(), 9.0);
        QCOMPARE(c.filters().minRating, std::optional<double>(10));
        // The stored preferences follow every change.
        const QJsonObject stored = QJsonDocument::fromJson(f.store.getString(f.prefsKey())->toUtf8()).object();
        QCOMPARE(stored.value(u"minRating").toDouble(), 10.0);
        QCOMPARE(stored.value(u"sortBy").toString(), u"Runtime"_qs);
    }

    void yearChipsAndFieldsReplaceEachOther()
    {
        Fixture f;
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        c.toggleYear(2001);
        QCOMPARE(c.filters().selectedYear, std::optional<int>(2001));
        c.setFieldText(LibraryItemsController::Field::yearFrom, u"1990"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterApplyPending());
        QCOMPARE(c.filters().selectedYear, std::optional<int>());
        QCOMPARE(c.filters().yearFrom, std::optional<int>(1990));
        // A chip cancels a pending field change and empties the fields.
        c.setFieldText(LibraryItemsController::Field::yearTo, u"1995"_qs);
        c.toggleYear(2002);
        f.clock.advance(300ms);
        QCoreApplication::processEvents();
        QCOMPARE(c.filters().selectedYear, std::optional<int>(2002));
        QCOMPARE(c.filters().yearTo, std::optional<int>());
        QCOMPARE(c.fieldText(LibraryItemsController::Field::yearFrom), QString());
        c.toggleYear(2002);
        QCOMPARE(c.filters().selectedYear, std::optional<int>());
    }

    void genresFetchedCachedAndCheckedForChanges()
    {
        Fixture f;
        {
            auto page = f.page();
            page->start();
            f.settle(page->controller());
        }
        QCOMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 1); // no cache: forced
        const qint64 now = f.clock.now().toMSecsSinceEpoch();
        const QJsonObject cache = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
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
        f.clock.advance(24h);
        {
            auto page = f.page();
            LibraryItemsController &c = page->controller();
            page->start();
            f.settle(c);
            QCOMPARE(c.availableGenres()->size(), 25);
            QCOMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 0);
            // 25 genres show 18 chips and the more chip.
            QCOMPARE(c.shownGenreOptions().size(), 18);
            QCOMPARE(c.genresToggleText(), u"更多(25)"_qs);
            c.toggleGenresExpanded();
            QCOMPARE(c.shownGenreOptions().size(), 25);
            QCOMPARE(c.genresToggleText(), u"收起"_qs);
        }

        // A new item in the library forces a reload at once.
        demo().library().addExtraItem(bigMovie(bigCount));
        demo().clearRequests();
        {
            auto page = f.page();
            page->start();
            f.settle(page->controller());
            QTRY_COMPARE(demo().requestsTo(u"*/Filters"_qs).size(), 1);
            f.settle(page->controller());
        }
        const QJsonObject after = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
        QCOMPARE(after.value(u"libraryLatestItemId").toString(), u"big-" + QString::number(bigCount));
    }

    void yearScanWhenTheServerOffersNoYears()
    {
        Fixture f;
        // Filters fail; the genre list then comes from the plain genre route, without years.
        demo().setFault(u"*/Filters"_qs, {.status = 500});
        f.store.setString(f.cacheKey(), u"{\"genres\":[\"x\"],\"years\":[],\"fetchedAt\":1}"_qs);
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        page->start();
        f.settle(c);
        QTRY_VERIFY_WITH_TIMEOUT(c.availableYears() && !c.availableYears()->isEmpty(), 20000);
        const QList<DemoMediaServer::Request> scan = itemRequests(u"500"_qs);
        QCOMPARE(column(scan, u"StartIndex"_qs), (QStringList{u"0"_qs, u"500"_qs, u"1000"_qs}));
        QCOMPARE(scan.first().queryValue(u"Fields"_qs), u"ProductionYear,PremiereDate"_qs);
        QCOMPARE(c.availableYears()->size(), 120);
        QCOMPARE(c.availableYears()->first(), 2019);
        const QJsonObject cache = QJsonDocument::fromJson(f.store.getString(f.cacheKey())->toUtf8()).object();
        QCOMPARE(cache.value(u"years").toArray().size(), 120);
        QCOMPARE(cache.value(u"yearsFetchedAt").toInteger(), f.clock.now().toMSecsSinceEpoch());
    }

    void yearScanEndsOnAPageWithoutNewItems()
    {
        // A server that ignores StartIndex and reports no total: the same page forever.
        FakeHttpServer server;
        const QByteArray page = R"({"Items":[{"Id":"a","Name":"A","Type":"Movie","ProductionYear":1999},
                                             {"Id":"b","Name":"B","Type":"Movie","PremiereDate":"2004-03-01T00:00:00Z"}],
                                    "TotalRecordCount":0})";
        server.onHandler("*", u"/*"_qs, [page](const RecordedRequest &r) {
            if (r.path.contains(u"Filters") || r.path.contains(u"Genres"))
                return FakeResponse::json(500, "{}");
            return FakeResponse::json(200, page);
        });
        TempAppDirs dirs;
        SettingsStore store{dirs.root() + u"/settings.json"};
        InMemorySecretStore secrets;
        AppState state{store, secrets};
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{u"fake"_qs, MediaServerType::Emby, u"Fake"_qs,
                                                   server.baseUrl().toString(), u"tok"_qs, u"uid"_qs});
        ManualClock clock;
        LibraryItemsController c(state, u"lib"_qs, u"Lib"_qs, {.clock = &clock});
        c.maybeScanYearsFromServer(c.serverGenresKey());
        QVERIFY(c.yearsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!c.yearsScanning(), 10000);
        QCOMPARE(c.availableYears(), std::optional<QList<int>>(QList<int>{2004, 1999}));
        int scans = 0;
        for (const RecordedRequest &r : server.requests())
            scans += r.rawQuery.contains("Limit=500") ? 1 : 0;
        QCOMPARE(scans, 2);
    }

    void seriesStatusChangeDropsARunningScan()
    {
        Fixture f;
        demo().setFault(itemsPath, {.delayMs = 300});
        f.store.setString(f.cacheKey(), u"{\"genres\":[\"x\"],\"years\":[],\"fetchedAt\":1}"_qs);
        LibraryItemsController c(f.state, big, u"Big"_qs, {.clock = &f.clock});
        c.maybeScanYearsFromServer(c.serverGenresKey());
        QVERIFY(c.yearsScanning());
        c.setSeriesStatus(SeriesStatusFilter::ended);
        QTRY_VERIFY_WITH_TIMEOUT(!c.yearsScanning(), 10000);
        QVERIFY(!f.store.getString(f.cacheKey(u"Series"_qs)).value_or(QString()).contains(u"\"years\":[20"));
        QVERIFY(!f.store.getString(f.cacheKey()).value_or(QString()).contains(u"yearsFetchedAt"));
        demo().clearFaults();
    }

    void filterPanelAndCustomPrefixes()
    {
        Fixture f;
        await(f.state.setLibraryCustomPrefixFiltersEnabled(true));
        auto page = f.page();
        LibraryItemsController &c = page->controller();
        QVERIFY(page->filterPanel()->isHidden());
        c.toggleFilterPanel();
        QVERIFY(!page->filterPanel()->isHidden());
        QVERIFY(c.filterPillHighlighted());
        QSignalSpy snacks(&c, &LibraryItemsController::snackRequested);
        c.setFieldText(LibraryItemsController::Field::customPrefix, u"语言"_qs);
        QVERIFY(!c.addCustomPrefixFromInput());
        QCOMPARE(snacks.first().first().toString(), u"格式：前缀:值（如 语言:中文）"_qs);
        QCOMPARE(c.fieldText(LibraryItemsController::Field::customPrefix), u"语言"_qs); // kept as typed
        c.setFieldText(LibraryItemsController::Field::customPrefix, u"语言：中文"_qs);
        QVERIFY(c.addCustomPrefixFromInput());
        QVERIFY(page->findChip(u"语言:中文 ×"_qs));
        QVERIFY(page->findChip(u"清空"_qs));
        QCOMPARE(c.filterPillText(), u"筛选（1）"_qs);

        // Pinned: always shown and highlighted, and the pill does nothing.
        await(f.state.setLibraryFilterPanelPinned(true));
        c.toggleFilterPanel(); // would close an unpinned panel
        QVERIFY(c.filterPanelVisible());
        c.toggleFilterPanel();
        QVERIFY(c.filterPanelVisible());
    }

    void filterPanelOpensAndClosesOnScreen()
    {
        Fixture f;
        auto page = f.page();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        LibraryItemsController &c = page->controller();
        RevealBox *box = page->filterPanelBox();
        QVERIFY(box->isHidden());
        c.toggleFilterPanel();
        QVERIFY(box->animating());
        QVERIFY(page->filterPanel()->isVisible());
        QTRY_VERIFY(!box->animating());
        QTRY_COMPARE(box->height(), page->filterPanel()->height());
        QVERIFY(box->height() > 0);
        // Closing keeps the rows on screen while they shrink away, then they take no room.
        c.toggleFilterPanel();
        QVERIFY(page->filterPanel()->isVisible());
        QTRY_VERIFY(page->filterPanel()->isHidden());
        QVERIFY(box->isHidden());
        QCOMPARE(box->heightForWidth(page->width()), 0);
        // Reopened half-way through a close, it opens again from where it was.
        c.toggleFilterPanel();
        QTRY_VERIFY(!box->animating());
        c.toggleFilterPanel();
        c.toggleFilterPanel();
        QVERIFY(box->isOpen());
        QTRY_VERIFY(!box->animating());
        QVERIFY(page->filterPanel()->isVisible());
        QCOMPARE(box->progress(), 1.0);
    }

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

    void controlsCollapseOver220()
    {
        Fixture f;
        LibraryItemsController c(f.state, big, u"Big"_qs, {.clock = &f.clock});
        c.onGridScrolled(110, 110);
        QCOMPARE(c.topControlsVisibility(), 0.5);
        c.onGridScrolled(250, 140);
        QCOMPARE(c.topControlsVisibility(), 0.0);
        c.onGridScrolled(195, -55);
        QCOMPARE(c.topControlsVisibility(), 0.25);
        c.onGridScrolled(195, 0.05); // too small to count
        QCOMPARE(c.topControlsVisibility(), 0.25);
        c.onGridScrolled(0, -195);
        QCOMPARE(c.topControlsVisibility(), 1.0);
    }

    void failedFirstLoadShowsTheError()
    {
        Fixture f;
        demo().setFault(itemsPath, {.status = 500});
        auto page = f.page();
        page->start();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().error().has_value(), 10000);
        QTRY_VERIFY(!page->controller().loading());
        QCOMPARE(page->controller().content().kind, LibraryItemsController::ContentKind::error);
        QVERIFY(page->messageLabel()->text().startsWith(u"拉取媒体列表失败（"_qs));
        demo().clearFaults();
    }

    // ---- library page

    void libraryLayoutIsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("list");
        QTest::newRow("LIST with blanks") << u"  LIST "_qs << true;
        QTest::newRow("list") << u"list"_qs << true;
        QTest::newRow("grid") << u"grid"_qs << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other") << u"tiles"_qs << false;
    }

    void libraryLayoutIsStored()
    {
        QFETCH(QString, stored);
        QFETCH(bool, list);
        Fixture f;
        if (!stored.isNull())
            f.store.setString(u"library_page_layout_v1"_qs, stored);
        LibraryPage page(f.state);
        QCOMPARE(page.controller().layout() == LibraryPageLayout::list, list);
        QCOMPARE(page.layoutButton()->toolTip(), list ? u"矩形视图"_qs : u"条形视图"_qs);
        page.layoutButton()->click();
        QCOMPARE(f.store.getString(u"library_page_layout_v1"_qs), std::optional<QString>(list ? u"grid"_qs : u"list"_qs));
    }

    void libraryPageListsHidesAndSorts()
    {
        Fixture f;
        LibraryPage page(f.state);
        QCOMPARE(page.bodyText(), u"暂无媒体库，点击右上角刷新重试"_qs);
        await(f.state.refreshLibraries());
        QTRY_VERIFY(!page.entries().isEmpty());
        const int count = int(f.state.libraries().size());
        QVERIFY(count >= 3);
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
        hide = page.entries().first()->findChild<QToolButton *>(u"libraryHideButton"_qs);
        QCOMPARE(hide->toolTip(), u"取消屏蔽"_qs);
        QVERIFY(page.controller().hasCovers());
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
        for (const bool fails : {false, true}) {
            const char *end = fails ? ", then fails" : ", then answers";
            QTest::newRow(QByteArray("items").append(end).constData()) << itemsPath << fails;
            QTest::newRow(QByteArray("genres").append(end).constData()) << u"*/Filters"_qs << fails;
        }
    }
    void leftWhileALoadRuns()
    {
        QFETCH(QString, held);
        QFETCH(bool, fails);
        // Covers asked for by the cases before (a whole library wheeled through) end first, so
        // that only this page's requests are counted.
        QVERIFY(test::waitUntilRepliesEnd(300000));
        Fixture f;
        demo().setFault(held, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        auto page = f.page();
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(!demo().requestsTo(held).isEmpty(), 20000);
        page.reset();
        demo().clearFaults();
        QVERIFY(demo().releaseHeld() > 0);
        QVERIFY(test::waitUntilRepliesEnd());
    }
};

QTEST_MAIN(TestLibraryItemsPage)
#include "tst_library_items_page.moc"
