#include "../app/app_fixture.h"
#include "demo_media_server.h"
#include "window_wheel.h"

#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/panels/desktop_media_card.h"
#include "app/desktop_ui/panels/desktop_navigation_layout.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"
#include "app/pages/detail/person_page.h"
#include "app/pages/library/library_items_page.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/tavimo_app.h"
#include "player/mpv_player.h"
#include "ui/components/media_poster_tile.h"
#include "ui/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Waits end as soon as they hold; a busy machine delivers window events late.
constexpr int uiLimitMs = 30000;

// The root window logged in to the demo server (no clips), shown at its first size.
struct AppWalk
{
    DemoMediaServer server;
    StateFixture f;
    std::unique_ptr<TavimoApp> app;

    explicit AppWalk(bool clips = false) : server(DemoMediaServerOptions{.makeClips = clips})
    {
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(f.state.danmakuSettings().setDanmakuApiUrls({}));
        await(f.state.replaceServers({demoServerProfile(server)}, server.serverId()));
        app = std::make_unique<TavimoApp>(f.state, StateFixture::config());
        app->resize(TavimoApp::initialSize);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qWarning("window not exposed");
    }

    DesktopWorkspace *workspace() const
    {
        auto *shell = qobject_cast<DesktopShell *>(app->navigator()->home());
        return shell ? qobject_cast<DesktopWorkspace *>(shell->home()) : nullptr;
    }
    QWidget *top() const { return app->navigator()->top(); }

