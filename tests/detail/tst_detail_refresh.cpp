#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/detail/detail_action_button.h"
#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/pull_to_refresh.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace tavimo;
using namespace tavimo::test;

namespace {

DemoMediaServer &demo()
{
    static DemoMediaServer server({.makeClips = false});
    return server;
}

QCoro::Task<> noWait()
{
    co_return;
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    DetailPageServices services;

    Fixture()
    {
        demo().clearRequests();
        demo().clearFaults();
        for (const QString &id : {u"101"_qs, u"201-1-1"_qs})
            demo().library().setUserData(id, {});
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        services.clock = &clock;
        services.playNetwork = [](PlayNetworkPageArgs) { return noWait(); };
        services.openEpisode = [](MediaItem) { return noWait(); };
    }
};

// The played-mark button's "icon|label|primary".
QString markKey(QWidget *page, const QString &name)
{
    auto *button = page->findChild<DetailActionButton *>(name);
    return button && button->isVisible() ? button->contentKey() : QString();
}

// A press in the scroll view's top area, then moves down by `distance` and the release, as the
// window system delivers them. Returns how far the gesture pulled just before the release.
int dragDown(QWidget *page, int distance)
{
    auto *scroll = page->findChild<QScrollArea *>(u"detailScroll"_qs);
    // A late part of the load (the series' episodes) may rebuild the page under the drag.
    QPointer<PullToRefresh> pull = scroll ? scroll->findChild<PullToRefresh *>() : nullptr;
    if (!pull)
        return -1;
    QWindow *window = page->windowHandle();
    // Below the navigation row, away from the buttons.
    const QPoint start = scroll->viewport()->mapTo(page, QPoint(scroll->viewport()->width() / 2, 160));
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window, start + QPoint(0, distance * step / 10));
        QTest::qWait(10);
    }
    const int pulled = pull ? pull->pull() : -1;
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, distance));
    return pulled;
}

} // namespace

// Pulling a detail page down with the mouse loads it again against the demo server.
class TestDetailRefresh : public QObject
{
    Q_OBJECT
private slots:
    // The page returns to its loading view and then shows the server's new state; a failed
    // reload shows the failure though the earlier item is held. A window tall enough for the whole
    // page pulls too.
    void pullReloadsThePage_data()
    {
        QTest::addColumn<bool>("episode");
        QTest::addColumn<int>("height");
        QTest::newRow("show page, scrolling") << false << 700;
        QTest::newRow("show page, short") << false << 2600;
        QTest::newRow("episode page, scrolling") << true << 600;
        QTest::newRow("episode page, short") << true << 2600;
    }

    void pullReloadsThePage()
    {
        QFETCH(bool, episode);
        QFETCH(int, height);
        Fixture f;
        const QString id = episode ? u"201-1-1"_qs : u"101"_qs;
        const QString markName = episode ? u"playedButton"_qs : u"playedState"_qs;
        std::unique_ptr<QWidget> page;
        std::function<bool()> loading;
        std::function<bool()> holdsItem;
        if (episode) {
            MediaItem e;
            e.id = id;
            auto *p = new EpisodeDetailPage({e, std::nullopt, false}, f.state, nullptr, f.services);
            loading = [p] { return p->controller().state().loading || p->controller().state().loadingSeriesEpisodes; };
            holdsItem = [p] { return p->controller().state().detail.has_value(); };
            page.reset(p);
        } else {
            auto *p = new ShowDetailPage({id, u"T"_qs, std::nullopt, false}, f.state, nullptr, f.services);
            loading = [p] { return p->controller().state().loading; };
            holdsItem = [p] { return p->controller().state().item.has_value(); };
            page.reset(p);
        }
        page->resize(1200, height);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!loading() && markKey(page.get(), markName).contains(u"未播放"), 20000);
        auto *scroll = page->findChild<QScrollArea *>(u"detailScroll"_qs);
        QTRY_VERIFY(scroll->isVisible());
        QCOMPARE(scroll->verticalScrollBar()->maximum() == 0, height > 2000);

        // A short drag takes nothing.
        const qsizetype fetches = demo().requestsTo(u"/Users/*/Items/" + id).size();
        QVERIFY(dragDown(page.get(), 40) > 0);
        QTest::qWait(50);
        QVERIFY(!loading());
        QCOMPARE(demo().requestsTo(u"/Users/*/Items/" + id).size(), fetches);

        // Marked played on the server meanwhile: the pull shows the loading view, then the mark.
        demo().library().setUserData(id, {.played = true});
        bool sawLoading = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { sawLoading = sawLoading || loading(); });
        watch.start(0);
        demo().setFault(u"/Users/*/Items/" + id, {.delayMs = 300, .times = 1});
        QCOMPARE(dragDown(page.get(), 150), PullToRefresh::threshold);
        QVERIFY(loading());
        QTRY_VERIFY(page->findChild<QWidget *>(u"detailScroll"_qs) == nullptr
                    || !page->findChild<QWidget *>(u"detailScroll"_qs)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!loading() && markKey(page.get(), markName).contains(u"已播放"), 20000);
        QVERIFY(sawLoading);
        QVERIFY(demo().requestsTo(u"/Users/*/Items/" + id).size() > fetches);

        // A failed reload shows its failure though the earlier item is still held.
        demo().setFault(u"/Users/*/Items/" + id, {.status = 500});
        QTRY_VERIFY(page->findChild<QScrollArea *>(u"detailScroll"_qs)
                    && page->findChild<QScrollArea *>(u"detailScroll"_qs)->isVisible());
        QCOMPARE(dragDown(page.get(), 150), PullToRefresh::threshold);
        QTRY_VERIFY_WITH_TIMEOUT(!loading(), 20000);
        QVERIFY(holdsItem());
        QLabel *error = nullptr;
        QTRY_VERIFY((error = page->findChild<QLabel *>(u"errorText"_qs)) && error->isVisible());
        QVERIFY(!error->text().isEmpty());
        QVERIFY(!page->findChild<QScrollArea *>(u"detailScroll"_qs)
                || !page->findChild<QScrollArea *>(u"detailScroll"_qs)->isVisible());
        demo().clearFaults();
    }
};

QTEST_MAIN(TestDetailRefresh)
#include "tst_detail_refresh.moc"
