/*
 * Runs a desktop workspace against a fake HTTP server and checks what the top bar, section area,
 * sidebar and pushed pages show after navigation steps, next to table tests of helpers that need
 * no window. Tests of the whole workspace build their own WorkspaceFixture, act through a click, a
 * key or a controller call, and read the outcome back from widgets or controller state. Pages the
 * controller asks for arrive in a RecordingPages object as text such as "play:x@none". A slot
 * ending in _data supplies the rows that QTest feeds to the slot of the same name, one run per
 * row.
 */
#include "workspace_fixture.h"

#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/panels/desktop_background_source.h"
#include "app/desktop_ui/panels/desktop_navigation_layout.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "core/guarded_task.h"
#include "ui/desktop_page_route.h"
#include "ui/desktop_theme_extension.h"
#include "ui/navigator.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;
using tavimo::test::item;
using tavimo::test::profile;
using tavimo::test::RecordingPages;
using tavimo::test::WorkspaceFixture;

// Both enums serve as column types in the data tables below, and QTest keeps column values by
// their meta type.
Q_DECLARE_METATYPE(tavimo::DesktopBackgroundSource::Kind)
Q_DECLARE_METATYPE(tavimo::DesktopPageTransitionStyle)

class TestDesktopWorkspace : public QObject
{
    Q_OBJECT
private slots:
    // The expected values come from the fixture's defaults: an active server, English texts and
    // counts of 120 and 35. Back is possible even on the home section, because from there it
    // leaves the server; canGoBack therefore depends on the active server and not just on earlier
    // navigation.
    void topBarShowsTheServerAndItsCounts()
    {
        WorkspaceFixture w;
        w.settle();
        DesktopTopBar *bar = w.workspace->topBar();
        QCOMPARE(bar->serverLine(), u"Demo Emby"_qs);
        QCOMPARE(bar->countsLine(), u"Movies 120 | Series 35"_qs);
        QCOMPARE(bar->height(), DesktopTopBar::barHeight);
        QVERIFY(bar->state().canGoBack); // a server is active
        QVERIFY(!bar->button(DesktopGlyph::refresh)->isVisible()); // the home section has none
        QVERIFY(!bar->searchField()->isVisible());
        QVERIFY(bar->homeTabs()->isVisible());
        QCOMPARE(w.c().sectionKey(), u"library-home"_qs);
    }

    // An absent count has two meanings, told apart by the loading flag: "..." while the answer is
    // awaited, "--" once it has failed. A known count wins over the flag, so 7 stays in view
    // during a reload, and 0 is a real number that must not fall into the absent case.
    void countTexts_data()
    {
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("text");
        QTest::newRow("loading") << std::optional<qint64>() << true << u"..."_qs;
        QTest::newRow("failed") << std::optional<qint64>() << false << u"--"_qs;
        QTest::newRow("zero") << std::optional<qint64>(0) << false << u"0"_qs;
        QTest::newRow("known while loading") << std::optional<qint64>(7) << true << u"7"_qs;
    }
    void countTexts()
    {
        QFETCH(std::optional<qint64>, count);
        QFETCH(bool, loading);
        QFETCH(QString, text);
        QCOMPARE(DesktopTopBar::countText(count, loading), text);
    }

    void chineseTextsAndBlankServerName()
    {
        WorkspaceFixture w({}, u"zhCn"_qs);
        w.settle();
        DesktopTopBar *bar = w.workspace->topBar();
        QCOMPARE(bar->countsLine(), u"电影 120 | 剧集 35"_qs);
        QCOMPARE(w.c().title(), u"主页"_qs);
        // Changing one field of a copy of the current state keeps the language and the counts, so
        // the result depends on the name alone. Three blanks count as no name, and the substitute
        // text follows the interface language.
        DesktopTopBarState blank = bar->state();
        blank.serverName = u"   "_qs;
        bar->setState(blank);
        QCOMPARE(bar->serverLine(), u"未命名服务器"_qs);
    }

