/*
 * Checks the remote-control layouts of the detail pages at two levels. One group of slots fills a
 * state struct by hand, passes it to the layout functions and compares the labels, flags and lines
 * that come back, without a window or a server. The last three slots open a real page on the demo
 * server, wait for its data, then move the focus with arrow keys and read object names back. They
 * share one server for the whole run, so each builds a Fixture, which resets user data and sets up
 * a new AppState before the page exists.
 */
#include "await.h"
#include "demo_media_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"

#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/pages/detail/tv_detail_layout.h"
#include "app/pages/detail/tv_detail_view.h"
#include "app/pages/detail/tv_episode_detail_view.h"
#include "app/pages/detail/tv_picker.h"
#include "app/pages/detail/tv_show_detail_view.h"
#include "app/tv/tv_focusable.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
namespace layout = tavimo::tv_detail;

namespace {

// Built on the first call and kept until the process ends, so the page tests pay for its start
// once. What a test writes to it is still there in the next slot, which is why Fixture resets it.
// Slots that only call layout functions never start it.
DemoMediaServer &demo()
{
    static DemoMediaServer server({.makeClips = false});
    return server;
}

// A coroutine that is finished as soon as it is called. The page callbacks have to return a task,
// so a stub that does no work or only records its argument returns this one.
QCoro::Task<> noWait()
{
    co_return;
}

// A tick is 100 ns, so a second has 10'000'000 ticks and a minute 60 times as many.
constexpr qint64 ticksPerMinute = 600'000'000;

// Sets id, name and type alone. Everything else keeps its default, so a test sees just the fields
// it adds itself.
MediaItem itemOf(const QString &type)
{
    MediaItem item;
    item.id = u"x"_qs;
    item.name = u"Name"_qs;
    item.type = type;
    return item;
}

// Takes the bare JSON array of sources, not a whole response. Text that fails to parse gives an
// empty array, the same as "[]", so a typo in a literal shows up as missing sources and not as a
// parse error.
PlaybackInfoResult infoOf(const char *sources)
{
    PlaybackInfoResult info;
    info.mediaSources = QJsonDocument::fromJson(sources).array();
    return info;
}

// Like the next helpers, it flattens one field of a list, so a single QCOMPARE checks number,
// order and content together.
QStringList labels(const QList<layout::Button> &buttons)
{
    QStringList out;
    for (const layout::Button &b : buttons)
        out << b.label;
    return out;
}

QList<bool> enabled(const QList<layout::Button> &buttons)
{
    QList<bool> out;
    for (const layout::Button &b : buttons)
        out << b.enabled;
    return out;
}

QStringList cardTitles(const layout::MediaInfo &info)
{
    QStringList out;
    for (const layout::InfoCard &c : info.cards)
        out << c.title;
    return out;
}

QStringList lineLabels(const layout::InfoCard &card)
{
    QStringList out;
    for (const layout::InfoLine &l : card.lines)
        out << l.label;
    return out;
}

// Members are built in the order they stand and destroyed in reverse: store needs the path from
// dirs, and state is built on store and secrets. The callbacks capture this, so a Fixture must
// stay where it was built and outlive the page that uses its services.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    QList<MediaItem> openedEpisodes;
    QList<MediaPerson> openedPeople;
    DetailPageServices services;

    Fixture()
    {
        // Faults and user data left by an earlier slot are cleared here. The ids are listed by
        // hand, so a test that writes to another item has to add it.
        demo().clearFaults();
        for (const QString &id : {u"101"_qs, u"201-1-1"_qs, u"201-1-2"_qs})
            demo().library().setUserData(id, {});
        // The load is run to its end before the server is set, so the demo server is the last
        // thing written to the state.
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        services.clock = &clock;
        // Playback is stubbed out: the task is done at once and no player opens.
        services.playNetwork = [](PlayNetworkPageArgs) { return noWait(); };
        // Records the episode and doesn't navigate, so the page under test stays on screen and a
        // test can go on pressing arrows after Return.
        services.openEpisode = [this](MediaItem episode) {
            openedEpisodes.append(episode);
            return noWait();
        };
        services.openPerson = [this](MediaPerson person) {
            openedPeople.append(person);
            return noWait();
        };
    }
};

// Null while no window of the application is active. That is why the polling checks test for null
// before they read the name.
QWidget *focused()
{
    return QApplication::focusWidget();
}

// Presses an arrow on whatever holds the focus, and says where the focus went.
QString press(int key)
{
    // The key needs a widget to go to, so a test must have seen the focus land before its first
    // press. The new focus is read at once, without waiting; a move that finishes later needs
    // QTRY_COMPARE.
    QTest::keyClick(focused(), Qt::Key(key));
    return focused() ? focused()->objectName() : QString();
}

// On failure QTRY_VERIFY leaves the enclosing function with a plain return, which a function
// returning a pointer doesn't allow, so the lambda gives it a void one. The assignment is part of
// the condition and is repeated on each poll. After a timeout the result is null, so callers check
// it.
TvPickerDialog *openPicker()
{
    TvPickerDialog *dialog = nullptr;
    [&] { QTRY_VERIFY((dialog = qobject_cast<TvPickerDialog *>(QApplication::activeModalWidget()))); }();
    return dialog;
}

