/*
 * Runs the detail pages and their controllers against the shared demo server and checks what ends
 * up on screen, which callbacks fire and which requests are sent. Each test makes its own Fixture,
 * then a page or controller on its state and services, and waits for the loading flag to clear
 * before it looks for widgets by object name. Widgets may appear a little after the state changes,
 * so those lookups often poll as well. Because the server is shared, faults and user data are set
 * after the Fixture is made, and a second Fixture resets them again.
 */
#include "detail_pages_fixture.h"
#include "contrast.h"
#include "running_replies.h"

#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/person_page.h"
#include "app/pages/detail/season_episodes_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "ui/components/app_bar.h"
#include "ui/components/media_poster_tile.h"
#include "ui/app_theme.h"
#include "ui/theme_scope.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "app/pages/detail/detail_widgets.h"
#include "server_api/services/url_launcher.h"
#include "app/pages/detail/season_episodes_controller.h"
#include "app/pages/detail/show_detail_controller.h"
#include "core/secret_store.h"
#include "player/preload/stream_preload_service.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;


// The detail pages drawn over their controllers against the demo server: what a user sees.
class TestDetailPageViews : public QObject
{
    Q_OBJECT
private slots:
    // Follows a movie from loading to the play callback, then checks the width breakpoint, then
    // opens a series on the same state. The page is declared after the Fixture so that it is
    // destroyed first, as it uses the Fixture's state, clock and callbacks.
    void showPageDrawsTheMovie()
    {
        Fixture f;
        ShowDetailPage page({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, nullptr, f.services);
        page.resize(1200, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading, 20000);
        QTRY_VERIFY(page.findChild<QWidget *>(u"playbackDock"_qs));
        QWidget *bottom = page.findChild<QWidget *>(u"detail.sections.bottom"_qs);
        QVERIFY(bottom);
        QCOMPARE(bottom->property("params").toMap().value(u"itemId"_qs).toString(), u"101"_qs);
        QVERIFY(page.findChild<QWidget *>(u"detail.hero.actions"_qs));
        auto *play = page.findChild<QPushButton *>(u"playButton"_qs);
        QVERIFY(play);
        // Turned on before the click, so that a wait on the manual clock on the way to playback
        // can end by itself.
        f.clock.setAutoAdvance(true);
        play->click();
        QTRY_COMPARE(f.played.size(), 1);
        QCOMPARE(f.played.first().mediaSourceId, std::optional<QString>(u"101_1080p"_qs));

        // The hero switches to its narrow form below 980.
        const auto posterWidth = [&] {
            // A missing or hidden poster reads as -1, which matches no expected width, so the
            // polling comparisons simply try again while the hero is being rebuilt.
            QWidget *poster = page.findChild<QWidget *>(u"posterBlock"_qs);
            return poster && poster->isVisible() ? poster->width() : -1;
        };
        // The two widths sit on either side of the limit: 980 still has the wide hero with a 290
        // pixel poster, 979 the narrow one with 220.
        page.resize(980, 900);
        QTRY_COMPARE(posterWidth(), 290);
        page.resize(979, 900);
        QTRY_COMPARE(posterWidth(), 220);

        // A series has no play button and no dock.
        ShowDetailPage series({u"201"_qs, u"S"_qs, std::nullopt, false}, f.state, nullptr, f.services);
        series.resize(900, 900);
        series.show();
        QTRY_VERIFY_WITH_TIMEOUT(!series.controller().state().loading, 20000);
        QTRY_VERIFY(series.findChild<QWidget *>(u"seasonRow"_qs));
        QTRY_VERIFY(series.findChild<QWidget *>(u"unwatchedCard"_qs));
        QVERIFY(series.findChild<QWidget *>(u"seasonPickerButton"_qs));
        QVERIFY(!series.findChild<QWidget *>(u"playButton"_qs));
        QVERIFY(!series.findChild<QWidget *>(u"playbackDock"_qs));
    }

    // The page is dark in either theme: in a light one the similar row's titles and years still
    // read against it.
    void similarRowReadsInALightTheme()
    {
        // The light theme is attached to the host before the page is created as its child, so the
        // page is built inside that theme. The contrast is then measured on a grab of the host,
        // which includes whatever is painted behind the text.
        Fixture f;
        QWidget host;
        new ThemeScope(&host, AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));
        auto *page = new ShowDetailPage({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, nullptr, f.services, &host);
        host.resize(1200, 900);
        page->resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller().state().loading, 20000);
        QTRY_VERIFY(!page->findChildren<MediaPosterTile *>(u"similarTile"_qs).isEmpty());
        MediaPosterTile *tile = page->findChildren<MediaPosterTile *>(u"similarTile"_qs).constFirst();
        // An empty subtitle would leave the year line blank, and the contrast check could pass on
        // the title alone.
        QVERIFY(!tile->data().subtitle.value_or(QString()).isEmpty());
        // Scrolled into view (the page settles its height as its pictures arrive).
        QTRY_VERIFY([&] {
            // The walk goes up through all ancestors because the tile may sit in nested scroll
            // areas, a row inside the page, and each has to scroll. It is repeated on every poll,
            // since a page that grows in the meantime can push the tile out of view again.
            for (QWidget *w = tile; w; w = w->parentWidget())
                if (auto *scroll = qobject_cast<QScrollArea *>(w))
                    scroll->ensureWidgetVisible(tile, 0, 0);
            return host.rect().contains(QRect(tile->mapTo(&host, QPoint(0, 0)), tile->size()));
        }());
        const QImage shot = host.grab().toImage();
        const int top = int(tile->pictureRect().bottom()) + 1;
        // The middle half of the lines, clear of the row's edge fade.
        const QRect lines(tile->mapTo(&host, QPoint(tile->width() / 4, top)), QSize(tile->width() / 2, tile->height() - top));
        // Widget coordinates are logical while the grabbed image is in device pixels. At a ratio
        // of 2, a rectangle 100 wide at x 40 becomes 200 wide at x 80.
        const double found = inkContrast(shot, QRect(lines.topLeft() * shot.devicePixelRatio(), lines.size() * shot.devicePixelRatio()));
        // 4.5:1 is the WCAG AA minimum for text of normal size. The message prints the ratio that
        // was measured.
        QVERIFY2(found >= 4.5, qPrintable(u"%1:1"_qs.arg(found, 0, 'f', 2)));
    }