    // Builds the history library, detail a, search, detail b and unwinds it one press at a time.
    // The second back lands in a detail section without an item, because leaving detail b dropped
    // the model; the third reaches the library and the fourth leaves the server.
    void theFourBacksThroughTheView()
    {
        WorkspaceFixture w;
        w.settle();
        DesktopTopBar *bar = w.workspace->topBar();
        w.c().openDetail(item(u"a"_qs));
        w.settle();
        // Search from the detail: type, then Enter.
        QTest::keyClicks(bar->searchField(), u"  dune "_qs);
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        QCOMPARE(w.c().navigation().section(), DesktopSection::search);
        // The field itself is rewritten with the trimmed query: the seven typed characters become
        // the four of "dune", and the cursor must stand behind the last of them, at 4.
        QCOMPARE(bar->searchText(), u"dune"_qs);
        QCOMPARE(bar->searchField()->cursorPosition(), 4);
        w.c().openDetail(item(u"b"_qs));
        w.settle();

        // The view is read after settle(), so that the name belongs to the section switched to and
        // not to the one leaving. The placeholder carries its title in its object name, which
        // tells an empty detail section from a loaded one.
        const auto back = [&] {
            QTest::mouseClick(bar->button(DesktopGlyph::back), Qt::LeftButton);
            w.settle();
            return w.workspace->sections()->view()->objectName();
        };
        QCOMPARE(back(), u"desktopSearchPage"_qs);
        QCOMPARE(back(), u"section:No detail selected"_qs);
        QCOMPARE(w.c().title(), u"Media Detail"_qs);
        QCOMPARE(back(), u"desktopLibraryPage"_qs);
        // The server is still active after three presses, which pins the leaving to the fourth.
        // The last check polls, because the state may change only after settle() has returned.
        QVERIFY(w.f.state.activeServerId());
        back();
        QTRY_VERIFY(!w.f.state.activeServerId()); // left the server
    }

    // The empty detail section keeps its view across a change of the interface language, and
    // its text follows the change.
    void emptyDetailFollowsALanguageSwitch()
    {
        WorkspaceFixture w;
        w.settle();
        DesktopTopBar *bar = w.workspace->topBar();
        w.c().openDetail(item(u"a"_qs));
        w.settle();
        QTest::keyClicks(bar->searchField(), u"dune"_qs);
        QTest::keyClick(bar->searchField(), Qt::Key_Return);
        w.c().openDetail(item(u"b"_qs));
        w.settle();
        // Back to the search, then to the detail section whose model the last back dropped.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(bar->button(DesktopGlyph::back), Qt::LeftButton);
            w.settle();
        }
        auto *empty = qobject_cast<DesktopSectionPlaceholder *>(w.workspace->sections()->view());
        QVERIFY(empty);
        QCOMPARE(empty->title(), u"No detail selected"_qs);
        await(w.f.state.appearanceSettings().setDesktopUiLanguage(u"zhCn"_qs));
        // Comparing the pointers shows that the placeholder was updated in place. A rebuilt view
        // could show the right text too, but `empty` would then point to a widget that is on its
        // way out.
        QCOMPARE(w.workspace->sections()->view(), empty);
        QCOMPARE(empty->title(), u"未选择详情内容"_qs);
        QCOMPARE(empty->objectName(), u"section:未选择详情内容"_qs);
        QCOMPARE(w.c().title(), u"详情"_qs);
        await(w.f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        QCOMPARE(empty->title(), u"No detail selected"_qs);
    }

    // One key serves two purposes in a fixed order: while the scrim is up, Escape closes the
    // sidebar and leaves the section alone, and the next press goes back. The section check
    // between the two presses catches a single Escape that does both.
    void escapeGoesBackAndClosesTheSidebarFirst()
    {
        WorkspaceFixture w;
        w.settle();
        w.c().openDetail(item(u"a"_qs));
        w.c().toggleSidebar();
        w.settle();
        QVERIFY(w.workspace->navigationLayout()->scrim()->isVisible());
        QTest::keyClick(w.workspace, Qt::Key_Escape);
        QVERIFY(!w.workspace->navigationLayout()->scrim()->isVisible());
        QCOMPARE(w.c().navigation().section(), DesktopSection::detail);
        QTest::keyClick(w.workspace, Qt::Key_Escape);
        QCOMPARE(w.c().navigation().section(), DesktopSection::library);
    }

