/*
 * Runs the show, episode and season controllers against the shared demo server and checks their
 * state together with what reached the server. A test builds a Fixture, which supplies the app
 * state, the settings store, a manual clock and the services, then lets it create a controller or
 * constructs one itself. Server data and faults are set through demo(), and its request log shows
 * which calls were made. Playing or opening an episode ends in the fixture's recorded lists, so
 * the arguments handed over can be compared. The last test puts real pages into a navigator and
 * removes them during a load.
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

namespace {

// Reduces a list to its ids so that one QCOMPARE checks membership, count and order together.
QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &i : items)
        out << i.id;
    return out;
}

} // namespace

// The detail pages' controllers against the demo server over loopback.
class TestDetailPages : public QObject
{
    Q_OBJECT
private slots:
    void showLoadsAMovie()
    {
        Fixture f;
        auto c = f.show(u"101"_qs);
        const ShowDetailState &s = c->state();
        QVERIFY2(!s.error, qPrintable(s.error.value_or(QString())));
        QCOMPARE(s.item->id, u"101"_qs);
        QVERIFY(s.seasons.isEmpty());
        // QCOMPARE leaves the test on a mismatch, so index 1 below is within range.
        QCOMPARE(s.imageUrls.size(), 2);
        QVERIFY(s.imageUrls[1].contains(u"Backdrop"));
        QVERIFY(s.similar.size() <= ShowDetailController::similarLimit);
        QVERIFY(s.playbackInfo && s.playbackInfo->mediaSources.size() == 2);
        // With no choice made yet, the 1080p version is preselected while both track choices stay
        // empty.
        QCOMPARE(s.selectedMediaSourceId, std::optional<QString>(u"101_1080p"_qs));
        QVERIFY(!s.selectedAudioStreamIndex && !s.selectedSubtitleStreamIndex);

        // A refresh keeps a version that still exists with its tracks; choosing a version resets them.
        c->chooseMediaSource(u"101_720p"_qs);
        c->chooseAudio(2);
        // -1 is a real choice, subtitles off, and differs from an empty optional, which means
        // nothing was chosen.
        c->chooseSubtitle(-1);
        await(c->load());
        QCOMPARE(c->state().selectedMediaSourceId, std::optional<QString>(u"101_720p"_qs));
        QCOMPARE(c->state().selectedSubtitleStreamIndex, std::optional<int>(-1));
        // Choosing the version that is already selected still clears both tracks, so the reset
        // does not depend on the id changing.
        c->chooseMediaSource(u"101_720p"_qs);
        QVERIFY(!c->state().selectedAudioStreamIndex && !c->state().selectedSubtitleStreamIndex);
    }

    void showLoadsASeries()
    {
        Fixture f;
        auto c = f.show(u"201"_qs);
        const ShowDetailState &s = c->state();
        QVERIFY(!s.error);
        QCOMPARE(ids(s.seasons), QStringList({u"201-1"_qs, u"201-2"_qs}));
        QVERIFY(!s.syntheticSeason);
        QCOMPARE(s.selectedSeasonId, std::optional<QString>(u"201-1"_qs));
        QCOMPARE(s.firstEpisode->id, u"201-1-1"_qs);
        QVERIFY(!s.playbackInfo);
        // The empty playbackInfo alone could also come from a failed call; the request log proves
        // that none was sent for a series.
        QVERIFY(demo().requestsTo(u"/Items/201/PlaybackInfo"_qs).isEmpty());

        // The selected season survives a refresh.
        c->selectSeason(u"201-2"_qs, {});
        await(c->load());
        QCOMPARE(c->state().selectedSeasonId, std::optional<QString>(u"201-2"_qs));
        // The first episode follows the kept season: 201-2 gives 201-2-1, not the 201-1-1 of the
        // first load.
        QCOMPARE(c->state().firstEpisode->id, u"201-2-1"_qs);

        await(c->openEpisode(*c->state().firstEpisode));
        QCOMPARE(f.openedEpisodes.size(), 1);
    }

    void syntheticSeasonStandsForTheSeries()
    {
        MediaItem series;
        series.name = u"Show"_qs;
        series.hasImage = true;
        const MediaItem s = ShowDetailController::syntheticSeason(series, u"9"_qs);
        QCOMPARE(s.id, u"9"_qs);
        QCOMPARE(s.name, u"第1季"_qs);
        QCOMPARE(s.parentIndexNumber, std::optional<qint64>(1));
        QVERIFY(s.hasImage);
        const MediaItem e = EpisodeDetailController::syntheticSeason(u"9"_qs, u"Show"_qs, false);
        QCOMPARE(e.name, u"全部剧集"_qs);
        QVERIFY(!e.parentIndexNumber);
    }

    void failuresShowTheirText()
    {
        {
            // Without a connected server, both controllers report the same text. The block
            // destroys this fixture and its controllers before the next fixture is built.
            Fixture f(false);
            auto c = f.show(u"101"_qs);
            QCOMPARE(c->state().error, std::optional<QString>(u"未连接服务器"_qs));
            auto e = f.episode(u"201-1-1"_qs);
            QCOMPARE(e->state().error, std::optional<QString>(u"未连接服务器"_qs));
        }
        Fixture f;
        // The * in the path takes the place of the user id. A failed detail request leaves the
        // item empty and puts the exception's text into the error.
        demo().setFault(u"/Users/*/Items/101"_qs, {.status = 500});
        auto c = f.show(u"101"_qs);
        QVERIFY(c->state().error && c->state().error->startsWith(u"Exception: "));
        QVERIFY(!c->state().item);
        // The episode page fails as a whole when its playback information fails.
        demo().setFault(u"/Items/201-1-1/PlaybackInfo"_qs, {.status = 500});
        auto e = f.episode(u"201-1-1"_qs);
        QVERIFY(e->state().error);
        QVERIFY(!e->state().detail);
    }

    void localFavoriteIsStoredPerServerAndItem()
    {
        Fixture f;
        auto c = f.show(u"101"_qs);
        // The key joins a fixed prefix, the server's address with its punctuation turned into
        // underscores, and the item id. Only its start and end are compared here.
        const QString key = c->localFavoriteKey();
        QVERIFY(key.startsWith(u"show_detail_local_favorite_http___127_0_0_1_"));
        QVERIFY(key.endsWith(u"_101"));
        QVERIFY(c->state().localFavoriteLoaded && !c->state().localFavorite);
        // The spy is attached after the load, so it records just the messages of the toggles;
        // last().first() is the text argument of the newest one.
        QSignalSpy snacks(c.get(), &ShowDetailController::snackBar);
        await(c->toggleLocalFavorite());
        QVERIFY(c->state().localFavorite);
        QCOMPARE(f.store.getBool(key), std::optional<bool>(true));
        QCOMPARE(snacks.last().first().toString(), u"已加入本地收藏"_qs);
        await(c->toggleLocalFavorite());
        QCOMPARE(snacks.last().first().toString(), u"已取消本地收藏"_qs);
        // Episodes use a prefix of their own, so their favorites cannot share a key with those of
        // the show page.
        auto e = f.episode(u"201-1-1"_qs);
        QVERIFY(e->favoriteKey().startsWith(u"episode_detail_local_favorite_http___127_0_0_1_"));
    }

    void playedMarkResetsThePosition()
    {
        Fixture f;
        // Ticks are 100 ns long, so 50,000,000 of them are a position of 5 seconds.
        demo().library().setUserData(u"101"_qs, {.positionTicks = 50'000'000});
        auto c = f.show(u"101"_qs);
        QSignalSpy snacks(c.get(), &ShowDetailController::snackBar);
        await(c->toggleItemPlayedMark());
        // The server's own record is checked first, then the controller's item, which must agree
        // with it after the toggle.
        QVERIFY(demo().library().userData(u"101"_qs).played);
        QCOMPARE(demo().library().userData(u"101"_qs).positionTicks, 0);
        QVERIFY(c->state().item->played);
        QVERIFY(!c->state().markingPlayed);
        QCOMPARE(snacks.last().first().toString(), u"已标记为已播放"_qs);

        // Only the user data request fails now. The busy flag must drop on this path too, or the
        // page would stay in its marking state.
        demo().setFault(u"/Users/*/Items/101/UserData"_qs, {.status = 500});
        await(c->toggleItemPlayedMark());
        QVERIFY(snacks.last().first().toString().startsWith(u"标记失败："));
        QVERIFY(!c->state().markingPlayed);
    }

    void playHandsOverTheChoiceAndRereadsTheProgress()
    {
        Fixture f;
        demo().library().setUserData(u"101"_qs, {.positionTicks = 15});
        auto c = f.show(u"101"_qs);
        c->chooseSubtitle(-1);
        // Forgets the requests of the first load, so that detailFetches() below counts the reads
        // made after playback.
        demo().clearRequests();
        bool done = false;
        // The coroutine reaches its captures through this lambda object, so the lambda has to be a
        // named local that outlives the suspended task; a temporary would leave it with dangling
        // references.
        auto play = [&]() -> QCoro::Task<> {
            co_await c->playMovie(*c->state().item);
            done = true;
        };
        // A QCoro task starts at once and runs to its first suspension, so the player call is
        // already recorded on the next line without the event loop turning.
        QCoro::Task<> playing = play();
        QCOMPARE(f.played.size(), 1);
        const PlayNetworkPageArgs &args = f.played.first();
        QCOMPARE(args.itemId, u"101"_qs);
        QCOMPARE(args.startPosition, std::optional<std::chrono::microseconds>(2us)); // 15 ticks round to 2 µs
        QCOMPARE(args.mediaSourceId, std::optional<QString>(u"101_1080p"_qs));
        QCOMPARE(args.subtitleStreamIndex, std::optional<int>(-1));
        QVERIFY(!args.seriesId);

        // The server position stays the same: three reads 350, 300 and 300 ms apart, then it stops.
        // Time moves on only once the page sleeps again: a read's answer may come late.
        const int sleeping = f.clock.pendingSleepers();
        QVERIFY(sleeping > 0);
        // One millisecond short of the first pause. The real 50 ms wait gives a read sent too
        // early the time to reach the server and be counted.
        f.clock.advance(349ms);
        QTest::qWait(50);
        QCOMPARE(f.detailFetches(u"101"_qs), 0);
        f.clock.advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(f.detailFetches(u"101"_qs), 1, 10000);
        // Without this wait the clock could move before the next sleep is registered; that sleep
        // would then count its 300 ms from the later time and the following read would not come.
        QTRY_COMPARE_WITH_TIMEOUT(f.clock.pendingSleepers(), sleeping, 10000);
        f.clock.advance(300ms);
        QTRY_COMPARE_WITH_TIMEOUT(f.detailFetches(u"101"_qs), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.clock.pendingSleepers(), sleeping, 10000);
        f.clock.advance(300ms);
        // The flag is set after playMovie() returns, so this shows that the rereading ended by
        // itself after 350 + 300 + 300 = 950 ms of clock time.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(f.detailFetches(u"101"_qs), 3);
    }

    void rereadStopsAtTheFirstChangedPosition()
    {
        Fixture f;
        auto c = f.show(u"101"_qs);
        // Changed after the load, so the controller still holds the old position: playback gets no
        // start position, and the first reread already sees 70,000,000 ticks (7 seconds) and ends
        // the loop after one fetch.
        demo().library().setUserData(u"101"_qs, {.positionTicks = 70'000'000});
        demo().clearRequests();
        // The sleeps between the reads now finish without the test moving the clock by hand.
        f.clock.setAutoAdvance(true);
        await(c->playMovie(*c->state().item));
        QCOMPARE(f.played.first().startPosition, std::optional<std::chrono::microseconds>());
        QCOMPARE(f.detailFetches(u"101"_qs), 1);
        QCOMPARE(c->state().item->playbackPositionTicks, 70'000'000);
    }

    void episodeLoadsWithTheSeries()
    {
        Fixture f;
        // Only the episode's id is given; the series, its seasons and the season that contains the
        // episode have to be found by the load.
        auto c = f.episode(u"201-1-3"_qs);
        const EpisodeDetailState &s = c->state();
        QVERIFY2(!s.error, qPrintable(s.error.value_or(QString())));
        QCOMPARE(s.seriesId, std::optional<QString>(u"201"_qs));
        QCOMPARE(ids(s.seasons), QStringList({u"201-1"_qs, u"201-2"_qs}));
        QCOMPARE(s.selectedSeasonId, std::optional<QString>(u"201-1"_qs));
        QCOMPARE(ids(s.episodesBySeasonId.value(u"201-1"_qs)),
                 QStringList({u"201-1-1"_qs, u"201-1-2"_qs, u"201-1-3"_qs}));
        QCOMPARE(s.selectedMediaSourceId, std::optional<QString>(u"201-1-3_1080p"_qs));
        QVariantMap params = c->pluginParams(s.shown());
        QCOMPARE(params.value(u"series"_qs).toMap().value(u"id"_qs).toString(), u"201"_qs);
        QCOMPARE(params.value(u"page"_qs).toString(), u"detail"_qs);
    }

    void onlyTheNewestEpisodeLoadApplies()
    {
        Fixture f;
        // Passing false leaves the controller unstarted, so that the delay is in place before its
        // first request.
        auto c = f.episode(u"201-1-1"_qs, false);
        demo().setFault(u"/Users/*/Items/201-1-1"_qs, {.delayMs = 600, .times = 1});
        c->start();
        // The switch must come after the first request has reached the server; otherwise there
        // would be no outdated answer to ignore. The delay applies once, to this request alone.
        QTRY_COMPARE_WITH_TIMEOUT(demo().requestsTo(u"/Users/*/Items/201-1-1"_qs).size(), 1, 10000);
        MediaItem second;
        second.id = u"201-2-2"_qs;
        c->switchEpisode(second);
        // The series' episodes load under a flag of their own, so both flags must be down before
        // the season is compared.
        QTRY_VERIFY_WITH_TIMEOUT(!c->state().loading && !c->state().loadingSeriesEpisodes, 20000);
        QCOMPARE(c->state().detail->id, u"201-2-2"_qs);
        QCOMPARE(c->state().selectedSeasonId, std::optional<QString>(u"201-2"_qs));
        // The slow first answer arrives afterwards and changes nothing.
        QTest::qWait(900);
        QCOMPARE(c->state().detail->id, u"201-2-2"_qs);
        QCOMPARE(c->state().selectedMediaSourceId, std::optional<QString>(u"201-2-2_1080p"_qs));
        QVERIFY(!c->state().loading);
        QVERIFY(!c->state().error);
    }

    void seriesChoicesAreRememberedAndRestored()
    {
        Fixture f;
        auto first = f.episode(u"201-1-1"_qs);
        first->chooseMediaSource(u"201-1-1_720p"_qs);
        first->chooseAudio(2);
        first->chooseSubtitle(-1);
        // The choices are saved without the test awaiting them, so the last one made is polled
        // before the others are compared.
        QTRY_COMPARE_WITH_TIMEOUT(f.state.seriesOverrides().seriesSubtitleStreamIndex(demo().serverId(), u"201"_qs),
                                  std::optional<int>(-1), 5000);
        // The version is remembered by its place in the list, not by its id, because ids contain
        // the episode: 201-1-1_720p is at index 1, which selects 201-1-2_720p for the next
        // episode.
        QCOMPARE(f.state.seriesOverrides().seriesMediaSourceIndex(demo().serverId(), u"201"_qs), std::optional<int>(1));
        QCOMPARE(f.state.seriesOverrides().seriesAudioStreamIndex(demo().serverId(), u"201"_qs), std::optional<int>(2));
        // Accepts the stored value either as JSON text or as an object, since the check is only
        // that something was written.
        const QJsonObject stored = f.store.raw(u"seriesPlaybackOverrides_v1"_qs).isString()
            ? QJsonDocument::fromJson(f.store.raw(u"seriesPlaybackOverrides_v1"_qs).toString().toUtf8()).object()
            : f.store.raw(u"seriesPlaybackOverrides_v1"_qs).toObject();
        QVERIFY(!stored.isEmpty());

        // The next episode opens with the remembered position and tracks; subtitles stay off.
        auto next = f.episode(u"201-1-2"_qs);
        QCOMPARE(next->state().selectedMediaSourceId, std::optional<QString>(u"201-1-2_720p"_qs));
        QCOMPARE(next->state().selectedAudioStreamIndex, std::optional<int>(2));
        QCOMPARE(next->state().selectedSubtitleStreamIndex, std::optional<int>(-1));

        // A remembered position beyond the list falls back to the preferred version.
        await(f.state.seriesOverrides().setSeriesMediaSourceIndex(7, demo().serverId(), u"201"_qs));
        auto third = f.episode(u"201-1-3"_qs);
        QCOMPARE(third->state().selectedMediaSourceId, std::optional<QString>(u"201-1-3_1080p"_qs));
    }

    void episodePlayPassesTheSeries()
    {
        Fixture f;
        // 3723 seconds, or 1:02:03, in ticks. The played flag outweighs this saved position, so
        // playback starts without one.
        demo().library().setUserData(u"201-1-2"_qs, {.positionTicks = 3723LL * 10'000'000, .played = true});
        auto c = f.episode(u"201-1-2"_qs);
        QVERIFY(!c->resumePosition()); // played: no start position
        f.clock.setAutoAdvance(true);
        await(c->playCurrentEpisode(c->resumePosition()));
        const PlayNetworkPageArgs &args = f.played.first();
        QCOMPARE(args.seriesId, std::optional<QString>(u"201"_qs));
        QCOMPARE(args.itemId, u"201-1-2"_qs);
        QVERIFY(!args.startPosition);
        QCOMPARE(args.mediaSourceId, c->state().selectedMediaSourceId);
    }

    void seasonPageListsItsEpisodes()
    {
        Fixture f;
        MediaItem season;
        season.id = u"202-2"_qs;
        // This name differs from the server's on purpose: after the load the title must be the one
        // from the season's detail.
        season.name = u"Own name"_qs;
        SeasonEpisodesController c({season, std::nullopt, false, false}, f.state, f.services);
        await(c.load());
        QVERIFY(!c.loading() && !c.error());
        QCOMPARE(ids(c.episodes()), QStringList({u"202-2-1"_qs, u"202-2-2"_qs, u"202-2-3"_qs}));
        QCOMPARE(c.title(), demo().library().item(u"202-2"_qs)->name);

        // A synthetic season never asks for its own detail.
        demo().clearRequests();
        MediaItem synthetic;
        // A synthetic season carries the series' id, so a detail request would fetch the series.
        // The title therefore stays the name that was passed in.
        synthetic.id = u"202"_qs;
        synthetic.name = u"全部剧集"_qs;
        SeasonEpisodesController s({synthetic, std::nullopt, false, true}, f.state, f.services);
        await(s.load());
        QVERIFY(demo().requestsTo(u"/Users/*/Items/202"_qs).isEmpty());
        QCOMPARE(s.title(), u"全部剧集"_qs);

        // The fault hits the item list, from which the page gets its episodes, so the load must
        // end with an error.
        demo().setFault(u"/Users/*/Items"_qs, {.status = 500});
        SeasonEpisodesController failing({season, std::nullopt, false, false}, f.state, f.services);
        await(failing.load());
        QVERIFY(failing.error());
    }

    // The navigator pops each page while one of its loads is held by the server; the load then
    // ends, answered or failed, with the page gone. Seasons come as an item list, the first one a
    // series asks for.
    void leftWhileALoadRuns_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("fails");
        const struct
        {
            const char *name, *page, *id, *held;
        } loads[] = {
            {"movie: detail", "show", "101", "/Users/*/Items/101"},
            {"movie: similar", "show", "101", "/Users/*/Items/101/Similar"},
            {"movie: playback information", "show", "101", "/Items/101/PlaybackInfo"},
            {"movie: chapters", "show", "101", "/Items/101/Chapters"},
            {"series: detail", "show", "201", "/Users/*/Items/201"},
            {"series: seasons", "show", "201", "/Users/*/Items"},
            {"series: similar", "show", "201", "/Users/*/Items/201/Similar"},
            {"episode: detail", "episode", "201-1-2", "/Users/*/Items/201-1-2"},
            {"episode: playback information", "episode", "201-1-2", "/Items/201-1-2/PlaybackInfo"},
            {"episode: chapters", "episode", "201-1-2", "/Items/201-1-2/Chapters"},
            {"episode: seasons", "episode", "201-1-2", "/Users/*/Items"},
            {"season: episodes", "season", "201-1", "/Users/*/Items"},
            {"season: detail", "season", "201-1", "/Users/*/Items/201-1"},
        };
        // Each of the 13 loads is run twice, once answered and once failing, which makes 26 rows.
        for (const bool fails : {false, true})
            for (const auto &load : loads)
                QTest::addRow("%s, then %s", load.name, fails ? "fails" : "answers")
                    << QString::fromLatin1(load.page) << QString::fromLatin1(load.id)
                    << QString::fromLatin1(load.held) << fails;
    }
    void leftWhileALoadRuns()
    {
        QFETCH(QString, page);
        QFETCH(QString, id);
        QFETCH(QString, held);
        QFETCH(bool, fails);
        Fixture f;
        // Holding keeps the request open at the server until releaseHeld(). An empty status leaves
        // the normal answer in place, while 500 makes the released request fail.
        demo().setFault(held, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        // Declared after the fixture and therefore destroyed before it, so the navigator and its
        // pages never outlive the state and services they refer to.
        QWidget window;
        auto *navigator = new Navigator(new QWidget, &window);
        window.resize(1200, 900);
        navigator->resize(window.size());
        window.show();
        MediaItem item;
        item.id = id;
        // QPointer turns null when the page is deleted, which is how the test notices that the pop
        // has really destroyed it.
        QPointer<QWidget> shown;
        if (page == u"show")
            shown = new ShowDetailPage({id, u"T"_qs, std::nullopt, false}, f.state, navigator, f.services);
        else if (page == u"episode")
            shown = new EpisodeDetailPage({item, std::nullopt, false}, f.state, navigator, f.services);
        else
            shown = new SeasonEpisodesPage({item, std::nullopt, false, false}, f.state, f.services);
        QCoro::Task<QVariant> pushed = navigator->open(shown);
        // The page may be popped only once the chosen request is waiting at the server; earlier,
        // the load under test might not have started.
        QTRY_VERIFY_WITH_TIMEOUT(!demo().requestsTo(held).isEmpty(), 20000);
        QVERIFY(navigator->maybePop());
        QTRY_VERIFY(!shown);
        // The faults go first so that later requests are not held again. A release count above
        // zero then proves that the load was still open when the page disappeared.
        demo().clearFaults();
        QVERIFY(demo().releaseHeld() > 0);
        // Lets the remaining replies finish with the page gone, so that code still touching it
        // would run inside this test.
        QVERIFY(waitUntilRepliesEnd());
    }
};

// The moc file is included after the class because Q_OBJECT is used in a source file and the
// generated code needs the full class definition.
QTEST_MAIN(TestDetailPages)
#include "tst_detail_pages.moc"