    // The row over the header: back pops the page, home pops to the first route, and the
    // controls without a function say so.
    void topNavigationOverlay()
    {
        // The plain widget called middle lies between the first route and the show page, so that
        // back and home lead to different places: back must uncover middle, home must leave a
        // depth of 1. Without it both buttons would end on the same route.
        Fixture f;
        QWidget window;
        auto *home = new QWidget;
        auto *navigator = new Navigator(home, &window);
        window.resize(1200, 900);
        navigator->resize(window.size());
        window.show();
        auto *middle = new QWidget;
        QCoro::Task<QVariant> underneath = navigator->open(middle);
        const auto pushShow = [&] {
            auto *page = new ShowDetailPage({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, navigator, f.services);
            QCoro::Task<QVariant> pushed = navigator->open(page);
            // The wait has its own lambda because a QTRY macro may return without a value, which
            // would clash with pushShow() returning the page.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->controller().state().loading, 20000); }();
            return page;
        };
        // Only the navigation row is searched, so a button elsewhere with the same tooltip is not
        // picked up. The result is null until the row exists, which lets callers poll on it.
        const auto button = [](QWidget *page, const QString &tip) -> QToolButton * {
            QWidget *row = page->findChild<QWidget *>(u"topNavRow"_qs);
            for (QToolButton *b : row ? row->findChildren<QToolButton *>() : QList<QToolButton *>())
                if (b->toolTip() == tip)
                    return b;
            return nullptr;
        };
        ShowDetailPage *page = pushShow();
        QTRY_VERIFY(button(page, u"设置"_qs));
        QStringList tips;
        for (QToolButton *b : page->findChild<QWidget *>(u"topNavRow"_qs)->findChildren<QToolButton *>())
            tips << b->toolTip();
        // Children are listed in the order they were added, so this comparison pins the sequence
        // of the buttons as well as their texts.
        QCOMPARE(tips, (QStringList{u"返回"_qs, u"首页"_qs, u"菜单"_qs, u"投屏"_qs, u"搜索"_qs, u"设置"_qs}));
        button(page, u"投屏"_qs)->click();
        const auto snackTexts = [&] {
            QStringList out;
            // Snack bars are looked up from the window by object name, as they need not be
            // children of the page that raised them.
            for (QLabel *snack : window.findChildren<QLabel *>(QString::fromLatin1(SnackBar::objectName)))
                out << snack->text();
            return out;
        };
        QTRY_VERIFY(snackTexts().contains(u"投屏 功能待接入"_qs));

        button(page, u"返回"_qs)->click();
        QTRY_COMPARE(navigator->top(), middle);
        // Going back removed the first page from the navigator, so the home button needs a page of
        // its own.
        page = pushShow();
        QTRY_VERIFY(button(page, u"首页"_qs));
        button(page, u"首页"_qs)->click();
        QTRY_COMPARE(navigator->depth(), 1);
    }

    // The chapter grid has 4, 3 or 2 columns by the width, and follows a resize.
    void chapterGridFollowsTheWidth()
    {
        // The column count is checked on both sides of each limit: 900 and 899, then 600 and 599.
        // Polling is needed because the layout follows a resize with some delay.
        Fixture f;
        ShowDetailPage page({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, nullptr, f.services);
        page.resize(1200, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading, 20000);
        QVERIFY(!page.controller().state().chapters.isEmpty());
        const auto columns = [&page] {
            // More than one grid may exist under the page, so only the one not hidden within it
            // counts. The -1 for no such grid makes the comparison poll on.
            for (QWidget *grid : page.findChildren<QWidget *>(u"chapterGrid"_qs))
                if (grid->isVisibleTo(&page))
                    return grid->property("columns").toInt();
            return -1;
        };
        QTRY_COMPARE(columns(), 4);
        for (const auto &[width, expected] : {std::pair{900, 4}, {899, 3}, {600, 3}, {599, 2}}) {
            page.resize(width, 900);
            QTRY_COMPARE(columns(), expected);
        }
        // Cells stand at 16:9, a quarter of the grid wide at four columns.
        page.resize(1200, 900);
        QTRY_COMPARE(columns(), 4);
        QWidget *grid = nullptr;
        for (QWidget *g : page.findChildren<QWidget *>(u"chapterGrid"_qs))
            if (g->isVisibleTo(&page))
                grid = g;
        QWidget *cell = grid->findChild<DetailGlassPanel *>();
        QTRY_VERIFY(cell->width() > 0);
        // Four columns leave three gaps of 12 pixels. A grid 1136 wide gives (1136 - 36) / 4 = 275
        // per cell, and 275 * 9 / 16 = 154 in height. One pixel of tolerance covers integer
        // rounding.
        QVERIFY(qAbs(cell->width() - (grid->width() - 3 * 12) / 4) <= 1);
        QTRY_VERIFY2(qAbs(cell->height() - cell->width() * 9 / 16) <= 1,
                     qPrintable(u"%1x%2"_qs.arg(cell->width()).arg(cell->height())));
        QCOMPARE(ShowDetailPage::chapterColumns(900), 4);
        QCOMPARE(ShowDetailPage::chapterColumns(599), 2);
    }

    // Covers the two ways out of the page that need a service: an external link, where a launcher
    // that refuses must lead to a message, and a cast card, which must hand over the person it
    // shows. Both services are put in place before the page is constructed.
    void showPageOpensLinksAndCast()
    {
        // Records the addresses it is asked to open and fails to open them.
        struct RefusingLauncher : UrlLauncher
        {
            // Keeps the addresses so the test can compare the whole URL; the false returned below
            // is what makes the page show its failure text.
            QList<QUrl> asked;
            bool openUrl(const QUrl &url) override
            {
                asked << url;
                return false;
            }
        } launcher;
        Fixture f;
        QList<MediaPerson> openedPeople;
        f.services.urlLauncher = &launcher;
        f.services.openPerson = [&openedPeople](MediaPerson person) {
            openedPeople << person;
            return noWait();
        };
        ShowDetailPage page({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, nullptr, f.services);
        page.resize(1200, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading, 20000);
        QTRY_VERIFY(page.findChild<QWidget *>(u"externalLinks"_qs));
        const auto chips = page.findChild<QWidget *>(u"externalLinks"_qs)->findChildren<QPushButton *>();
        QCOMPARE(chips.size(), 3);
        chips.first()->click();
        // The first chip is the IMDb one, in line with the link order checked in the externalLinks
        // table.
        QCOMPARE(launcher.asked, QList<QUrl>{QUrl(u"https://www.imdb.com/title/tt9910100"_qs)});
        QTRY_VERIFY(page.window()->findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName)));
        QCOMPARE(page.window()->findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName))->text(), u"无法打开链接"_qs);