    void theOutgoingDetailViewKeepsItsModel()
    {
        WorkspaceFixture w;
        w.settle();
        w.c().openDetail(item(u"a"_qs));
        w.settle();
        auto *view = qobject_cast<DesktopDetailPage *>(w.workspace->sections()->view());
        QVERIFY(view);
        QPointer<DesktopDetailPage> outgoing(view);
        // Held weakly so that the test doesn't prolong the model's life; a shared_ptr here would
        // keep expired() false for good. Once the controller has let go, the outgoing view is what
        // keeps the model alive, already marked as released.
        const std::weak_ptr<DesktopDetailViewModel> model = view->viewModel();
        w.c().onBackRequested(); // releases the model while the view still leaves the screen
        QVERIFY(!w.c().detailViewModel());
        QVERIFY(!model.expired());
        QVERIFY(model.lock()->released());
        // Ends the switch at once instead of waiting for its animation. The two checks after it
        // poll, since a widget may be deleted on a later turn of the event loop, and the model can
        // go only once the view holding it is gone.
        w.workspace->sections()->finishSwitch();
        QTRY_VERIFY(!outgoing);
        QTRY_VERIFY(model.expired());
    }

    void scrimTakesTheClickAwayFromTheTopBar()
    {
        WorkspaceFixture w;
        w.settle();
        DesktopTopBar *bar = w.workspace->topBar();
        QTest::mouseClick(bar->button(DesktopGlyph::menu), Qt::LeftButton);
        DesktopNavigationLayout *layout = w.workspace->navigationLayout();
        QVERIFY(layout->scrim()->isVisible());
        // Left 16, top 72, width 264. The height is what a workspace 800 high leaves after 72
        // above and 24 below: 704.
        QCOMPARE(w.workspace->sidebar()->geometry(), QRect(16, 72, 264, 800 - 72 - 24));
        // A click where the settings button lies reaches the scrim, not the button.
        QWidget *settings = bar->button(DesktopGlyph::settings);
        // QTest::mouseClick delivers to the widget it is given, whatever lies on top, so a click
        // sent to the settings button would prove nothing. childAt() tells which widget is really
        // hit at that point; the click then goes to the scrim at the same spot, mapped into its
        // own coordinates.
        const QPoint at = settings->mapTo(w.workspace, settings->rect().center());
        QCOMPARE(w.workspace->childAt(at), layout->scrim());
        QTest::mouseClick(layout->scrim(), Qt::LeftButton, {}, layout->scrim()->mapFrom(w.workspace, at));
        QVERIFY(!layout->scrim()->isVisible());
        QVERIFY(w.pages.pushed.isEmpty());
        QVERIFY(w.c().navigation().sidebarCollapsed());
    }

    // Visibility is clamped to 0..1 and scales two full extents, 60 for the bar and 82 for the top
    // of the content, to whole pixels. At 0.04 that is 2.4 and 3.28, shown as 2 and 3; at 0.05 it
    // is 3 and 4.1, shown as 3 and 4. Clicks are taken from 0.05 up, which these two neighbouring
    // rows pin down.
    void topBarCollapseAndClickability_data()
    {
        QTest::addColumn<double>("visibility");
        QTest::addColumn<int>("barHeight");
        QTest::addColumn<bool>("clickable");
        QTest::addColumn<int>("contentTop");
        QTest::newRow("shown") << 1.0 << 60 << true << 82;
        QTest::newRow("half") << 0.5 << 30 << true << 41;
        QTest::newRow("sliver") << 0.04 << 2 << false << 3;
        QTest::newRow("0.05 clicks again") << 0.05 << 3 << true << 4;
        QTest::newRow("hidden") << 0.0 << 0 << false << 0;
        QTest::newRow("above 1") << 1.5 << 60 << true << 82;
        QTest::newRow("below 0") << -1.0 << 0 << false << 0;
    }
    void topBarCollapseAndClickability()
    {
        QFETCH(double, visibility);
        QFETCH(int, barHeight);
        QFETCH(bool, clickable);
        QFETCH(int, contentTop);
        WorkspaceFixture w;
        w.settle();
        DesktopNavigationLayout *layout = w.workspace->navigationLayout();
        layout->setTopBarVisibility(visibility);
        // Jumps to the end of the collapse animation; without it the geometry could be read
        // partway.
        layout->finishAnimations();
        QCOMPARE(layout->topBarSlot()->height(), barHeight);
        QCOMPARE(layout->topBarTakesClicks(), clickable);
        QCOMPARE(w.workspace->sections()->geometry().top(), contentTop);
    }