    void click(QWidget *w)
    {
        QVERIFY(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void escape() { QTest::keyClick(app->windowHandle(), Qt::Key_Escape); }
};

// The workspace's top bar is whole and its back, search, settings and refresh buttons show.
QString topBarMissing(DesktopWorkspace *workspace)
{
    if (workspace->controller()->navigation().topBarVisibility() < 1.0)
        return u"the top bar is collapsed to "_qs
               + QString::number(workspace->controller()->navigation().topBarVisibility());
    if (workspace->navigationLayout()->shownTopBarFraction() < 1.0)
        return u"the top bar is drawn at "_qs + QString::number(workspace->navigationLayout()->shownTopBarFraction());
    for (DesktopGlyph glyph : {DesktopGlyph::back, DesktopGlyph::search, DesktopGlyph::settings, DesktopGlyph::refresh}) {
        QWidget *button = workspace->topBar()->button(glyph);
        const QRect inWindow(button->mapTo(button->window(), QPoint(0, 0)), button->size());
        if (!button->isVisible() || !button->window()->rect().contains(inWindow.center()))
            return u"a button of the top bar is not shown: "_qs + QString::number(int(glyph));
    }
    return {};
}

// The scroll area of the section on show, the one the top bar follows.
QScrollArea *sectionScroll(DesktopWorkspace *workspace)
{
    QWidget *view = workspace->sections()->view();
    if (auto *area = qobject_cast<QScrollArea *>(view))
        return area;
    for (QScrollArea *area : view->findChildren<QScrollArea *>())
        if (area->isVisible() && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return area;
    return nullptr;
}

template <typename T>
T *shown(QWidget *root, const QString &name = {})
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Walks through the whole window as a user does, with clicks and keys at the window.
class TestWorkspaceWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    // A detail opened at its top shows the whole top bar, whichever way it was opened: a click on
    // a poster of the home's movies rail that the window's edge cuts through, and an episode
    // jump typed on a series detail scrolled down. A wheel turn up at the top keeps it whole.
    void aDetailOpensWithTheWholeTopBar()
    {
        AppWalk walk;
        DesktopWorkspace *workspace = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((workspace = walk.workspace()) && !workspace->controller()->loadingMediaStats(),
                                 uiLimitMs);
        DesktopWorkspaceController &c = *workspace->controller();
        // The home's rails are made anew as its rows arrive, so the poster is looked up each time.
        const auto firstMovie = [&]() -> DesktopMediaCard * {
            if (auto *home = qobject_cast<DesktopLibraryPage *>(workspace->sections()->view()))
                for (DesktopPosterRail *rail : home->rails())
                    if (rail->inputs().title == u"Movies" && !rail->cards().isEmpty())
                        return rail->cards().first();
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstMovie(), uiLimitMs);
        QWidget *window = walk.app.get();
        // The home scrolled so that the window's edge cuts through the rail's first poster.
        QScrollArea *homeScroll = sectionScroll(workspace);
        QVERIFY(homeScroll);
        QScrollBar *homeBar = homeScroll->verticalScrollBar();
        const auto cardRect = [&] {
            DesktopMediaCard *card = firstMovie();
            return card ? QRect(card->mapTo(window, QPoint(0, 0)), card->size()) : QRect();
        };
        for (int i = 0; i < 60 && cardRect().center().y() != window->height(); ++i) {
            if (!cardRect().isNull())
                homeBar->setValue(homeBar->value() + cardRect().center().y() - window->height());
            QCoreApplication::processEvents();
        }
        QVERIFY2(cardRect().top() < window->height() - 20 && cardRect().bottom() > window->height(),
                 qPrintable(u"the poster stands at %1..%2"_qs.arg(cardRect().top()).arg(cardRect().bottom())));
        const QPoint at(cardRect().center().x(), cardRect().top() + 10);
        QTest::mouseMove(window->windowHandle(), at);
        QTest::qWait(QApplication::doubleClickInterval());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(c.navigation().section() == DesktopSection::detail, uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->sections()->switching(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(c.detailViewModel() && !c.detailViewModel()->loading(), uiLimitMs);
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(topBarMissing(workspace), QString(), 5000);
        QScrollArea *detailScroll = sectionScroll(workspace);
        QVERIFY(detailScroll);
        QCOMPARE(detailScroll->verticalScrollBar()->value(), 0);

        // The series detail, scrolled down until the bar has gone, then an episode jump.
        MediaItem series;
        series.id = u"201"_qs;
        series.name = u"Harbor Detectives"_qs;
        series.type = u"Series"_qs;
        c.openDetail(series);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->sections()->switching(), uiLimitMs);
        // Its sections are made anew as its parts arrive; the fields are looked for once all came.
        QTRY_VERIFY_WITH_TIMEOUT(c.detailViewModel() && !c.detailViewModel()->loading()
                                     && !c.detailViewModel()->episodesLoading()
                                     && !c.detailViewModel()->episodes().isEmpty(),
                                 uiLimitMs);
        QTest::qWait(100);
        QLineEdit *season = nullptr, *episode = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((season = shown<QLineEdit>(workspace->sections()->view(), u"seasonJump"_qs))
                                     && (episode = shown<QLineEdit>(workspace->sections()->view(), u"episodeJump"_qs)),
                                 uiLimitMs);
        detailScroll = sectionScroll(workspace);
        QVERIFY(detailScroll);
        QTRY_VERIFY_WITH_TIMEOUT(detailScroll->verticalScrollBar()->maximum() > 300, uiLimitMs);
        QWidget *viewport = detailScroll->viewport();
        // Down as far as the fields stay in sight.
        QVERIFY(viewport->isAncestorOf(season));
        const auto fieldTop = [&] { return season->mapTo(viewport, QPoint(0, 0)).y(); };
        for (int i = 0; i < 40 && (i == 0 || fieldTop() > 80); ++i) {
            turnWheel(viewport, viewport->rect().center());
            QCoreApplication::processEvents();
        }
        QVERIFY(fieldTop() >= 0);
        QVERIFY(detailScroll->verticalScrollBar()->value() > 0);
        QVERIFY(c.navigation().topBarVisibility() < 1.0);
        QTest::mouseClick(season, Qt::LeftButton);
        QTest::keyClicks(season, u"1"_qs);
        QTest::mouseClick(episode, Qt::LeftButton);
        QTest::keyClicks(episode, u"2"_qs);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(c.detailViewModel() && c.detailViewModel()->detail().id == u"201-1-2", uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->sections()->switching(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!c.detailViewModel()->loading(), uiLimitMs);
        QCoreApplication::processEvents();
        detailScroll = sectionScroll(workspace);
        QVERIFY(detailScroll);
        QCOMPARE(detailScroll->verticalScrollBar()->value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(topBarMissing(workspace), QString(), 5000);

        // Collapsed by hand at the top of a page, the wheel turned up brings it back.
        viewport = detailScroll->viewport();
        for (int i = 0; i < 40 && c.navigation().topBarVisibility() > 0; ++i) {
            turnWheel(viewport, viewport->rect().center());
            QCoreApplication::processEvents();
        }
        detailScroll->verticalScrollBar()->setValue(0);
        c.handleContentScroll(220, 1);
        QCOMPARE(c.navigation().topBarVisibility(), 0.0);
        turnWheel(viewport, viewport->rect().center(), {0, 120});
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(topBarMissing(workspace), QString(), 5000);
    }

    // The top bar's Libraries, a library, a movie, one of its cast, then back until the server
    // is left: the items the closed pages showed are dropped with the server's content.
    void browseThenLeaveTheServer()
    {
        AppWalk walk;
        DesktopWorkspace *workspace = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((workspace = walk.workspace()) && !workspace->controller()->loadingMediaStats(),
                                 uiLimitMs);
        walk.click(workspace->topBar()->button(DesktopGlyph::videoCollection));

        QWidget *movies = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((movies = [&]() -> QWidget * {
                                     for (QWidget *w : walk.top()->findChildren<QWidget *>(u"libraryGridTile"_qs))
                                         if (w->property("libraryId") == u"lib-movies"_qs && w->isVisible())
                                             return w;
                                     return nullptr;
                                 }()),
                                 uiLimitMs);
        walk.click(movies->findChild<QWidget *>());

        LibraryItemsPage *items = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((items = walk.top()->findChild<LibraryItemsPage *>()), uiLimitMs);
        MediaPosterTile *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = shown<MediaPosterTile>(items)), uiLimitMs);
        walk.click(tile);

        QWidget *cast = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(walk.top()->objectName() == u"showDetailPage"_qs
                                     && (cast = shown<QWidget>(walk.top(), u"castCard"_qs)),
                                 uiLimitMs);
        if (auto *scroll = walk.top()->findChild<QScrollArea *>(u"detailScroll"_qs))
            scroll->ensureWidgetVisible(cast);
        walk.click(cast);
        QTRY_VERIFY_WITH_TIMEOUT(walk.top()->findChild<PersonPage *>() || qobject_cast<PersonPage *>(walk.top()),
                                 uiLimitMs);

        // Back out: the person, the movie, the library, the libraries, then the server.
        QPointer<DesktopWorkspace> alive(workspace);
        const auto where = [&]() -> QString {
            if (!alive || !walk.f.state.activeServerId())
                return u"left"_qs;
            return QString::number(walk.app->navigator()->depth()) + u'/'
                   + QString::number(alive->controller()->navigation().sectionStack().size());
        };
        for (int i = 0; i < 8 && where() != u"left"_qs; ++i) {
            const QString before = where();
            // Pages pushed over the workspace leave by Escape at the window; the workspace's
            // own steps by its back button.
            if (walk.top() != walk.app->navigator()->home())
                walk.escape();
            else
                walk.click(alive->topBar()->button(DesktopGlyph::back));
            QTRY_VERIFY_WITH_TIMEOUT(where() != before, uiLimitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!walk.f.state.activeServerId(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!walk.workspace(), uiLimitMs);
    }

    // Back from playback, the detail fetches the item and its playback information again and its
    // video chooser shows the source's label, not the fallback of a detail without a source:
    // after a normal play, and after a play that failed while the server was down, at the first
    // refresh once it is back (also when the answers it withheld while it hung never come).
    void detailVideoLineAfterPlayback_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<bool>("infoSlow");
        QTest::addColumn<bool>("heldLost");
        QTest::newRow("played") << false << false << false << false;
        QTest::newRow("played, the playback information slow on return") << false << false << true << false;
        QTest::newRow("failed while the server was down") << true << false << false << false;
        QTest::newRow("failed while the server hung") << true << true << false << false;
        QTest::newRow("failed while the server hung, its withheld answers lost") << true << true << false << true;
    }
    void detailVideoLineAfterPlayback()
    {
        QFETCH(bool, serverDown);
        QFETCH(bool, hangs);
        QFETCH(bool, infoSlow);
        QFETCH(bool, heldLost);
        AppWalk w(/*clips=*/!serverDown);
        QTRY_VERIFY_WITH_TIMEOUT(w.workspace(), uiLimitMs);
        DesktopWorkspace *workspace = w.workspace();
        MediaItem item;
        item.id = u"101"_qs;
        item.type = u"Movie"_qs;
        workspace->controller()->openDetail(item);
        const auto videoLabel = [&] {
            auto *page = shown<DesktopDetailPage>(workspace);
            return page ? page->controller().trackSelection().videoLabel : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(videoLabel(), u"1080P"_qs, uiLimitMs);
        QPointer<DesktopDetailViewModel> model = workspace->controller()->detailViewModel().get();
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), uiLimitMs);

        if (serverDown)
            w.server.setFault(u"*"_qs, hangs ? DemoMediaServer::Fault{.held = true} : DemoMediaServer::Fault{.status = 503});
        auto *play = shown<QPushButton>(workspace, u"detailPlay"_qs);
        QVERIFY(play);
        w.click(play);
        PlayNetworkPage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = w.app->findChild<PlayNetworkPage *>()), uiLimitMs);
        if (serverDown)
            QTRY_VERIFY_WITH_TIMEOUT(page->controller().error(), 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(page->controller().lastPosition() > std::chrono::milliseconds(300), 60000);
        w.server.clearRequests();
        if (infoSlow)
            w.server.setFault(u"/Items/101/PlaybackInfo"_qs, DemoMediaServer::Fault{.held = true});
        w.escape();
        QTRY_VERIFY_WITH_TIMEOUT(!w.app->findChild<PlayNetworkPage *>(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.server.requestsTo(u"/Users/*/Items/101"_qs).isEmpty(), uiLimitMs);
        if (infoSlow) {
            // While the new answer is on its way the chooser keeps the source it had.
            QTRY_VERIFY_WITH_TIMEOUT(!w.server.requestsTo(u"/Items/101/PlaybackInfo"_qs).isEmpty(), uiLimitMs);
            QTest::qWait(300);
            QCOMPARE(videoLabel(), u"1080P"_qs);
            w.server.clearFaults();
            w.server.releaseHeld();
        }
        if (!hangs)
            QTRY_VERIFY_WITH_TIMEOUT(workspace->controller()->detailViewModel()
                                         && !workspace->controller()->detailViewModel()->loading(),
                                     uiLimitMs);
        if (serverDown) {
            w.server.clearFaults();
            if (!heldLost)
                w.server.releaseHeld();
            w.server.clearRequests();
            w.click(workspace->topBar()->button(DesktopGlyph::refresh));
            QTRY_VERIFY_WITH_TIMEOUT(!w.server.requestsTo(u"/Users/*/Items/101"_qs).isEmpty(), uiLimitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.server.requestsTo(u"/Items/101/PlaybackInfo"_qs).isEmpty(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->controller()->detailViewModel()->loading(), uiLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(videoLabel(), u"1080P"_qs, uiLimitMs);
        QTest::qWait(300);
        QCOMPARE(videoLabel(), u"1080P"_qs);
        w.server.releaseHeld();
    }
};

QTEST_MAIN(TestWorkspaceWalk)
#include "tst_workspace_walk.moc"