        const auto cast = page.findChildren<DetailTapCard *>(u"castCard"_qs);
        QVERIFY(!cast.isEmpty());
        cast.first()->tap();
        QTRY_COMPARE(openedPeople.size(), 1);
        QCOMPARE(openedPeople.first().id, page.controller().state().item->people.first().id);
    }

    // The saved position has to be set after the Fixture, whose constructor clears the user data
    // of this very episode, and before the page loads it. 3723 seconds in ticks must come out
    // twice: as 01:02:03 on the button and as the start position given to playback.
    void episodePageDrawsResumeAndFailure()
    {
        Fixture f;
        demo().library().setUserData(u"201-1-2"_qs, {.positionTicks = 3723LL * 10'000'000});
        MediaItem e;
        e.id = u"201-1-2"_qs;
        EpisodeDetailPage page({e, std::nullopt, false}, f.state, nullptr, f.services);
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading, 20000);
        QTRY_VERIFY(page.findChild<QPushButton *>(u"playButton"_qs));
        QVERIFY(page.findChild<QPushButton *>(u"playButton"_qs)->text().contains(u"继续播放（01:02:03）"));
        QVERIFY(page.findChild<QWidget *>(u"mediaInfo"_qs));
        QVERIFY(page.findChild<QWidget *>(u"playbackOptionsCard"_qs));
        f.clock.setAutoAdvance(true);
        page.findChild<QPushButton *>(u"playButton"_qs)->click();
        QTRY_COMPARE(f.played.size(), 1);
        QCOMPARE(f.played.first().startPosition, std::optional<std::chrono::microseconds>(3723s));

        // Making this Fixture wipes the shared server's user data, so it comes only after the
        // checks on the resumed episode. With no active server the load fails, and the page must
        // still offer an app bar with its general title.
        Fixture offline(false);
        EpisodeDetailPage failed({e, std::nullopt, false}, offline.state, nullptr, offline.services);
        failed.show();
        QTRY_VERIFY(failed.findChild<AppBar *>());
        QCOMPARE(failed.findChild<AppBar *>()->title(), u"集详情"_qs);
    }

    // Only the season's id is given, so the three cards have to come from what the page fetches
    // for it.
    void seasonPageShowsCards()
    {
        Fixture f;
        MediaItem season;
        season.id = u"201-1"_qs;
        SeasonEpisodesPage page({season, std::nullopt, false, false}, f.state, f.services);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.findChildren<QWidget *>(u"episodeCard"_qs).size(), 3, 20000);
    }
    // The result names at most one target: the next episode of the list, or, at its end, the
    // season whose first episode would follow. An id that is not in the list is treated like the
    // last episode, and the last season leaves nothing to preload. The spaces around e1 check that
    // ids are trimmed before they are compared.
    void nextEpisodePreloadTarget()
    {
        const auto items = [](std::initializer_list<const char16_t *> list) {
            QList<MediaItem> out;
            for (const char16_t *id : list) {
                MediaItem m;
                m.id = QString::fromUtf16(id);
                out << m;
            }
            return out;
        };
        using Next = EpisodeDetailController::NextPreload;
        const QList<MediaItem> seasons = items({u"s1", u"s2"});
        const QList<MediaItem> episodes = items({u"e1", u"e2"});
        QCOMPARE(EpisodeDetailController::nextPreloadTarget(episodes, u" e1 "_qs, seasons, u"s1"_qs, false),
                 Next({u"e2"_qs, std::nullopt}));
        QCOMPARE(EpisodeDetailController::nextPreloadTarget(episodes, u"e2"_qs, seasons, u"s1"_qs, false),
                 Next({std::nullopt, u"s2"_qs}));
        QCOMPARE(EpisodeDetailController::nextPreloadTarget(episodes, u"gone"_qs, seasons, u"s1"_qs, false),
                 Next({std::nullopt, u"s2"_qs}));
        QCOMPARE(EpisodeDetailController::nextPreloadTarget(episodes, u"e2"_qs, seasons, u"s2"_qs, false), Next());
        QCOMPARE(EpisodeDetailController::nextPreloadTarget(episodes, u"e2"_qs, items({u"series"}), u"series"_qs, true),
                 Next());
    }

    // One failure must stop preloading for good and tell the user once. The setting is switched on
    // and the service attached before the controller exists, and the spy is connected before
    // start() so that no message can slip by. The preloader is declared after the Fixture because
    // it uses its clock.
    void failedPreloadTurnsPreloadingOff()
    {
        Fixture f;
        await(f.state.playbackSettings().setPreloadEnabled(true));
        f.clock.setAutoAdvance(true);
        StreamPreloadService preloader(f.clock);
        f.services.preloader = &preloader;
        ShowDetailController c({u"101"_qs, u"T"_qs, std::nullopt, false}, f.state, f.services);
        QSignalSpy snacks(&c, &ShowDetailController::snackBar);
        c.start();
        // The demo streams answer 404 here, so every try fails.
        QTRY_VERIFY_WITH_TIMEOUT(preloader.disabled(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(snacks.size(), 1, 5000);
        QCOMPARE(snacks.first().first().toString(), u"预加载失败，后续将不再尝试"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!c.state().loading, 20000);
        // This count is the baseline for the reload. It must be above zero, or the final
        // comparison would also hold for a preloader that had never tried. The short wait before
        // that comparison gives an unwanted request time to reach the server.
        const qsizetype streams = demo().requestsTo(u"/Videos/101/*"_qs).size();
        QVERIFY(streams > 0);
        await(c.load());
        QTest::qWait(100);
        QCOMPARE(demo().requestsTo(u"/Videos/101/*"_qs).size(), streams);
    }
    // Two season picks overlap and the earlier one answers last. Its episodes may be stored for
    // later use, but they must not replace the season and first episode of the newer pick.
    void seasonPickRaceKeepsTheLastChoice()
    {
        Fixture f;
        auto c = f.show(u"202"_qs);
        QCOMPARE(c->selectedSeasonLabel(), u"第1季"_qs);
        // B's episodes answer late; C's come from the cache at once.
        demo().setFault(u"/Users/*/Items"_qs, {.delayMs = 600, .times = 1});
        bool bDone = false;
        // The lambda is named because its coroutine suspends and afterwards reaches the captures
        // through the lambda object. A temporary would be gone by then.
        auto pickB = [&]() -> QCoro::Task<> {
            co_await c->chooseSeason(u"202-2"_qs);
            bDone = true;
        };
        // The task starts running right away and stops at the delayed request, so the next line
        // sees the state in between: the old first episode is cleared and the new one has not
        // arrived.
        QCoro::Task<> b = pickB();
        QVERIFY(!c->state().firstEpisode);
        await(c->chooseSeason(u"202-1"_qs));
        QCOMPARE(c->state().firstEpisode->id, u"202-1-1"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(bDone, 10000);
        QCOMPARE(c->state().selectedSeasonId, std::optional<QString>(u"202-1"_qs));
        QCOMPARE(c->state().firstEpisode->id, u"202-1-1"_qs);
        // The late answer was kept, so choosing this season again can be served without a new
        // request.
        QVERIFY(c->state().episodesBySeasonId.contains(u"202-2"_qs));

        // Picking the selected season again changes nothing.
        demo().clearRequests();
        await(c->chooseSeason(u"202-1"_qs));
        QCOMPARE(c->state().firstEpisode->id, u"202-1-1"_qs);
        QVERIFY(demo().requests().isEmpty());
    }

    // Removes one source of the label after another: the parent number wins over the item's own
    // number, then comes the trimmed name, and last the list position plus one, so position 3
    // reads as season 4.
    void seasonLabels()
    {
        MediaItem s;
        s.parentIndexNumber = 2;
        s.indexNumber = 5;
        QCOMPARE(ShowDetailController::seasonLabel(s, 0), u"第2季"_qs);
        s.parentIndexNumber.reset();
        QCOMPARE(ShowDetailController::seasonLabel(s, 0), u"第5季"_qs);
        s.indexNumber.reset();
        s.name = u" Specials "_qs;
        QCOMPARE(ShowDetailController::seasonLabel(s, 0), u"Specials"_qs);
        s.name.clear();
        QCOMPARE(ShowDetailController::seasonLabel(s, 3), u"第4季"_qs);
    }
    // Separates two actions that look alike. Choosing a season only changes which episodes are
    // offered, while switching the episode reloads the whole controller and keeps the chosen
    // season.
    void otherEpisodesSwitchInPlace()
    {
        Fixture f;
        auto c = f.episode(u"201-1-1"_qs);
        QCOMPARE(c->selectedSeasonLabel(), u"第1季"_qs);
        const QList<MediaItem> episodes = await(c->episodesForSeason(*c->selectedSeason()));
        QCOMPARE(episodes.size(), 3);

        // The shown episode, or a blank id, reloads nothing.
        c->switchEpisode(c->state().episode);
        QVERIFY(!c->state().loading);

        // Another season is picked without changing the shown episode; picking it again asks nothing.
        await(c->chooseSeason(u"201-2"_qs));
        QCOMPARE(c->selectedSeasonLabel(), u"第2季"_qs);
        QVERIFY(c->state().episodesBySeasonId.contains(u"201-2"_qs));
        QCOMPARE(c->state().detail->id, u"201-1-1"_qs);
        demo().clearRequests();
        await(c->chooseSeason(u"201-2"_qs));
        QVERIFY(demo().requests().isEmpty());

        c->switchEpisode(c->state().episodesBySeasonId.value(u"201-2"_qs).at(1));
        // Checked without waiting: the old detail and chapters have to be gone as soon as
        // switchEpisode() returns, so the previous episode's data never stands beside the new
        // one's while it loads.
        QVERIFY(c->state().loading && !c->state().detail && c->state().chapters.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!c->state().loading && !c->state().loadingSeriesEpisodes, 20000);
        QCOMPARE(c->state().detail->id, u"201-2-2"_qs);
        QCOMPARE(c->state().selectedSeasonId, std::optional<QString>(u"201-2"_qs));

        MediaItem unnamed;
        // With no name the label uses the position plus one. With a name, that same number goes in
        // front of it.
        QCOMPARE(EpisodeDetailController::pickerEpisodeLabel(unnamed, 4), u"第5集"_qs);
        unnamed.name = u"Finale"_qs;
        QCOMPARE(EpisodeDetailController::pickerEpisodeLabel(unnamed, 4), u"5. Finale"_qs);
    }

    // First the seasons request fails, so the section keeps its title with a prompt to choose a
    // season and its three buttons are disabled. Then the fault is cleared and the same page loads
    // again, which shows that it recovers without being rebuilt.
    void otherEpisodesSectionWithoutSeasons()
    {
        Fixture f;
        demo().setFault(u"/Users/*/Items"_qs, {.status = 500, .times = 1}); // the seasons request
        MediaItem e;
        e.id = u"201-1-1"_qs;
        EpisodeDetailPage page({e, std::nullopt, false}, f.state, nullptr, f.services);
        page.resize(1300, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().state().loading && !page.controller().state().loadingSeriesEpisodes, 20000);
        QTRY_VERIFY(page.findChild<QLabel *>(u"otherEpisodesTitle"_qs));
        QCOMPARE(page.findChild<QLabel *>(u"otherEpisodesTitle"_qs)->text(), u"更多来自：选择季"_qs);
        for (const QString &name : {u"viewAllButton"_qs, u"switchSeasonButton"_qs, u"pickEpisodeButton"_qs})
            QVERIFY2(!page.findChild<QPushButton *>(name)->isEnabled(), qPrintable(name));
        QVERIFY(page.controller().state().seriesEpisodesError);

        // With seasons, the row shows the season's cards and the shown episode's card is inert.
        demo().clearFaults();
        await(page.controller().load());
        QTRY_VERIFY_WITH_TIMEOUT(page.findChild<QPushButton *>(u"currentEpisodeCard"_qs), 20000);
        // The season has three episodes. The one on screen has a card under another object name,
        // which leaves two here.
        QTRY_COMPARE(page.findChildren<QPushButton *>(u"otherEpisodeCard"_qs).size(), 2);
        // Switching episodes sets the loading flag at once, so a flag still clear right after the
        // click proves that the card did nothing.
        page.findChild<QPushButton *>(u"currentEpisodeCard"_qs)->click();
        QVERIFY(!page.controller().state().loading);
    }

    // The pushed pages with a plain app bar lead it with a back arrow that pops them.
    void plainAppBarLeadsWithBack_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addRow("season episodes") << u"season"_qs;
        QTest::addRow("person") << u"person"_qs;
    }
    void plainAppBarLeadsWithBack()
    {
        QFETCH(QString, page);
        Fixture f;
        QWidget window;
        auto *navigator = new Navigator(new QWidget, &window);
        window.resize(1000, 760);
        navigator->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MediaItem season;
        season.id = u"202-2"_qs;
        // The QPointer turns null when the page is deleted, which is how the end of the test sees
        // that popping the page also destroys it.
        QPointer<QWidget> shown;
        if (page == u"season")
            shown = new SeasonEpisodesPage({season, std::nullopt, false, false}, f.state, f.services);
        else
            shown = new PersonPage({u"904"_qs, std::nullopt, u"Given"_qs, false}, f.state, f.services);
        QCoro::Task<QVariant> pushed = navigator->open(shown);
        QTRY_COMPARE(navigator->top(), shown.data());
        auto *bar = shown->findChild<AppBar *>();
        QVERIFY(bar);
        QToolButton *back = nullptr;
        for (QToolButton *b : bar->findChildren<QToolButton *>())
            if (b->toolTip() == u"返回")
                back = b;
        QVERIFY(back);
        QTRY_VERIFY(back->isVisible());
        // Leading means in the left quarter: with a bar 1000 wide, x must be below 250.
        QVERIFY(back->x() < bar->width() / 4);
        // A simulated mouse press, unlike click(), goes to the button as a real event.
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(navigator->depth(), 1);
        QTRY_VERIFY(!shown);
        // The page may be popped while its requests are still running, so the test lets the
        // replies end before the Fixture is torn down.
        QVERIFY(waitUntilRepliesEnd());
    }
};

// These tests create and grab widgets, so they need the full application object this macro sets
// up.
QTEST_MAIN(TestDetailPageViews)
#include "tst_detail_page_views.moc"