QStringList buttonNames(QWidget *row)
{
    QList<TvFocusable *> buttons = row->findChildren<TvFocusable *>();
    // The child list follows the object tree, which need not match the order on screen, so the
    // buttons are sorted by x. Since x is relative to the parent, this holds only while the
    // buttons of a row share one parent.
    std::sort(buttons.begin(), buttons.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QStringList out;
    for (QWidget *b : buttons)
        out << b->objectName();
    return out;
}

// The shown layout of a page; a rebuild leaves the previous one hidden until it is deleted.
template<typename View>
View *current(QWidget *page)
{
    // isHidden looks at the view's own flag, not at whether its window is on screen. The result is
    // null until the page has built a view, so tests poll for it. A pointer taken here is good
    // only until the next rebuild.
    for (View *view : page->findChildren<View *>())
        if (!view->isHidden())
            return view;
    return nullptr;
}

} // namespace

// The remote-control layouts of the show and episode pages, forced on with the pages' TV flag.
class TestTvDetailLayouts : public QObject
{
    Q_OBJECT
private slots:
    // Ten points make five stars, so the rating is halved. 7.8 gives 3.9: three full stars, a half
    // for the remaining 0.9, one outlined. 6.9 gives 3.45, and the rest is below 0.5, so there is
    // no half. Counting a half as one star, each row adds up to five.
    void stars_data()
    {
        QTest::addColumn<std::optional<double>>("rating");
        QTest::addColumn<int>("full");
        QTest::addColumn<bool>("half");
        QTest::addColumn<int>("outlined");
        QTest::addColumn<QString>("value");
        QTest::newRow("7.8") << std::optional<double>(7.8) << 3 << true << 1 << u"7.8"_qs;
        QTest::newRow("10") << std::optional<double>(10) << 5 << false << 0 << u"10.0"_qs;
        QTest::newRow("0") << std::optional<double>(0) << 0 << false << 5 << u"0.0"_qs;
        // The stars are kept within 0 and 5, but the text isn't: 12 still reads "12.0", and -3
        // below reads "-3.0".
        QTest::newRow("12 is capped") << std::optional<double>(12) << 5 << false << 0 << u"12.0"_qs;
        QTest::newRow("6.9 just under a half") << std::optional<double>(6.9) << 3 << false << 2 << u"6.9"_qs;
        QTest::newRow("negative") << std::optional<double>(-3) << 0 << false << 5 << u"-3.0"_qs;
    }
    void stars()
    {
        QFETCH(std::optional<double>, rating);
        QFETCH(int, full);
        QFETCH(bool, half);
        QFETCH(int, outlined);
        QFETCH(QString, value);
        // The expected value is wrapped in an optional, so an empty result fails too. A rating of
        // 0 has to give five outlined stars, not a missing row.
        QCOMPARE(layout::stars(rating), std::optional<layout::Stars>(layout::Stars{full, half, outlined, value}));
    }

