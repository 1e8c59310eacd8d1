#include "library_items_fixture.h"
#include "window_wheel.h"

#include "ui/components/media_poster_tile.h"
#include "ui/components/snack_bar.h"
#include "ui/components/virtual_tile_grid.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

using Fixture = LibraryItemsFixture;

// The library items page's grid on screen: pages load until it fills the view, the wheel
// reaches the last of 1,234 items with only the tiles in reach made, rows scrolling back and
// forth reuse the tiles shown, and a filter narrows a scrolled grid.
class TestLibraryGridScrolling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { demo(); }

    // A large window shows the first 30 tiles without a scroll bar, so no scroll asks for more:
    // pages load until the grid fills the view, and with a filter that matches few items, up to
    // the bound. From there "继续加载" under the grid, and the wheel once the grid scrolls, reach
    // every match of the library.
    void pagesLoadUntilTheGridFillsTheView_data()
    {
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<int>("matches"); // 0: no filter
        QTest::newRow("no filter") << QString() << 0;
        const auto count = [](const std::function<bool(const DemoItem &)> &passes) {
            int n = 0;
            for (int i = 0; i < bigCount; ++i)
                n += passes(bigMovie(i));
            return n;
        };
        // Rated 1 and made by 1910: about one item in a hundred. A single year bound and the
        // upper rating bound are applied on the client only.
        QTest::newRow("few matches") << u"{\"maxRating\":1.5,\"yearTo\":1910}"_qs
                                     << count([](const DemoItem &m) {
                                            return m.communityRating <= 1.5 && m.productionYear <= 1910;
                                        });
        // One item in nine: the grid outgrows the view on the way.
        QTest::newRow("one in nine") << u"{\"maxRating\":1.5}"_qs
                                     << count([](const DemoItem &m) { return m.communityRating <= 1.5; });
    }

    void pagesLoadUntilTheGridFillsTheView()
    {
        QFETCH(QString, prefs);
        QFETCH(int, matches);
        const bool fills = matches == 0;
        Fixture f;
        if (!prefs.isEmpty())
            f.store.setString(f.prefsKey(), prefs);
        demo().setFault(u"/Items/*/Images/*"_qs, {.status = 404});
        auto page = f.page();
        page->resize(1920, 1080);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        LibraryItemsController &c = page->controller();
        QScrollBar *vbar = page->gridScroll()->verticalScrollBar();
        // "继续加载" under the grid, while it is offered.
        const auto moreButton = [&] { return page->findChild<QToolButton *>(u"libraryItemsGridContinue"_qs); };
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
        QCOMPARE(f.state.content().getItems(big).size(), starts.size() * 30);
        QVERIFY(itemRequests(u"200"_qs).isEmpty());
        if (fills) {
            QVERIFY(vbar->maximum() > 0);
            QVERIFY(starts.size() <= 1 + LibraryItemsController::maxFillLoads);
            QVERIFY(!moreButton() || moreButton()->isHidden());
            return;
        }
        QCOMPARE(vbar->maximum(), 0);
        QCOMPARE(starts.size(), 1 + LibraryItemsController::maxFillLoads);
        QCOMPARE(page->gridTiles().size(), c.content().visible.size());
        QVERIFY(!page->gridTiles().isEmpty());

        // The user goes on: the button while it is offered, else the wheel over the grid.
        QWidget *viewport = page->gridScroll()->viewport();
        const auto inView = [&](const QWidget *w) {
            return w && w->isVisible() && viewport->rect().intersects(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
        };
        int clicks = 0;
        for (int step = 0; step < 2000 && f.state.content().getItems(big).size() < bigCount; ++step) {
            const qsizetype before = f.state.content().getItems(big).size();
            if (QToolButton *more = moreButton(); inView(more)) {
                QVERIFY(more->isEnabled());
                QTest::mouseClick(more, Qt::LeftButton);
                ++clicks;
            } else {
                turnWheel(viewport, viewport->rect().center(), {0, -360});
            }
            QCoreApplication::processEvents();
            QTRY_VERIFY_WITH_TIMEOUT(!c.loading(), 30000);
            QCoreApplication::processEvents();
            // A dead end: the button gone, the grid at its end and nothing more coming.
            QVERIFY2(f.state.content().getItems(big).size() > before || inView(moreButton()) || vbar->value() < vbar->maximum(),
                     qPrintable(u"stuck at %1 of %2 items"_qs.arg(before).arg(bigCount)));
        }
        QCOMPARE(f.state.content().getItems(big).size(), qsizetype(bigCount));
        QVERIFY(clicks > 0);
        QVERIFY(!itemRequests(u"200"_qs).isEmpty());
        QTRY_VERIFY(moreButton()->isHidden());
        QTRY_COMPARE(page->gridItemCount(), matches);
        // The last match comes into view.
        for (int notch = 0; notch < 400 && vbar->value() < vbar->maximum(); ++notch) {
            turnWheel(viewport, viewport->rect().center(), {0, -360});
            QCoreApplication::processEvents();
        }
        const QWidget *last = page->grid()->tileAt(matches - 1);
        QVERIFY(last && inView(last));
        QCOMPARE(last->accessibleName(), c.content().visible.last().name);
        demo().clearFaults();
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
        // Each page of items that arrives takes tiles that are already shown: showing one again
        // asks the display server where the pointer is.
        struct ReshowCounter : QObject
        {
            QSet<QObject *> shown;
            int reshows = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Show && qobject_cast<MediaPosterTile *>(watched)) {
                    reshows += shown.contains(watched);
                    shown.insert(watched);
                }
                return false;
            }
        } counter;
        QCoreApplication::instance()->installEventFilter(&counter);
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
        QCoreApplication::instance()->removeEventFilter(&counter);
        QVERIFY(lastInView());
        QCOMPARE(counter.reshows, 0);
        QCOMPARE(f.state.content().getItems(big).size(), qsizetype(bigCount));
        QCOMPARE(page->gridItemCount(), bigCount);
        QVERIFY(most > 0);
        QCOMPARE(grid->tileAt(bigCount - 1)->accessibleName(), f.state.content().getItems(big).last().name);
        demo().clearFaults();
    }

    // A server that goes away while the grid scrolls: the page loading more tells the user, in
    // the interface's words, that the server refused the connection.
    void serverGoneWhileScrollingIsToldInTheInterfacesWords()
    {
        auto gone = std::make_unique<DemoMediaServer>(DemoMediaServerOptions{.makeClips = false});
        gone->library().addMoviesLibrary(big, u"Big"_qs, bigCount, bigMovie);
        gone->setFault(u"/Items/*/Images/*"_qs, {.status = 404});
        Fixture f;
        f.state.setActiveServerInfo(ActiveServerInfo{gone->serverId(), MediaServerType::Emby, gone->serverName(),
                                                     gone->baseUrl().toString(), gone->issueToken(), gone->userId()});
        auto page = f.page();
        page->resize(900, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        LibraryItemsController &c = page->controller();
        f.settle(c);
        QVERIFY(f.state.content().getItems(big).size() < bigCount);
        gone.reset();

        QWidget *viewport = page->gridScroll()->viewport();
        const auto snack = [&] { return page->window()->findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName)); };
        for (int notch = 0; notch < 200 && !snack(); ++notch) {
            turnWheel(viewport, viewport->rect().center(), {0, -360});
            QTest::qWait(10);
        }
        QTRY_VERIFY_WITH_TIMEOUT(snack(), 20000);
        QCOMPARE(snack()->text(), u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs);
        QCOMPARE(c.error().value_or(QString()), snack()->text());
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
        // The page the scroll asked for lands first: its items would need cards of their own.
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller().loading(), 20000);
        QCoreApplication::processEvents();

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

        const QList<MediaItem> items = f.state.content().getItems(big);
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
        c.filterState().setFieldText(LibraryItemsController::Field::maxRating, u"2.5"_qs);
        f.clock.advance(240ms);
        QTRY_VERIFY(!c.filterState().filterApplyPending());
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
};

QTEST_MAIN(TestLibraryGridScrolling)
#include "tst_library_grid_scrolling.moc"
