#include "../app/app_fixture.h"
#include "demo_media_server.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/services/app_route_observer.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "ui/desktop_page_route.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QPushButton>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

Q_DECLARE_METATYPE(tavimo::MediaServerType)

namespace {

const QString movie = QStringLiteral("101");

// Index in the request log of the first request matching the pattern and method after `from`.
qsizetype indexOf(const DemoMediaServer &server, const QString &pattern, const QByteArray &method, qsizetype from = 0)
{
    const QList<DemoMediaServer::Request> &all = server.requests();
    const QList<DemoMediaServer::Request> matching = server.requestsTo(pattern);
    for (qsizetype i = from; i < all.size(); ++i)
        if (all[i].method == method && std::any_of(matching.begin(), matching.end(), [&](const auto &r) {
                return r.apiPath == all[i].apiPath && r.method == method;
            }))
            return i;
    return -1;
}

QCoro::Task<> pushAndForget(Navigator &navigator, QWidget *page)
{
    co_await navigator.open(page);
}

} // namespace

// The workspace's play action on a demo server item: the real network playback page in a
// desktop page route over the workspace, the real player, and the server's reports.
class TestWorkspacePlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MpvPlayer::ensureInitialized(); }

    void playsAServerItemFromTheWorkspace_data()
    {
        QTest::addColumn<DemoServerDialect>("dialect");
        QTest::addColumn<MediaServerType>("type");
        QTest::addColumn<bool>("covered"); // another page is pushed over the playback page first
        QTest::newRow("emby") << DemoServerDialect::Emby << MediaServerType::Emby << false;
        QTest::newRow("jellyfin, covered") << DemoServerDialect::Jellyfin << MediaServerType::Jellyfin << true;
    }
    void playsAServerItemFromTheWorkspace()
    {
        QFETCH(DemoServerDialect, dialect);
        QFETCH(MediaServerType, type);
        QFETCH(bool, covered);
        DemoMediaServer server({.dialect = dialect});
        QVERIFY(!server.clipPath1080().isEmpty());
        StateFixture f;
        // Danmaku would load from the public API by default; tests stay on loopback.
        await(f.state.danmakuSettings().setDanmakuApiUrls({}));
        ServerProfile p;
        p.id = server.serverId();
        p.serverType = type;
        p.name = server.serverName();
        p.baseUrl = server.baseUrl().toString();
        p.token = server.issueToken();
        p.userId = server.userId();
        p.username = server.username();
        await(f.state.replaceServers({p}, p.id));
        await(f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));

        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        auto *home = new QWidget;
        Navigator *navigator = new Navigator(home, &window);
        NavigatorKey key{navigator};
        auto *workspace = new DesktopWorkspace(
            f.state, DesktopWorkspacePages::standard(f.state, key, {.renderVideo = false, .audio = false}), home);
        window.resize(1280, 800);
        navigator->resize(window.size());
        workspace->resize(window.size());
        window.show();
        DesktopWorkspaceController &c = *workspace->controller();
        QTRY_COMPARE(workspace->topBar()->countsLine(), u"Movies 8 | Series 2"_qs);

        MediaItem item;
        item.id = movie;
        item.type = u"Movie"_qs;
        c.openDetail(item);
        QTRY_COMPARE(c.title(), u"Northern Lights"_qs);
        workspace->sections()->finishSwitch();
        auto *play = workspace->findChild<QPushButton *>(u"detailPlay"_qs);
        QVERIFY(play && play->isVisible());
        server.clearRequests();
        play->click();

        // The page lies in a push route on the navigator and plays the demo clip.
        QTRY_COMPARE(navigator->depth(), 2);
        auto *route = qobject_cast<DesktopPageRoute *>(navigator->top());
        QVERIFY(route);
        QCOMPARE(route->style(), DesktopPageTransitionStyle::push);
        auto *page = qobject_cast<PlayNetworkPage *>(route->page());
        QVERIFY(page);
        QCOMPARE(page->controller().args().title, u"Northern Lights"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().playerReady() || page->controller().error(), 60000);
        QVERIFY2(!page->controller().error(), qPrintable(page->controller().error().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(page->controller().lastPosition() > std::chrono::milliseconds(500), 20000);
        const QList<DemoMediaServer::Request> streams = server.requestsTo(u"/Videos/101/stream*"_qs);
        QVERIFY(!streams.isEmpty());
        // The static stream is asked under "/emby/" whatever the dialect.
        QCOMPARE(streams.first().apiPrefix, u"emby"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(server, u"/Sessions/Playing"_qs, "POST") >= 0, 10000);

        // A page pushed over the route reaches the playback page through its route: the player
        // goes and the session is stopped.
        if (covered) {
            QObject::connect(navigator, &Navigator::routePushed, navigator, [](QWidget *pushed, QWidget *previous) {
                AppRouteObserver::instance().didPush(pushed, previous);
            });
            startGuarded(pushAndForget(*navigator, new QWidget));
            QTRY_VERIFY(!page->controller().playerReady());
            QTRY_VERIFY_WITH_TIMEOUT(indexOf(server, u"/Sessions/Playing/Stopped"_qs, "POST") >= 0, 10000);
            QVERIFY(navigator->maybePop());
        }

        // Leaving: the route animates out over the workspace, the server gets one stop report,
        // and only after it is the detail loaded again.
        route->finishEntry();
        QVERIFY(navigator->maybePop());
        QVERIFY(navigator->findChild<QWidget *>(u"desktopPageRouteExit"_qs));
        QCOMPARE(navigator->top(), home);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(server, u"/Sessions/Playing/Stopped"_qs, "POST") >= 0, 10000);
        const qsizetype stopped = indexOf(server, u"/Sessions/Playing/Stopped"_qs, "POST");
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(server, u"/Users/*/Items/101"_qs, "GET", stopped) > stopped, 10000);
        QCOMPARE(server.requestsTo(u"/Sessions/Playing/Stopped"_qs).size(), 1);
        QVERIFY(c.detailViewModel());
        QTRY_VERIFY(!c.detailViewModel()->loading());
        QVERIFY(c.detailViewModel()->detail().playbackPositionTicks > 0);
        QTRY_VERIFY(!navigator->findChild<QWidget *>(u"desktopPageRouteExit"_qs));
    }
};

QTEST_MAIN(TestWorkspacePlayback)
#include "tst_workspace_playback.moc"