    // One table serves three formatters. The kind column decides which one texts() calls and how
    // it splits the input: "minutes:seconds", "season,episode" or the date text as it is.
    void texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Running times in minutes and seconds.
        QTest::newRow("95 min") << u"runtime"_qs << u"95:00"_qs << u"1h 35m"_qs;
        // Seconds are cut, not rounded, so 59:59 stays below the hour. From 60:00 on the hour form
        // is used, and zero minutes are still written out.
        QTest::newRow("59:59") << u"runtime"_qs << u"59:59"_qs << u"59m"_qs;
        QTest::newRow("one hour") << u"runtime"_qs << u"60:00"_qs << u"1h 0m"_qs;
        QTest::newRow("2h 5m") << u"runtime"_qs << u"125:00"_qs << u"2h 5m"_qs;
        QTest::newRow("45 min") << u"runtime"_qs << u"45:00"_qs << u"45m"_qs;
        // Season and episode numbers.
        QTest::newRow("S01E05") << u"mark"_qs << u"1,5"_qs << u"S01E05"_qs;
        // Two digits are the least width, not a limit, so episode 130 keeps all three.
        QTest::newRow("S12E130") << u"mark"_qs << u"12,130"_qs << u"S12E130"_qs;
        // Season 0 holds the specials. It gives no mark even though the episode number is known.
        QTest::newRow("special") << u"mark"_qs << u"0,3"_qs << QString();
        QTest::newRow("no numbers") << u"mark"_qs << u","_qs << QString();
        // A season above 999 is written as 999, which keeps the mark short; the episode is padded
        // as usual.
        QTest::newRow("capped") << u"mark"_qs << u"1200,4"_qs << u"S999E04"_qs;
        // Premiere dates.
        QTest::newRow("date-time") << u"date"_qs << u"2019-05-03T00:00:00.0000000Z"_qs << u"2019-05-03"_qs;
        // Blanks around the text are removed before it is read as a date. Text that is no date
        // comes back trimmed but otherwise unchanged, and blanks alone give an empty string.
        QTest::newRow("date") << u"date"_qs << u" 2008-01-20 "_qs << u"2008-01-20"_qs;
        QTest::newRow("unparsable") << u"date"_qs << u" spring 2008 "_qs << u"spring 2008"_qs;
        QTest::newRow("blank") << u"date"_qs << u"  "_qs << QString();
    }
    void texts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        if (kind == u"runtime") {
            const QStringList ms = input.split(u':');
            MediaItem item;
            // Minutes and seconds are added up in ticks: 59:59 is 59 * 600'000'000 + 59 *
            // 10'000'000 = 35'990'000'000.
            item.runTimeTicks = ms[0].toLongLong() * ticksPerMinute + ms[1].toLongLong() * 10'000'000;
            QCOMPARE(layout::fmtRuntime(layout::runtimeOf(item, false)), expected);
        } else if (kind == u"mark") {
            const QStringList numbers = input.split(u',');
            MediaItem e;
            // split keeps empty parts, so both entries exist even for ",". A number is set only
            // when its text is there; setting 0 for a missing season would test a special and not
            // an unknown number.
            if (!numbers[0].isEmpty())
                e.parentIndexNumber = numbers[0].toLongLong();
            if (!numbers[1].isEmpty())
                e.indexNumber = numbers[1].toLongLong();
            QCOMPARE(layout::episodeMark(e), expected);
        } else {
            // Every other kind lands here, so a misspelt one in the table would be compared as a
            // date.
            QCOMPARE(layout::fmtDate(input), expected);
        }
    }

    // The separator stands between two parts and needs both: rating and running time for a show,
    // mark and running time for an episode. One state is changed step by step, so the order of the
    // checks matters.
    void ratingLine()
    {
        // Only the running time, without stars or a separator; nothing at all without either.
        MediaItem movie = itemOf(u"Movie"_qs);
        movie.runTimeTicks = 95 * ticksPerMinute;
        ShowDetailState s;
        s.item = movie;
        layout::RatingLine line = layout::showLayout(s, PlayerCore::Mpv, true).rating;
        QVERIFY(!line.stars && !line.separator() && !line.empty());
        QCOMPARE(line.runtime, u"1h 35m"_qs);
        s.item->runTimeTicks.reset();
        QVERIFY(layout::showLayout(s, PlayerCore::Mpv, true).rating.empty());
        s.item->communityRating = 7.8;
        s.item->runTimeTicks = 95 * ticksPerMinute;
        QVERIFY(layout::showLayout(s, PlayerCore::Mpv, true).rating.separator());
        // An unknown running time gives an empty string, not "0m".
        QVERIFY(!layout::fmtRuntime(std::nullopt).size());

        // The episode line: a special shows the running time alone.
        EpisodeDetailState e;
        e.episode = itemOf(u"Episode"_qs);
        e.episode.parentIndexNumber = 0;
        e.episode.indexNumber = 3;
        e.episode.runTimeTicks = 45 * ticksPerMinute;
        // The episode number 3 is set, but season 0 suppresses the mark, so there is nothing to
        // separate from the running time.
        const layout::RatingLine mark = layout::episodeLayout(e, std::nullopt, PlayerCore::Mpv, true).markLine;
        QVERIFY(mark.mark.isEmpty() && !mark.separator());
        QCOMPARE(mark.runtime, u"45m"_qs);
    }

    // Takes one state from a bare series to a movie with streams, changing it in place. Each block
    // relies on what the earlier ones left behind, such as the premiere date and the loaded
    // favourite, so moving a block changes what it tests.
    void showButtonsAndRows()
    {
        ShowDetailState s;
        s.item = itemOf(u"Series"_qs);
        s.item->premiereDate = u"2008-01-20"_qs;
        // Set by hand here. The page tests wait for the same flag before they expect the focus on
        // a button.
        s.localFavoriteLoaded = true;
        // A series: only the favourite, which takes the autofocus; no menu row, no media information.
        layout::ShowLayout series = layout::showLayout(s, PlayerCore::Mpv, true);
        QCOMPARE(labels(series.pills), QStringList({u"喜欢"_qs}));
        QVERIFY(series.pills[0].autofocus);
        QVERIFY(series.menu.isEmpty() && !series.mediaInfo);
        QCOMPARE(series.dateLine, u"首播日期：2008-01-20"_qs);
        QVERIFY(!series.seasonRail && !series.episodeRail);
        // One season is enough for both rails: the episode rail appears with it although no
        // episode has been put into the state.
        s.seasons = {itemOf(u"Season"_qs)};
        QVERIFY(layout::showLayout(s, PlayerCore::Mpv, true).seasonRail);
        QVERIFY(layout::showLayout(s, PlayerCore::Mpv, true).episodeRail);

        // A movie without playback information: every menu button plain and disabled.
        s.item->type = u"movie"_qs;
        // The lower-case type set above still has to count as a movie. The seasons go as well, so
        // nothing of the series is left over.
        s.seasons.clear();
        layout::ShowLayout movie = layout::showLayout(s, PlayerCore::Exo, true);
        QCOMPARE(movie.dateLine, u"首映日期：2008-01-20"_qs);
        QCOMPARE(labels(movie.pills), QStringList({u"播放"_qs, u"标记已播放"_qs, u"喜欢"_qs, u"内核：Exo"_qs}));
        // The last button only names the player core and is disabled.
        QCOMPARE(enabled(movie.pills), QList<bool>({true, true, true, false}));
        // The favourite had the autofocus for the series; beside a play button it must give it up,
        // so that one button alone claims it.
        QVERIFY(movie.pills[0].autofocus && movie.pills[0].primary && !movie.pills[2].autofocus);
        QCOMPARE(labels(movie.menu), QStringList({u"视频"_qs, u"音频"_qs, u"字幕"_qs}));
        QCOMPARE(enabled(movie.menu), QList<bool>({false, false, false}));
        QVERIFY(movie.mediaInfo);

        // Playback information without sources: only the video button works.
        s.playbackInfo = infoOf("[]");
        QCOMPARE(labels(layout::showLayout(s, PlayerCore::Mpv, true).menu), QStringList({u"视频"_qs, u"音频"_qs, u"字幕"_qs}));
        // An unset playbackInfo and an empty source list are different states. The first disables
        // the video button as well, the second leaves it enabled.
        QCOMPARE(enabled(layout::showLayout(s, PlayerCore::Mpv, true).menu), QList<bool>({true, false, false}));

        // A source without streams: "默认" audio, subtitles "关闭".
        s.playbackInfo = infoOf(R"([{"Id": "a", "Name": "Main", "MediaStreams": []}])");
        movie = layout::showLayout(s, PlayerCore::Mpv, true);
        // Only the prefix is compared, because the rest of the label comes from the source.
        QVERIFY(movie.menu[0].label.startsWith(u"视频："));
        QCOMPARE(movie.menu[1].label, u"音频：默认"_qs);
        QCOMPARE(movie.menu[2].label, u"字幕：关闭"_qs);
        QCOMPARE(enabled(movie.menu), QList<bool>({true, true, true}));

        // The chosen audio stream, else the default one; subtitles off reads "关闭".
        s.playbackInfo = infoOf(R"([{"Id": "a", "MediaStreams": [
            {"Type": "Audio", "Index": 1, "DisplayTitle": "AAC"},
            {"Type": "Audio", "Index": 2, "DisplayTitle": "AC3", "IsDefault": true},
            {"Type": "Subtitle", "Index": 3, "DisplayTitle": "English"}]}])");
        // Nothing is chosen yet, so the IsDefault flag picks stream 2, AC3. The choice of stream 1
        // made next wins over that flag.
        QCOMPARE(layout::showLayout(s, PlayerCore::Mpv, true).menu[1].label, u"音频：AC3"_qs);
        s.selectedAudioStreamIndex = 1;
        // -1 is a choice of its own, subtitles off. It differs from an unset index, which leaves
        // the stream to the default.
        s.selectedSubtitleStreamIndex = -1;
        QCOMPARE(layout::showLayout(s, PlayerCore::Mpv, true).menu[1].label, u"音频：AAC"_qs);
        QCOMPARE(layout::showLayout(s, PlayerCore::Mpv, true).menu[2].label, u"字幕：关闭"_qs);
        // No stream has index 9. A stale choice must not empty the label, so it falls back to a
        // subtitle of the source, here the only one.
        s.selectedSubtitleStreamIndex = 9;
        QCOMPARE(layout::showLayout(s, PlayerCore::Mpv, true).menu[2].label, u"字幕：English"_qs);

        // Play labels and the busy played mark.
        s.item->playbackPositionTicks = 5;
        // Five ticks are half a microsecond, yet any started position turns play into resume.
        QCOMPARE(layout::showLayout(s, PlayerCore::Mpv, true).pills[0].label, u"继续播放"_qs);
        s.item->played = true;
        s.markingPlayed = true;
        movie = layout::showLayout(s, PlayerCore::Mpv, true);
        // Played wins over the saved position: the 5 ticks are still set, but the label says
        // replay. While the mark is being changed, both play and the mark button are disabled
        // here; on the episode page play stays enabled.
        QCOMPARE(labels(movie.pills).mid(0, 2), QStringList({u"重播"_qs, u"标记未播放"_qs}));
        QCOMPARE(enabled(movie.pills).mid(0, 2), QList<bool>({false, false}));
        QCOMPARE(movie.pills[1].icon, layout::Icon::EyeOff);
    }

    // A season takes its number from parentIndexNumber, then from indexNumber, then from its place
    // in the list counted from 0, so place 2 reads season 3. The checks add the fields from the
    // weakest to the strongest, and each has to beat the one before. Episodes use indexNumber,
    // else the place plus one.
    void labelsAndCast()
    {
        MediaItem season;
        QCOMPARE(layout::seasonCardLabel(season, 2), u"第3季"_qs);
        season.indexNumber = 4;
        QCOMPARE(layout::seasonCardLabel(season, 0), u"第4季"_qs);
        season.parentIndexNumber = 7;
        QCOMPARE(layout::seasonCardLabel(season, 0), u"第7季"_qs);
        MediaItem episode;
        QCOMPARE(layout::episodeCardLabel(episode, 0), u"第1集"_qs);
        episode.indexNumber = 12;
        QCOMPARE(layout::episodeCardLabel(episode, 0), u"第12集"_qs);

        MediaItem item = itemOf(u"Movie"_qs);
        // The last field decides who is kept. A blank or a null one drops the person, so only Ada
        // with "7" is left.
        item.people = {{u"Blank"_qs, {}, {}, u" "_qs}, {u"Ada"_qs, {}, {}, u"7"_qs}, {u"None"_qs, {}, {}, QString()}};
        QCOMPARE(layout::castPeople(item).size(), 1);
        QCOMPARE(layout::castPeople(item)[0].name, u"Ada"_qs);
        ShowDetailState s;
        s.item = item;
        QVERIFY(layout::showLayout(s, PlayerCore::Mpv, true).castRail);
        // With the last argument false the rail stays away even though there is somebody to show.
        QVERIFY(!layout::showLayout(s, PlayerCore::Mpv, false).castRail);
        // Position 1 is Ada in the item's own list, which still holds all three. The two who
        // remain don't count as cast, so the rail goes although the list isn't empty.
        s.item->people.removeAt(1);
        QVERIFY(!layout::showLayout(s, PlayerCore::Mpv, true).castRail);
    }

    // Covers two stages of one state: a started episode without playback information, then a
    // played one with a series and an empty source list.
    void episodeButtons()
    {
        EpisodeDetailState s;
        s.episode = itemOf(u"Episode"_qs);
        // A name made of blanks counts as no name, so the episode line falls back to the number 7.
        s.episode.name = u"  "_qs;
        s.episode.indexNumber = 7;
        // The loaded detail starts as a copy of the episode. The position is set in the copy
        // alone, so the resume label and the start below can only come from detail.
        MediaItem detail = s.episode;
        detail.playbackPositionTicks = 9 * 10'000'000;
        s.detail = detail;
        s.seriesName = u" Harbor "_qs;
        s.markingPlayed = true;
        layout::EpisodeLayout e = layout::episodeLayout(s, std::nullopt, PlayerCore::Mpv, true);
        QCOMPARE(e.title, u"Harbor"_qs);
        QCOMPARE(e.episodeLine, u"第7集"_qs);
        // Every button whatever the item; play stays enabled while the mark is busy.
        QCOMPARE(labels(e.pills),
                 QStringList({u"继续播放（00:09）"_qs, u"标记已播放"_qs, u"收藏"_qs, u"选集"_qs, u"内核：mpv"_qs}));
        QCOMPARE(enabled(e.pills), QList<bool>({true, false, false, true, false}));
        // 9 * 10'000'000 ticks are nine seconds. The same position is shown as 00:09 on the button
        // and handed on as the start of playback.
        QCOMPARE(e.playStart, std::optional<std::chrono::microseconds>(9s));
        // Without playback information: no menu row and no media source section.
        QVERIFY(e.menu.isEmpty() && !e.mediaSourceInfo && !e.otherEpisodes);

        // The position is still nine seconds, but a played episode starts from the beginning: the
        // label says replay and playStart is unset.
        s.detail->played = true;
        s.episode.indexNumber.reset();
        // The number is cleared in both copies, so neither can supply it, and the line falls back
        // to episode 1.
        s.detail->indexNumber.reset();
        s.localFavorite = true;
        s.seriesId = u"201"_qs;
        s.playbackInfo = infoOf("[]");
        e = layout::episodeLayout(s, std::nullopt, PlayerCore::Mpv, true);
        QCOMPARE(e.pills[0].label, u"重播"_qs);
        QVERIFY(!e.playStart);
        QCOMPARE(e.pills[2].label, u"已收藏"_qs);
        QCOMPARE(e.episodeLine, u"第1集"_qs);
        QCOMPARE(labels(e.menu), QStringList({u"视频"_qs, u"音频"_qs, u"字幕"_qs}));
        QCOMPARE(enabled(e.menu), QList<bool>({true, false, false}));
        // The series id and the playback information are both new in this stage, and both sections
        // appear with them. An empty source list is enough for the media source section.
        QVERIFY(e.otherEpisodes && e.mediaSourceInfo);
    }

    // Sends one source with four streams through both forms of mediaInfo. The last argument
    // chooses the form: true for the episode page, false for the show page.
    void mediaInfoCards()
    {
        const PlaybackInfoResult info = infoOf(R"([{"Id": "a", "Container": "mkv", "Size": 1073741824,
            "DateCreated": "not a date", "MediaStreams": [
            {"Type": "Video", "DisplayTitle": "1080p", "Title": "1080p", "Codec": "h264", "Width": 1920, "Height": 1080,
             "RealFrameRate": 23.976, "BitRate": 8120000, "Level": 41, "IsDefault": true},
            {"Type": "Audio", "DisplayTitle": "AAC", "Codec": "aac", "Channels": 0, "BitRate": 640000},
            {"Type": "Audio", "DisplayTitle": "AC3", "Title": "Commentary", "SampleRate": 48000},
            {"Type": "Subtitle", "Language": "eng", "IsDefault": "true"}]}])");
        MediaItem item;
        const layout::MediaInfo episode = layout::mediaInfo(info, std::nullopt, item, true);
        QCOMPARE(episode.title, u"媒体源信息"_qs);
        // The header joins the upper-cased container, the size and the date added. 1073741824
        // bytes are 1024 * 1024 * 1024, so 1.0 GB, and a date that can't be read becomes a fixed
        // text.
        QCOMPARE(episode.header, u"MKV  1.0 GB  添加时间未知"_qs);
        // A number is added only where a kind occurs more than once, so the two audio cards have
        // one and the single video and subtitle cards don't.
        QCOMPARE(cardTitles(episode), QStringList({u"视频"_qs, u"音频 1"_qs, u"音频 2"_qs, u"字幕"_qs}));
        // The embedded title equal to the display title is left out.
        QCOMPARE(lineLabels(episode.cards[0]), QStringList({u"标题名称"_qs, u"编码格式"_qs, u"编码级别"_qs, u"源分辨率"_qs,
                                                            u"视频比例"_qs, u"隔行扫描"_qs, u"帧速率"_qs, u"比特率"_qs,
                                                            u"默认"_qs}));
        // 8120000 bits per second are 8.12 Mbps, shown with one decimal. The audio stream's 640000
        // is below a million and stays in Kbps.
        QVERIFY(episode.cards[0].lines.contains(layout::InfoLine{u"比特率"_qs, u"8.1 Mbps"_qs}));
        // The source names no ratio, so it comes from the size: 1920 and 1080 divided by 120 give
        // 16 and 9.
        QVERIFY(episode.cards[0].lines.contains(layout::InfoLine{u"视频比例"_qs, u"16:9"_qs}));
        QVERIFY(episode.cards[0].lines.contains(layout::InfoLine{u"帧速率"_qs, u"23.976"_qs}));
        // Zero channels is a value that was given, so its line is kept and not treated as missing.
        QVERIFY(episode.cards[1].lines.contains(layout::InfoLine{u"音频声道"_qs, u"0 ch"_qs}));
        QVERIFY(episode.cards[1].lines.contains(layout::InfoLine{u"比特率"_qs, u"640 Kbps"_qs}));
        QVERIFY(episode.cards[2].lines.contains(layout::InfoLine{u"内嵌标题"_qs, u"Commentary"_qs}));
        // A subtitle without a display title is named by its language; a text flag reads "否".
        QCOMPARE(episode.cards[3].lines[0], (layout::InfoLine{u"标题名称"_qs, u"eng"_qs}));
        QVERIFY(episode.cards[3].lines.contains(layout::InfoLine{u"默认"_qs, u"否"_qs}));

        // The show member: no numbering, fewer lines, a container panel instead of the header line.
        const layout::MediaInfo show = layout::mediaInfo(info, std::nullopt, item, false);
        QCOMPARE(show.title, u"媒体信息"_qs);
        QVERIFY(show.header.isEmpty());
        QCOMPARE(show.container, u"MKV"_qs);
        QCOMPARE(show.size, u"1.0 GB"_qs);
        QCOMPARE(cardTitles(show), QStringList({u"视频"_qs, u"音频"_qs, u"音频"_qs, u"字幕"_qs}));
        // Against the episode form, the lines for codec level and interlacing are gone.
        QCOMPARE(lineLabels(show.cards[0]), QStringList({u"标题名称"_qs, u"编码格式"_qs, u"源分辨率"_qs, u"视频比例"_qs,
                                                         u"帧速率"_qs, u"比特率"_qs, u"默认"_qs}));

        // Nothing to describe; the item's container stands in for the source's.
        QCOMPARE(layout::mediaInfo(std::nullopt, std::nullopt, item, false).empty, std::optional<QString>(u"暂无媒体信息"_qs));
        QCOMPARE(layout::mediaInfo(infoOf("[]"), std::nullopt, item, true).empty, std::optional<QString>(u"暂无媒体源信息"_qs));
        item.container = u"mp4"_qs;
        const layout::MediaInfo bare = layout::mediaInfo(infoOf(R"([{"Id": "b"}])"), std::nullopt, item, true);
        QCOMPARE(bare.container, u"MP4"_qs);
        // A source without streams gives no cards, but empty stays unset; that text is for when
        // there is no source at all.
        QVERIFY(bare.cards.isEmpty() && !bare.empty);
    }

    // Follows the focus on a movie page from the pills through the menu row, the subtitle picker,
    // the cast and the cards. Each press starts where the last one ended, so a step added or
    // removed shifts all that follow.
    void moviePageMovesFocusIntoThePickers()
    {
        Fixture f;
        // The fixture is declared first, so the page is destroyed before the state and the
        // callbacks it works with.
        ShowDetailPage page({u"101"_qs, u"T"_qs, std::nullopt, true}, f.state, nullptr, f.services);
        page.resize(1400, 900);
        page.show();
        // Without an active window no widget has the focus, and press() would have nothing to send
        // a key to.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_VERIFY_WITH_TIMEOUT(current<TvShowDetailView>(&page), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.controller().state().playbackInfo, 20000);
        QTRY_VERIFY(page.controller().state().localFavoriteLoaded);
        // The view is looked up only after the waits above. Data that arrives later can rebuild
        // the page, and a pointer taken too early would be left on a hidden view.
        auto *view = current<TvShowDetailView>(&page);
        QVERIFY(view && !page.dock());

        // Northern Lights is rated 7.8: three stars, a half and an outlined one.
        QCOMPARE(view->findChild<QLabel *>(u"tvTitle"_qs)->text(), u"Northern Lights"_qs);
        QCOMPARE(view->findChildren<QWidget *>(u"tvStarFull"_qs).size(), 3);
        QCOMPARE(view->findChildren<QWidget *>(u"tvStarHalf"_qs).size(), 1);
        QCOMPARE(view->findChildren<QWidget *>(u"tvStarOutlined"_qs).size(), 1);
        QCOMPARE(view->findChild<QLabel *>(u"tvRatingValue"_qs)->text(), u"7.8"_qs);
        QVERIFY(view->findChild<QLabel *>(u"tvDateLine"_qs)->text().startsWith(u"首映日期：2019-"));
        QCOMPARE(buttonNames(view->findChild<QWidget *>(u"tvPillRow"_qs)),
                 QStringList({u"tvButton_play"_qs, u"tvButton_played"_qs, u"tvButton_favorite"_qs, u"tvButton_core"_qs}));
        QCOMPARE(buttonNames(view->findChild<QWidget *>(u"tvMenuRow"_qs)),
                 QStringList({u"tvButton_video"_qs, u"tvButton_audio"_qs, u"tvButton_subtitle"_qs}));
        QVERIFY(view->findChild<QWidget *>(u"tvMediaInfo"_qs));
        QVERIFY(!view->findChild<QWidget *>(u"tvSeasonRail"_qs));
        QVERIFY(!view->findChild<QWidget *>(u"tvCastRail"_qs)->findChildren<TvFocusable *>().isEmpty());

        // Focus starts on play; the disabled core chip is skipped; down reaches the menu row.
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvButton_play"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_played"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_favorite"_qs);
        QVERIFY(!view->findChild<TvFocusable *>(u"tvButton_core"_qs)->isEnabled());
        QCOMPARE(press(Qt::Key_Left), u"tvButton_played"_qs);
        QCOMPARE(press(Qt::Key_Left), u"tvButton_play"_qs);
        QCOMPARE(press(Qt::Key_Down), u"tvButton_video"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_audio"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_subtitle"_qs);

        // Into the subtitle picker: "关闭" is its first entry; the page comes back with the
        // focus where it was and the new choice on the button.
        QTest::keyClick(focused(), Qt::Key_Return);
        // The key press returns while the dialog is still open, so the test can go on and drive
        // it.
        TvPickerDialog *dialog = openPicker();
        QVERIFY(dialog);
        // Return must not be sent before the focus is inside the dialog, or it would go to the
        // page's button again.
        QTRY_VERIFY(dialog->isAncestorOf(focused()));
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(page.controller().state().selectedSubtitleStreamIndex, std::optional<int>(-1));
        // Offscreen, nothing gives the window back its activation after the dialog.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // The button is found by name and not by pointer, because the page may have rebuilt it
        // with the new label.
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvButton_subtitle"_qs);
        QCOMPARE(focused()->property("label").toString(), u"字幕：关闭"_qs);

        // Further down: the cast rail, then the media information cards.
        QCOMPARE(press(Qt::Key_Left), u"tvButton_audio"_qs);
        QCOMPARE(press(Qt::Key_Left), u"tvButton_video"_qs);
        // Compared by prefix, since which person lies below the button depends on the cast and on
        // the widths on screen.
        QVERIFY(press(Qt::Key_Down).startsWith(u"tvPerson_"));
        QCOMPARE(press(Qt::Key_Down), u"tvInfoCard"_qs);
        QCOMPARE(press(Qt::Key_Up).left(9), u"tvPerson_"_qs);
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(f.openedPeople.size(), 1);
    }

    // Choosing a season loads its episodes and rebuilds the view. The test therefore waits for the
    // state, then for the new cards, then for the focus, before it sends the next key.
    void seriesPageMovesThroughTheRails()
    {
        Fixture f;
        ShowDetailPage page({u"201"_qs, u"T"_qs, std::nullopt, true}, f.state, nullptr, f.services);
        page.resize(1400, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_VERIFY_WITH_TIMEOUT(current<TvShowDetailView>(&page), 20000);
        // The first episode card shows that the rails are filled, which can be later than the
        // first view.
        QTRY_VERIFY_WITH_TIMEOUT(page.findChild<TvFocusable *>(u"tvEpisode_201-1-1"_qs), 20000);
        QTRY_VERIFY(page.controller().state().localFavoriteLoaded);
        auto *view = current<TvShowDetailView>(&page);
        QCOMPARE(buttonNames(view->findChild<QWidget *>(u"tvPillRow"_qs)), QStringList({u"tvButton_favorite"_qs}));
        QVERIFY(!view->findChild<QWidget *>(u"tvMenuRow"_qs));
        QVERIFY(!view->findChild<QWidget *>(u"tvMediaInfo"_qs));
        QVERIFY(view->findChild<QLabel *>(u"tvDateLine"_qs)->text().startsWith(u"首播日期："));
        QCOMPARE(page.findChild<TvFocusable *>(u"tvSeason_201-2"_qs)->property("label").toString(), u"第2季"_qs);

        // The favourite has the focus; down into the seasons, across to the second one.
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvButton_favorite"_qs);
        QVERIFY(press(Qt::Key_Down).startsWith(u"tvSeason_"));
        // Down lands on whichever season lies below the button. Left then ends on the first one
        // either way, since nothing lies further left.
        QCOMPARE(press(Qt::Key_Left), u"tvSeason_201-1"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvSeason_201-2"_qs);
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(page.controller().state().selectedSeasonId, std::optional<QString>(u"201-2"_qs));
        // Looked up from the page and not from view, because the rebuild puts the cards into a new
        // view.
        QTRY_VERIFY_WITH_TIMEOUT(page.findChild<TvFocusable *>(u"tvEpisode_201-2-1"_qs), 20000);
        QTRY_COMPARE(page.controller().state().firstEpisode.value_or(MediaItem()).id, u"201-2-1"_qs);
        // The rebuilt page keeps the focus on the chosen season, now marked as selected.
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvSeason_201-2"_qs);
        QVERIFY(focused()->property("selected").toBool());

        // Pressing the selected season again changes nothing.
        QTest::keyClick(focused(), Qt::Key_Return);
        // Read without waiting, so it covers what the press does on the spot: the first episode
        // must not be cleared or replaced.
        QCOMPARE(page.controller().state().firstEpisode.value_or(MediaItem()).id, u"201-2-1"_qs);

        // Down into the episodes, which open their page; down again to the cast.
        QVERIFY(press(Qt::Key_Down).startsWith(u"tvEpisode_201-2-"));
        QCOMPARE(focused()->property("label").toString().left(1), u"第"_qs);
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(f.openedEpisodes.size(), 1);
        QVERIFY(f.openedEpisodes[0].id.startsWith(u"201-2-"));
        // The stub left the page in place, so the focus is still on the episode card and the walk
        // goes on from there.
        QVERIFY(press(Qt::Key_Down).startsWith(u"tvPerson_"));
        // A series has no media information below the cast, so Down finds nothing and the focus
        // stays on a person.
        QCOMPARE(press(Qt::Key_Down).left(9), u"tvPerson_"_qs);
        QVERIFY(press(Qt::Key_Up).startsWith(u"tvEpisode_"));
    }

    void episodePageShowsItsMarkAndPickers()
    {
        Fixture f;
        // Written after the fixture has reset this item and before the page loads it. The nine
        // seconds come back as 00:09 on the play button.
        demo().library().setUserData(u"201-1-2"_qs, {9 * 10'000'000, false, false, 0, {}});
        MediaItem e;
        // Only the id is given, so the title, the episode line, the mark and the date have to come
        // from the server.
        e.id = u"201-1-2"_qs;
        EpisodeDetailPage page({e, std::nullopt, true}, f.state, nullptr, f.services);
        page.resize(1400, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_VERIFY_WITH_TIMEOUT(current<TvEpisodeDetailView>(&page), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.controller().state().playbackInfo, 20000);
        QTRY_VERIFY(page.controller().state().localFavoriteLoaded);
        auto *view = current<TvEpisodeDetailView>(&page);
        QCOMPARE(view->findChild<QLabel *>(u"tvTitle"_qs)->text(), u"Harbor Detectives"_qs);
        QCOMPARE(view->findChild<QLabel *>(u"tvEpisodeLine"_qs)->text(), u"Fog Signals"_qs);
        QCOMPARE(view->findChild<QLabel *>(u"tvEpisodeMark"_qs)->text(), u"S01E02"_qs);
        QVERIFY(view->findChild<QLabel *>(u"tvDateLine"_qs)->text().startsWith(u"播出日期："));
        QCOMPARE(buttonNames(view->findChild<QWidget *>(u"tvPillRow"_qs)),
                 QStringList({u"tvButton_play"_qs, u"tvButton_played"_qs, u"tvButton_favorite"_qs,
                              u"tvButton_episodes"_qs, u"tvButton_core"_qs}));
        QCOMPARE(view->findChild<TvFocusable *>(u"tvButton_play"_qs)->property("label").toString(),
                 u"继续播放（00:09）"_qs);
        QVERIFY(view->findChild<QWidget *>(u"tvMenuRow"_qs));
        QVERIFY(view->findChild<QWidget *>(u"detail.hero.actions"_qs));
        QVERIFY(view->findChild<QWidget *>(u"otherEpisodes"_qs));
        QVERIFY(view->findChild<QWidget *>(u"castSection"_qs));
        QVERIFY(view->findChild<QWidget *>(u"tvMediaSourceInfo"_qs));

        // From play across the pills, down into the menu row and into the audio picker.
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvButton_play"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_played"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_favorite"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_episodes"_qs);
        QCOMPARE(press(Qt::Key_Left), u"tvButton_favorite"_qs);
        press(Qt::Key_Down);
        QVERIFY(focused()->objectName().startsWith(u"tvButton_"));
        // Which menu button lies below the favourite depends on the widths, so the loop walks left
        // until it meets video. Three steps are enough for three buttons, and the limit ends the
        // loop if video is never reached; the next check then fails.
        for (int i = 0; i < 3 && focused()->objectName() != u"tvButton_video"; ++i)
            press(Qt::Key_Left);
        QCOMPARE(focused()->objectName(), u"tvButton_video"_qs);
        QCOMPARE(press(Qt::Key_Right), u"tvButton_audio"_qs);
        QTest::keyClick(focused(), Qt::Key_Return);
        TvPickerDialog *dialog = openPicker();
        QVERIFY(dialog);
        // "默认" first, then the streams: down once and choose the first stream.
        QTRY_VERIFY(dialog->isAncestorOf(focused()));
        // Kept to tell when the focus has moved. A Return sent too early would choose "默认", which
        // leaves the index unset, and the wait for has_value would time out.
        QWidget *first = focused();
        QTest::keyClick(focused(), Qt::Key_Down);
        QTRY_VERIFY(focused() != first && dialog->isAncestorOf(focused()));
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_VERIFY(page.controller().state().selectedAudioStreamIndex.has_value());
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), u"tvButton_audio"_qs);
        // In the picker the default stream carries this suffix; the button shows the name without
        // it.
        QVERIFY(!focused()->property("label").toString().endsWith(u"(默认)"));
    }
};

// Starts a QApplication, which widgets need. The moc file is included after it because a Q_OBJECT
// class defined in a .cpp has its generated code compiled with it.
QTEST_MAIN(TestTvDetailLayouts)
#include "tst_tv_detail_layouts.moc"