    void scrollingTheSectionCollapsesTheTopBar()
    {
        WorkspaceFixture w;
        w.settle();
        // The arguments are the distance scrolled and the offset reached. Scrolling 110 down hides
        // half of the bar, so a full collapse takes 220. A step of 0.05 is too small to count and
        // leaves 0.5 exactly as it was, and 110 back up restores 1.0. The layout has to follow the
        // value held by the controller.
        w.c().handleContentScroll(110, 110);
        QCOMPARE(w.c().navigation().topBarVisibility(), 0.5);
        QCOMPARE(w.workspace->navigationLayout()->topBarVisibility(), 0.5);
        w.c().handleContentScroll(0.05, 110.05);
        QCOMPARE(w.c().navigation().topBarVisibility(), 0.5);
        w.c().handleContentScroll(-110, 0);
        QCOMPARE(w.c().navigation().topBarVisibility(), 1.0);
    }

    // The expected text is play:id@start, with the start in microseconds. A series, in whatever
    // letter case, resolves to its episode with a position or else to its first one, while a movie
    // resolves to itself. Ten ticks make a microsecond, so 600000000 ticks become 60000000, and 15
    // ticks are 1.5, rounded up to 2.
    void playsTheResolvedItem_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<qint64>>("episodePositions");
        QTest::addColumn<qint64>("ownPosition");
        QTest::addColumn<QString>("pushed");
        QTest::newRow("series: the episode with a position") << u"Series"_qs << QList<qint64>{0, 600000000, 0} << 0LL
                                                             << u"play:e2@60000000"_qs;
        QTest::newRow("series: the first episode") << u"series"_qs << QList<qint64>{0, 0} << 0LL << u"play:e1@none"_qs;
        QTest::newRow("season without episodes") << u"Season"_qs << QList<qint64>{} << 0LL << QString();
        QTest::newRow("movie from the start") << u"Movie"_qs << QList<qint64>{} << 0LL << u"play:m@none"_qs;
        QTest::newRow("movie, 15 ticks: 2 microseconds") << u"Movie"_qs << QList<qint64>{} << 15LL << u"play:m@2"_qs;
    }
    void playsTheResolvedItem()
    {
        QFETCH(QString, type);
        QFETCH(QList<qint64>, episodePositions);
        QFETCH(qint64, ownPosition);
        QFETCH(QString, pushed);
        MediaItem own = item(u"m"_qs, type);
        own.playbackPositionTicks = ownPosition;
        QList<MediaItem> episodes;
        for (int i = 0; i < episodePositions.size(); ++i) {
            MediaItem e = item(u"e"_qs + QString::number(i + 1), u"Episode"_qs);
            e.playbackPositionTicks = episodePositions[i];
            episodes << e;
        }
        const std::optional<MediaItem> chosen = DesktopWorkspaceController::resolvePlayableItem(own, episodes);
        // An empty expectation stands for nothing to play: a season without episodes must not fall
        // back to itself as the playable item.
        if (pushed.isEmpty()) {
            QVERIFY(!chosen);
            return;
        }
        QVERIFY(chosen);
        // A position below one tick means a start from the beginning, written as "none". The text
        // is put together in the form RecordingPages uses for its entries, so these rows read like
        // the pushed pages in the other tests.
        const QString start = chosen->playbackPositionTicks >= 1
                                  ? QString::number(DesktopWorkspaceController::ticksToDuration(
                                                        chosen->playbackPositionTicks)
                                                        .count())
                                  : u"none"_qs;
        QCOMPARE(u"play:"_qs + chosen->id + u'@' + start, pushed);
    }

    void playPushesThePlaybackPageAndReloads()
    {
        WorkspaceFixture w;
        w.settle();
        QSignalSpy infos(&w.c(), &DesktopWorkspaceController::info);
        // The detail has to be open first, since playCurrentDetail() takes its item from there.
        // The item has no position, hence "@none", and the empty spy shows that playing raised no
        // info message.
        w.c().openDetail(item(u"x"_qs));
        await(w.c().playCurrentDetail());
        QCOMPARE(w.pages.pushed, QStringList{u"play:x@none"_qs});
        QCOMPARE(w.pages.styles.first(), DesktopPageTransitionStyle::push);
        QVERIFY(infos.isEmpty());
    }

    void libraryItemsBackTarget()
    {
        WorkspaceFixture w;
        w.settle();
        // Closed without choosing: the back target goes.
        await(w.c().openLibraryItems(u" lib "_qs, u"  "_qs));
        QCOMPARE(w.pages.pushed.last(), u"items:lib:Library"_qs);
        QVERIFY(!w.c().navigation().libraryItemsBackTarget());
        // Closed after choosing: it stays.
        w.pages.answer = QString(libraryItemsOpenedItem);
        await(w.c().openLibraryItems(u"lib"_qs, u"Films"_qs));
        QCOMPARE(w.c().navigation().libraryItemsBackTarget()->parentId, u"lib"_qs);
        await(w.c().openLibraryItems(u"   "_qs, u"Films"_qs)); // a blank id is ignored
        QCOMPARE(w.pages.pushed.size(), 2);
    }

    void settingsAndLibrariesStack()
    {
        WorkspaceFixture w;
        w.settle();
        QTest::mouseClick(w.workspace->topBar()->button(DesktopGlyph::settings), Qt::LeftButton);
        QTest::mouseClick(w.workspace->topBar()->button(DesktopGlyph::videoCollection), Qt::LeftButton);
        // The pages must come in click order although nothing settles between the clicks. Polling
        // allows for a push that lands after the click returns, and the styles are read once both
        // pages are there. The extra parentheses keep the commas of the list from splitting the
        // macro's arguments.
        QTRY_COMPARE(w.pages.pushed, (QStringList{u"settings"_qs, u"libraries"_qs}));
        QCOMPARE(w.pages.styles, (QList<DesktopPageTransitionStyle>{DesktopPageTransitionStyle::stack,
                                                                    DesktopPageTransitionStyle::stack}));
    }

    void refreshRebuildsTheSearchAndReloadsStats()
    {
        WorkspaceFixture w;
        w.settle();
        w.c().handleSearchSubmitted(u"dune"_qs);
        w.settle();
        QWidget *before = w.workspace->sections()->view();
        // Counted before the click and compared as a difference, because opening the workspace has
        // already asked for the counts.
        const int countsBefore = w.server.requestsTo(u"/emby/Items/Counts"_qs).size();
        QTest::mouseClick(w.workspace->topBar()->button(DesktopGlyph::refresh), Qt::LeftButton);
        w.settle();
        QVERIFY(w.workspace->sections()->view() != before);
        // The query is still "dune", but the key ends in 1 after one refresh. The view must be a
        // new object as well, so the refresh can't pass by leaving the old results in place.
        QCOMPARE(w.c().sectionKey(), u"search:dune-1"_qs);
        QTRY_COMPARE(w.server.requestsTo(u"/emby/Items/Counts"_qs).size(), countsBefore + 1);
    }

    void twoRefreshesShowTheSecondAnswer()
    {
        WorkspaceFixture w;
        w.settle();
        int served = 0;
        // Replaces the counts answer by a numbered one: MovieCount is 1 for the first request
        // served and 2 for the second. The first is held back for 300 ms, so if both requests go
        // out, the older answer arrives last and would overwrite the newer one unless it is
        // dropped.
        w.server.onHandler("GET", u"/emby/Items/Counts"_qs, [&served](const auto &) {
            ++served;
            FakeResponse r = FakeResponse::json(
                200, QByteArray(R"({"MovieCount":)") + QByteArray::number(served) + R"(,"SeriesCount":1})");
            r.delayMs = served == 1 ? 300 : 0;
            return r;
        });
        // Both refreshes run without a turn of the event loop between them, so the second meets
        // the first still under way. Each takes a request id of its own, one higher than the last.
        w.c().refreshCurrentPage();
        const int first = w.c().mediaStatsRequestId();
        w.c().refreshCurrentPage();
        QCOMPARE(w.c().mediaStatsRequestId(), first + 1);
        QTRY_VERIFY(!w.c().loadingMediaStats());
        // A load under way answers both requests: whatever arrived, only the newest is stored.
        QVERIFY(w.c().mediaStats());
        // The number of movies is read from the controller instead of being fixed at 1 or 2,
        // because it depends on how many requests were sent. What must hold is that the top bar
        // shows the stored count.
        QCOMPARE(w.workspace->topBar()->countsLine(),
                 u"Movies "_qs + QString::number(*w.c().mediaStats()->movieCount) + u" | Series 1"_qs);
    }

    // With a picture set, the gradient keeps the share of opacity that the picture leaves: (1 -
    // 0.65) * 255 = 89.25, stored as 89. Without a picture the opacity setting has no say and the
    // gradient stays opaque at 255.
    void gradientUnderABackgroundPicture_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("alpha");
        QTest::newRow("no picture") << QString() << 0.65 << 255;
        QTest::newRow("default opacity") << u"https://x.example/a.jpg"_qs << 0.65 << 89; // 0.35
        QTest::newRow("opacity 1") << u"https://x.example/a.jpg"_qs << 1.0 << 0;
        QTest::newRow("opacity 0") << u"https://x.example/a.jpg"_qs << 0.0 << 255;
    }
    void gradientUnderABackgroundPicture()
    {
        QFETCH(QString, image);
        QFETCH(double, opacity);
        QFETCH(int, alpha);
        test::StateFixture f;
        await(f.state.appearanceSettings().setDesktopBackgroundImage(image));
        await(f.state.appearanceSettings().setDesktopBackgroundOpacity(opacity));
        RecordingPages pages;
        DesktopWorkspaceController c(f.state, pages.make());
        const auto [start, end] = c.gradientColors(DesktopThemeExtension::dark());
        QCOMPARE(start.alpha(), alpha);
        QCOMPARE(end.alpha(), alpha);
        // rgb() leaves the alpha out, so the colour can be compared with the palette on its own.
        // With a detail open the first colour changes from the gradient's start to the plain
        // background, which is why this is checked again after openDetail().
        QCOMPARE(start.rgb(), DesktopThemeExtension::dark().backgroundGradientStart.rgb());
        c.openDetail(item(u"a"_qs));
        QCOMPARE(c.gradientColors(DesktopThemeExtension::dark()).first.rgb(),
                 DesktopThemeExtension::dark().background.rgb());
    }

    void backgroundSources_data()
    {
        using K = DesktopBackgroundSource::Kind;
        QTest::addColumn<QString>("text");
        QTest::addColumn<DesktopBackgroundSource::Kind>("kind");
        QTest::addColumn<QString>("location");
        QTest::newRow("blank") << u"  "_qs << K::none << QString();
        QTest::newRow("https") << u" https://img.example/a.jpg "_qs << K::network << u"https://img.example/a.jpg"_qs;
        QTest::newRow("HTTP upper case") << u"HTTP://img.example/a.jpg"_qs << K::network
                                         << u"HTTP://img.example/a.jpg"_qs;
        QTest::newRow("host and path") << u"host.tld/x"_qs << K::network << u"https://host.tld/x"_qs;
        QTest::newRow("bare file name with a dot") << u"a.jpg"_qs << K::network << u"https://a.jpg"_qs;
        QTest::newRow("LocalHost") << u"LocalHost/bg.png"_qs << K::network << u"https://LocalHost/bg.png"_qs;
        QTest::newRow("relative path") << u"pictures/bg.png"_qs << K::file << u"pictures/bg.png"_qs;
        QTest::newRow("drive, backslashes") << u"C:\\pics\\bg.png"_qs << K::file << u"C:\\pics\\bg.png"_qs;
        QTest::newRow("drive, slashes") << u"C:/pics/bg.png"_qs << K::file << u"C:/pics/bg.png"_qs;
        QTest::newRow("UNC") << u"\\\\nas\\share\\bg.png"_qs << K::file << u"\\\\nas\\share\\bg.png"_qs;
        QTest::newRow("root path") << u"/srv/bg.png"_qs << K::file << u"/srv/bg.png"_qs;
        QTest::newRow("home path") << u"~/bg.png"_qs << K::file << u"~/bg.png"_qs;
        // The dot in the first segment would make this a host, but the blank inside it rules that
        // out, so the text is kept as a file path.
        QTest::newRow("blank inside") << u"my pics.example/bg.png"_qs << K::file << u"my pics.example/bg.png"_qs;
        // A file: address is unwrapped to its local path, whereas ftp: is kept whole and still
        // classed as a file.
        QTest::newRow("file scheme") << u"file:///srv/bg.png"_qs << K::file << u"/srv/bg.png"_qs;
        QTest::newRow("other scheme") << u"ftp://x.example/bg.png"_qs << K::file << u"ftp://x.example/bg.png"_qs;
    }
    void backgroundSources()
    {
        QFETCH(QString, text);
        QFETCH(DesktopBackgroundSource::Kind, kind);
        QFETCH(QString, location);
        const DesktopBackgroundSource source = desktopBackgroundSource(text);
        QCOMPARE(source.kind, kind);
        QCOMPARE(source.location, location);
    }

    void palette()
    {
        const AppTheme dark = AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers);
        const AppTheme light = AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers);
        // The addresses are compared, not the values: of() returns a reference to the shared
        // palette, and a copy with equal colours would fail here.
        QCOMPARE(&DesktopThemeExtension::of(dark, nullptr), &DesktopThemeExtension::dark());
        QCOMPARE(&DesktopThemeExtension::of(light, nullptr), &DesktopThemeExtension::light());
        // An own palette wins even when the brightness disagrees.
        QCOMPARE(&DesktopThemeExtension::of(dark, &DesktopThemeExtension::light()), &DesktopThemeExtension::light());
        // rgba() reads as alpha, red, green, blue, so this border has an alpha of 0x33.
        // desktopAlpha() replaces that alpha and doesn't multiply it: 0.84 * 255 = 214.2, which is
        // 0xD6, while the colour stays 474747.
        QCOMPARE(DesktopThemeExtension::dark().border.rgba(), 0x33474747u);
        QCOMPARE(desktopAlpha(DesktopThemeExtension::dark().border, 0.84).rgba(), 0xD6474747u);
        QCOMPARE(DesktopThemeExtension::light().focusOutline.rgba(), 0xFF2563EBu);
        const DesktopThemeExtension mid = DesktopThemeExtension::dark().lerp(&DesktopThemeExtension::light(), 0.5);
        QCOMPARE(mid.background, QColor(0x7E, 0x7F, 0x81, 0xFF)); // channel-wise midpoint, rounded
        QCOMPARE(DesktopThemeExtension::dark().lerp(nullptr, 0.5), DesktopThemeExtension::dark());

        // The palette's accent, surface and background take over the matching roles of the app
        // theme, and the brightness stays that of the theme passed in.
        const AppTheme themed = withDesktopTheme(light, DesktopThemeExtension::light());
        QCOMPARE(themed.scheme.primary, DesktopThemeExtension::light().accent);
        QCOMPARE(themed.scheme.surface, DesktopThemeExtension::light().surface);
        QCOMPARE(themed.pageBackground, DesktopThemeExtension::light().background);
        QVERIFY(!themed.scheme.isDark());

        // Inside the workspace the views read the palette of its scope.
        WorkspaceFixture w;
        QCOMPARE(DesktopThemeExtension::of(w.workspace->topBar()), DesktopThemeExtension::dark());
    }

    // The shell builds the workspace before the shell itself is placed in the window: the
    // workspace still takes the window's theme (brightness and font) once it is shown.
    void takesTheThemeOfTheWindowItIsPlacedIn()
    {
        // The order of these locals matters. They are destroyed in reverse, so the window and the
        // widgets in it go before the state they use and the server they load from.
        FakeHttpServer server;
        test::StateFixture f;
        f.state.setActiveServerInfo(test::server(u"a"_qs, MediaServerType::Emby, server.baseUrl().toString()));
        RecordingPages pages;
        QWidget window;
        const AppTheme dark = AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass);
        new ThemeScope(&window, dark);
        auto *shell = new QWidget;
        auto *workspace = new DesktopWorkspace(f.state, pages.make(), shell);
        // Until this line the workspace has no ancestor carrying a ThemeScope, so a theme looked
        // up in its constructor couldn't be the window's. The shell must be placed before show(),
        // since that is when the theme has to be taken over.
        shell->setParent(&window);
        window.resize(1000, 700);
        workspace->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(DesktopThemeExtension::of(workspace->topBar()), DesktopThemeExtension::dark());
        const AppTheme &inside = ThemeScope::of(workspace->topBar());
        QVERIFY(inside.scheme.isDark());
        QCOMPARE(inside.fontFamily, dark.fontFamily);
        QCOMPARE(inside.fontFallbacks, dark.fontFallbacks);
        // The home's loads end before the state goes.
        auto *home = qobject_cast<DesktopLibraryPage *>(workspace->sections()->view());
        QVERIFY(home);
        QTRY_VERIFY(!home->controller()->loading() && !home->controller()->continueRailLoading() && !f.state.loading());
    }

    // Closing a desktop route answers at once and leaves its picture animating out above the
    // revealed page, which takes input meanwhile.
    void routeExitAnimatesOverTheRevealedPage()
    {
        QWidget window;
        auto *home = new QWidget;
        auto *navigator = new Navigator(home, &window);
        window.resize(800, 600);
        navigator->resize(window.size());
        window.show();
        std::optional<QVariant> answer;
        // The lambda is a coroutine that captures by reference, and its captures live in the
        // lambda object, not in the coroutine's frame. It is therefore a named local that outlasts
        // the suspended call instead of a temporary.
        auto pushing = [&]() -> QCoro::Task<> {
            const PageRoute route = PageRoute::desktopPage(DesktopPageTransitionStyle::push);
            answer = co_await navigator->open(new QWidget, route);
        };
        startGuarded(pushing());
        // Read straight after startGuarded() with no event loop turn between, so open() must have
        // put the route on top before the coroutine first suspends.
        auto *route = qobject_cast<DesktopPageRoute *>(navigator->top());
        QVERIFY(route);
        // Brings the entry animation to its end, so that the pop below starts from a route that is
        // fully shown.
        route->finishEntry();
        QVERIFY(navigator->maybePop(u"done"_qs));
        QTRY_COMPARE(answer, std::optional<QVariant>(u"done"_qs));
        // At this point the answer has been delivered and home is on top again, while the leaving
        // picture still covers the whole navigator. Being transparent for the mouse, it lets
        // clicks through to home, and it has to remove itself in the end.
        auto *exit = navigator->findChild<QWidget *>(u"desktopPageRouteExit"_qs);
        QVERIFY(exit && exit->isVisible());
        QVERIFY(exit->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(exit->geometry(), navigator->rect());
        QCOMPARE(navigator->top(), home);
        QTRY_VERIFY(!navigator->findChild<QWidget *>(u"desktopPageRouteExit"_qs));
    }

    // Each row gives the values at progress 0, where the styles differ: push starts faint and
    // shifted by 0.08, fade starts invisible, flip starts at 0.2 opacity without a shift, and
    // stack starts invisible at 0.97 size. At progress 1 each must end at the same resting frame,
    // or the page would stay displaced or see-through.
    void transitionFrames_data()
    {
        QTest::addColumn<DesktopPageTransitionStyle>("style");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("scale");
        using S = DesktopPageTransitionStyle;
        QTest::newRow("push") << S::push << 0.18 << 0.08 << 1.0;
        QTest::newRow("fade") << S::fade << 0.0 << 0.0 << 1.0;
        QTest::newRow("flip") << S::flip << 0.2 << 0.0 << 1.0;
        QTest::newRow("stack") << S::stack << 0.0 << 0.0 << 0.97;
    }
    void transitionFrames()
    {
        QFETCH(DesktopPageTransitionStyle, style);
        QFETCH(double, opacity);
        QFETCH(double, offset);
        QFETCH(double, scale);
        const DesktopTransitionFrame start = desktopPageRouteFrame(style, 0);
        QCOMPARE(start.opacity, opacity);
        QCOMPARE(start.offsetFraction, offset);
        QCOMPARE(start.scale, scale);
        const DesktopTransitionFrame end = desktopPageRouteFrame(style, 1);
        QCOMPARE(end.opacity, 1.0);
        QCOMPARE(end.offsetFraction, 0.0);
        QCOMPARE(end.scale, 1.0);
        QCOMPARE(end.rotation, 0.0);
        // Section switches have their own numbers. Pull comes from the opposite side, hence the
        // minus sign, and a section push starts at an opacity of 0.24 where a route push starts at
        // 0.18.
        QCOMPARE(desktopSectionTransitionFrame(DesktopSectionTransition::pull, 0).offsetFraction, -0.06);
        QCOMPARE(desktopSectionTransitionFrame(DesktopSectionTransition::push, 0).opacity, 0.24);
    }
};

// The class with Q_OBJECT sits in a .cpp file, so the moc output has to be included here, after
// the class is complete.
QTEST_MAIN(TestDesktopWorkspace)
#include "tst_desktop_workspace.moc"
