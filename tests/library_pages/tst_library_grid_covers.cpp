#include "await.h"
#include "demo_media_server.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"
#include "window_wheel.h"

#include "app/pages/library/library_items_page.h"
#include "app/pages/library/option_chip.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/media_poster_tile.h"
#include "ui/components/virtual_tile_grid.h"
#include "image_services/cover_cache_manager.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

const QString shelf = QStringLiteral("lib-covers");
constexpr int shelfCount = 400;

// Neighbours differ by 37 degrees of hue, so a cover shown on the wrong tile shows.
QColor shelfColour(int i)
{
    return QColor::fromHsv(i * 37 % 360, 200, 200);
}

// The demo server with one more library whose every movie has a cover of its own colour.
DemoMediaServer &demo()
{
    static DemoMediaServer *server = [] {
        auto *s = new DemoMediaServer({.makeClips = false});
        s->library().addMoviesLibrary(shelf, u"Shelf"_qs, shelfCount, [](int i) {
            DemoItem m;
            m.id = u"cover-" + QString::number(i);
            m.name = u"Cover " + QString::number(i);
            m.productionYear = 1950 + i % 70;
            m.addedOrder = 20000 + i;
            m.colour = shelfColour(i);
            return m;
        });
        return s;
    }();
    return *server;
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    std::unique_ptr<LibraryItemsPage> page;

    explicit Fixture(QSize window)
    {
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        page = std::make_unique<LibraryItemsPage>(state, shelf, u"Shelf"_qs);
        page->resize(window);
        page->show();
    }

    LibraryItemsController &controller() { return page->controller(); }

    bool idle()
    {
        LibraryItemsController &c = controller();
        const LibraryFilterLists &lists = c.filterLists();
        return !c.loading() && !lists.genresLoading() && !lists.yearsScanning() && !lists.libraryCheckRunning();
    }

    // Whether there are tiles in view and the picture of each is in a state that passes.
    template<typename Pass>
    bool everyTileInView(Pass pass) const
    {
        const QList<MediaPosterTile *> tiles = tilesInView();
        return !tiles.isEmpty()
            && std::all_of(tiles.cbegin(), tiles.cend(), [&](MediaPosterTile *t) { return pass(t->picture().state()); });
    }
    bool everyTileInViewLoaded() const
    {
        return everyTileInView([](CoverPicture::State s) { return s == CoverPicture::State::Loaded; });
    }

    // The tiles whose whole picture is in view.
    QList<MediaPosterTile *> tilesInView() const
    {
        QWidget *viewport = page->gridScroll()->viewport();
        QList<MediaPosterTile *> out;
        for (QWidget *w : page->gridTiles())
            if (w->isVisible() && viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size())))
                out.append(static_cast<MediaPosterTile *>(w));
        return out;
    }
};

// The hue of a tile's picture near its top right corner as the window shows it, clear of the
// badges and of the text a demo cover carries.
int shownHue(MediaPosterTile *tile)
{
    const QRectF box = tile->pictureRect();
    const QImage shot = tile->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    return shot.pixelColor(QPointF(box.width() * 0.8 * dpr, box.height() * 0.1 * dpr).toPoint()).hsvHue();
}

int hueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

} // namespace

// The library items page's grid with real covers from the demo server, in a shown window
// scrolled with the wheel.
class TestLibraryGridCovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { demo(); }

    // Tiles are handed from item to item while covers are still on their way: once the wheel
    // stops, every tile in view shows its own item's cover, decoded at the size of the tile's
    // picture box rather than whole.
    void coversFollowTheirTilesThroughFastScrolling_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("spins");
        QTest::newRow("1280x800, a short spin") << QSize(1280, 800) << 4;
        QTest::newRow("1920x1080, a long spin") << QSize(1920, 1080) << 12;
    }

    void coversFollowTheirTilesThroughFastScrolling()
    {
        QFETCH(QSize, window);
        QFETCH(int, spins);
        Fixture f(window);
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(f.idle() && f.state.content().getItems(shelf).size() >= 30, 20000);
        QWidget *viewport = f.page->gridScroll()->viewport();
        // Spun quickly: three notches an event, the next before the covers asked for arrive.
        for (int i = 0; i < spins; ++i) {
            turnWheel(viewport, viewport->rect().center(), {0, -360});
            QCoreApplication::processEvents();
            if (!f.controller().loading())
                continue;
            QTRY_VERIFY_WITH_TIMEOUT(!f.controller().loading(), 20000);
        }
        QVERIFY(f.page->gridScroll()->verticalScrollBar()->value() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.everyTileInViewLoaded(), 30000);
        const QList<MediaItem> items = f.state.content().getItems(shelf);
        for (MediaPosterTile *tile : f.tilesInView()) {
            const int index = f.page->grid()->indexOf(tile);
            QVERIFY(index >= 0 && index < items.size());
            const int number = items.at(index).id.mid(qstrlen("cover-")).toInt();
            QCOMPARE(tile->accessibleName(), items.at(index).name);
            const int hue = shownHue(tile);
            QVERIFY2(hueDistance(hue, shelfColour(number).hsvHue()) <= 12,
                     qPrintable(u"tile %1 shows hue %2, its cover has %3"_qs.arg(index).arg(hue).arg(
                         shelfColour(number).hsvHue())));
            const QSize box = (tile->pictureRect().size() * tile->devicePixelRatioF()).toSize();
            QVERIFY2(std::abs(tile->picture().image().width() - box.width()) <= 1
                         && std::abs(tile->picture().image().height() - box.height()) <= 1,
                     qPrintable(u"picture %1x%2 for a box of %3x%4"_qs.arg(tile->picture().image().width())
                                    .arg(tile->picture().image().height())
                                    .arg(box.width())
                                    .arg(box.height())));
        }
    }

    // A fast scroll from the top to the end while the server holds every picture back: the
    // covers of the items passed over are never fetched once their tiles show other items, so
    // the covers in view come next, after only the downloads that took the free slots as the
    // wheel went (each picture the server was asked for is counted).
    void coversInViewComeBeforeThosePassedOver()
    {
        CoverCacheManager &cache = CoverCacheManager::instance();
        cache.emptyCache();
        Fixture f(QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(f.idle() && f.state.content().getItems(shelf).size() >= 30, 20000);
        const auto inViewLoaded = [&] { return f.everyTileInViewLoaded(); };
        QTRY_VERIFY_WITH_TIMEOUT(inViewLoaded() && cache.runningFetches() == 0, 30000);

        const QString pictures = u"/Items/*/Images/*"_qs;
        demo().setFault(pictures, {.held = true});
        const auto restore = qScopeGuard([] {
            demo().clearFaults();
            demo().releaseHeld();
        });
        demo().clearRequests();
        QWidget *viewport = f.page->gridScroll()->viewport();
        QScrollBar *vbar = f.page->gridScroll()->verticalScrollBar();
        QSet<int> passedOver;
        for (int spin = 0; spin < 2000; ++spin) {
            if (f.state.content().getItems(shelf).size() >= shelfCount && !f.controller().loading()
                && vbar->value() == vbar->maximum())
                break;
            turnWheel(viewport, viewport->rect().center(), {0, -360});
            QCoreApplication::processEvents();
            for (QWidget *tile : f.page->gridTiles())
                passedOver.insert(f.page->grid()->indexOf(tile));
            if (f.controller().loading())
                QTRY_VERIFY_WITH_TIMEOUT(!f.controller().loading(), 20000);
        }
        QCOMPARE(f.state.content().getItems(shelf).size(), qsizetype(shelfCount));
        QCOMPARE(vbar->value(), vbar->maximum());

        // The tiles made at the end, the downloads running when the wheel stopped and a few
        // more: far fewer than the items passed over, whose covers were all asked for on the way.
        const qsizetype tiles = f.page->gridTiles().size();
        const qsizetype allowed = passedOver.size() / 4;
        QVERIFY2(allowed > tiles + cache.config().concurrentFetches,
                 qPrintable(u"only %1 items passed over"_qs.arg(passedOver.size())));
        // Pictures, not requests: the network library may send a request again on a fresh
        // connection when the server closes the one it went out on.
        const auto fetchedPictures = [&] {
            QSet<QString> items;
            for (const DemoMediaServer::Request &r : demo().requestsTo(pictures))
                items.insert(r.apiPath);
            return items.size();
        };
        QElapsedTimer waited;
        waited.start();
        while (!inViewLoaded() && fetchedPictures() <= allowed && waited.elapsed() < 60000) {
            demo().releaseHeld();
            QTest::qWait(20);
        }
        const qsizetype fetched = fetchedPictures();
        QVERIFY2(fetched <= allowed, qPrintable(u"%1 pictures fetched for %2 tiles, %3 items passed over"_qs.arg(fetched)
                                                     .arg(tiles)
                                                     .arg(passedOver.size())));
        QVERIFY(inViewLoaded());
    }

    // The covers' folder on a full disk: every tile in view still shows its own cover, though
    // none of them is stored.
    void coversShowWhenTheirFolderIsFull()
    {
        CoverCacheManager &cache = CoverCacheManager::instance();
        cache.emptyCache();
        cache.flush();
        SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        // The cache's folder moves onto the small file system, as a profile's would.
        const QString folder = cache.config().storeDirectory;
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(fs.path(), folder));
        const auto restore = qScopeGuard([folder] {
            QFile::remove(folder);
            QDir().mkpath(folder);
        });
        QVERIFY(fs.fill());

        Fixture f(QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(f.idle() && f.state.content().getItems(shelf).size() >= 30, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            f.everyTileInView([](CoverPicture::State s) { return s != CoverPicture::State::Loading; }), 30000);
        const QList<MediaItem> items = f.state.content().getItems(shelf);
        int shown = 0;
        for (MediaPosterTile *tile : f.tilesInView()) {
            QCOMPARE(tile->picture().state(), CoverPicture::State::Loaded);
            const int number = items.at(f.page->grid()->indexOf(tile)).id.mid(qstrlen("cover-")).toInt();
            QVERIFY(hueDistance(shownHue(tile), shelfColour(number).hsvHue()) <= 12);
            ++shown;
        }
        QVERIFY(shown >= 10);
        QVERIFY(QDir(fs.path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(cache.entryCount(), 0);
    }

    // A page of items arriving while the grid is at the end of what has loaded: the view stays
    // where it was, the tiles in view stay the same widgets showing the same items, and the
    // sort and filter pills are left as they are.
    void pageArrivalKeepsTheViewAsItIs()
    {
        Fixture f(QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(f.idle() && f.state.content().getItems(shelf).size() >= 30, 20000);
        QScrollBar *vbar = f.page->gridScroll()->verticalScrollBar();
        QWidget *viewport = f.page->gridScroll()->viewport();
        QTRY_VERIFY_WITH_TIMEOUT(vbar->maximum() > 0, 20000);
        const OptionChip *sortPill = f.page->findChild<OptionChip *>(u"libraryItemsSortPill"_qs);
        QVERIFY(sortPill);
        // One notch at a time until a page is asked for; the view holds still from there on.
        for (int notch = 0; notch < 400 && !f.controller().loading(); ++notch) {
            turnWheel(viewport, viewport->rect().center());
            QCoreApplication::processEvents();
        }
        QVERIFY(f.controller().loading());
        const qsizetype before = f.state.content().getItems(shelf).size();
        const int value = vbar->value();
        QHash<int, QWidget *> shown;
        for (MediaPosterTile *tile : f.tilesInView())
            shown.insert(f.page->grid()->indexOf(tile), tile);
        QVERIFY(!shown.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!f.controller().loading(), 20000);
        QCOMPARE(f.state.content().getItems(shelf).size(), before + 30);
        QCOMPARE(f.page->gridItemCount(), int(before + 30));
        QCoreApplication::processEvents();
        QCOMPARE(vbar->value(), value);
        QVERIFY(vbar->maximum() > value);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QCOMPARE(f.page->grid()->tileAt(it.key()), it.value());
            QCOMPARE(it.value()->accessibleName(), f.state.content().getItems(shelf).at(it.key()).name);
        }
        QCOMPARE(f.page->findChild<OptionChip *>(u"libraryItemsSortPill"_qs), sortPill);
    }
};

QTEST_MAIN(TestLibraryGridCovers)
#include "tst_library_grid_covers.moc"
