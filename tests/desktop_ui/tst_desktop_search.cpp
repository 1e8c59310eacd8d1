/*
 * Checks the desktop search from its text helpers up to the page. Hits from one or more servers
 * are merged into work groups by a key made from type, provider id or title, and the groups are
 * then sorted; the first cases test those steps on hand-made items, without a server. The
 * controller cases run real requests against demo servers and read back groups, errors and request
 * counts. The last cases drive the page, which owns a controller of its own. Faults are set before
 * the search they are meant to affect, and series metadata arrives after the search has ended, so
 * it is polled for.
 */
#include "../app/app_fixture.h"
#include "demo_media_server.h"
#include "running_replies.h"

#include "app/desktop_ui/pages/desktop_search_page.h"
#include "ui/theme_scope.h"

#include <QTest>
#include <QToolButton>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::DemoMediaServer;
using tavimo::test::StateFixture;

// QFETCH and addColumn keep values in a QVariant, which needs these types declared. The macro has
// to stand at global scope, before the first use.
Q_DECLARE_METATYPE(tavimo::MediaItem)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Search = DesktopSearchController;

// Makes a profile with no demo server behind it. With complete set to false the token is left
// empty, and the aggregate test expects such a server to be neither asked nor reported.
ServerProfile other(const QString &id, MediaServerType type, bool complete = true)
{
    ServerProfile p;
    p.id = id;
    p.serverType = type;
    p.name = id;
    p.baseUrl = u"http://127.0.0.1:9"_qs;
    p.token = complete ? u"t"_qs : QString();
    p.userId = u"u"_qs;
    return p;
}

// The id is the name, so equal titles from different servers also share an id; grouping has to go
// by the work key and the hit's server.
MediaItem titled(const QString &type, const QString &name, std::optional<QString> premiere = {},
                 QMap<QString, QString> providers = {})
{
    MediaItem m;
    m.id = name;
    m.type = type;
    m.name = name;
    m.premiereDate = premiere;
    m.providerIds = providers;
    return m;
}

// Keeps the order of the hits, so comparing the result also checks which server comes first.
QStringList hitServers(const Search::WorkGroup &g)
{
    QStringList out;
    for (const auto &h : g.hits)
        out << h.server.id;
    return out;
}

// Two demo servers with the same library; the second answers searches late.
struct SearchFixture
{
    // The servers are declared before the state and are therefore destroyed after it, so they
    // outlast the state that refers to them.
    DemoMediaServer fast{{.serverId = u"fast0000000000000000000000000001"_qs, .makeClips = false}};
    DemoMediaServer slow{{.serverId = u"slow0000000000000000000000000002"_qs, .makeClips = false}};
    StateFixture f;

    explicit SearchFixture(QList<ServerProfile> extra = {})
    {
        // The delay leaves a window of 300 ms in which tests can see a search that is still
        // running.
        slow.setFault(u"/Users/*/Items"_qs, {.delayMs = 300});
        QList<ServerProfile> servers{demoServerProfile(fast, u"Alpha"_qs), demoServerProfile(slow, u"Beta"_qs)};
        servers += extra;
        // The fast server is made the active one, so a search that is not aggregated goes to it
        // alone. Extra profiles follow the two demo servers in the list.
        await(f.state.replaceServers(servers, fast.serverId()));
    }
};

} // namespace

// Qt Test runs the private slots as cases and first calls the slot with the same name plus _data,
// if there is one, to get the rows. Renaming one of such a pair means renaming both.
class TestDesktopSearch : public QObject
{
    Q_OBJECT
private slots:
    // A year is read from the four leading digits, whatever follows them, so "1999xx" still gives
    // 1999. Fewer than four digits, or a year as early as 1800, gives none.
    void years_data()
    {
        QTest::addColumn<QString>("premiere");
        QTest::addColumn<int>("year"); // 0: none
        QTest::newRow("iso with 7 decimals") << u"2010-07-16T00:00:00.0000000Z"_qs << 2010;
        QTest::newRow("date") << u"1999-03-31"_qs << 1999;
        QTest::newRow("leading digits") << u"1999xx"_qs << 1999;
        QTest::newRow("too early") << u"1800"_qs << 0;
        QTest::newRow("too short") << u"123"_qs << 0;
        QTest::newRow("blank") << u"  "_qs << 0;
    }
    void years()
    {
        QFETCH(QString, premiere);
        QFETCH(int, year);
        // value_or(0) folds "no year" into the int column, which works because 0 is never a valid
        // year here.
        QCOMPARE(Search::yearOf(titled(u"Movie"_qs, u"x"_qs, premiere)).value_or(0), year);
    }

    // Three spellings are recognised: the Chinese form, the word "season" in either case, and s
    // followed by digits.
    void seasons_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("season"); // 0: none
        QTest::newRow("chinese") << u"某剧 第 2 季"_qs << 2;
        QTest::newRow("season word") << u"Show Season 3"_qs << 3;
        // At most two digits are taken, so 123 is read as 12 and not rejected.
        QTest::newRow("three digits") << u"season 123"_qs << 12;
        QTest::newRow("s02 as a word") << u"show.s02"_qs << 2;
        // The "s01" here follows a letter; it has to start a word to count as a season.
        QTest::newRow("inside a word") << u"boss01"_qs << 0;
        QTest::newRow("none") << u"The Matrix"_qs << 0;
    }
    void seasons()
    {
        QFETCH(QString, title);
        QFETCH(int, season);
        QCOMPARE(Search::seasonFromTitle(title).value_or(0), season);
    }

    // The key is type|provider:id when a provider id is present, and type|title|year|season
    // otherwise. The type is trimmed and lowercased, and missing parts of the long form stay as
    // empty fields, so the separators keep their places.
    void workKeys_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QString>("key");
        // Imdb sorts before Tmdb in the map, yet Tmdb is used: the choice follows a fixed
        // priority, not the map's order. The id is trimmed as well.
        QTest::newRow("tmdb") << titled(u" Movie"_qs, u"The Matrix"_qs, u"1999-03-31"_qs, {{u"Imdb"_qs, u"tt1"_qs}, {u"Tmdb"_qs, u" 603 "_qs}})
                              << u"movie|tmdb:603"_qs;
        // A provider id of spaces counts as absent, and provider names match whatever their case.
        QTest::newRow("blank tmdb falls to imdb") << titled(u"Movie"_qs, u"M"_qs, {}, {{u"Tmdb"_qs, u" "_qs}, {u"IMDB"_qs, u"tt0133093"_qs}})
                                                  << u"movie|imdb:tt0133093"_qs;
        QTest::newRow("douban") << titled(u"Series"_qs, u"S"_qs, {}, {{u"Douban"_qs, u"42"_qs}}) << u"series|douban:42"_qs;
        QTest::newRow("title and year") << titled(u"Movie"_qs, u"The Matrix"_qs, u"1999-03-31"_qs) << u"movie|thematrix|1999|"_qs;
        // Spaces and the hyphen are dropped, so this spelling gets the same key as "The Matrix"
        // from 1999 and both land in one group.
        QTest::newRow("punctuated title") << titled(u"Movie"_qs, u" the-matrix "_qs, u"1999"_qs + u"xx"_qs)
                                          << u"movie|thematrix|1999|"_qs;
        // The brackets and the space go, but the wide colon and the full-width digit stay. That
        // digit is not read as a season, and there is no premiere, so the last two fields are
        // empty.
        QTest::newRow("season and wide punctuation") << titled(u"Series"_qs, u"【某剧】 第２季：上"_qs)
                                                     << u"series|某剧第２季：上||"_qs;
        // The season gets a field of its own and also stays in the title part as "s02".
        QTest::newRow("season number") << titled(u"Series"_qs, u"Show S02"_qs, u"2020-01-01"_qs)
                                       << u"series|shows02|2020|2"_qs;
    }
    void workKeys()
    {
        QFETCH(MediaItem, item);
        QFETCH(QString, key);
        QCOMPARE(Search::workKeyFor(item), key);
    }

    // Values are divided by 1,000,000 and shown with three significant digits: 8.50, 45.3, 123.
    // Zero is treated like a missing value.
    void bitrates_data()
    {
        QTest::addColumn<std::optional<double>>("bps");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << u"--"_qs;
        QTest::newRow("zero") << std::optional<double>(0) << u"--"_qs;
        QTest::newRow("8.5") << std::optional<double>(8'500'000) << u"8.50 Mbps"_qs;
        QTest::newRow("45.3") << std::optional<double>(45'300'000) << u"45.3 Mbps"_qs;
        QTest::newRow("123") << std::optional<double>(123'456'789) << u"123 Mbps"_qs;
    }
    void bitrates()
    {
        QFETCH(std::optional<double>, bps);
        QFETCH(QString, text);
        QCOMPARE(DesktopSearchPage::formatBitrate(bps), text);
    }

    // buildGroups() merges by key and is independent of any controller; sortedGroups() needs one
    // because the order depends on its sort mode. The state without servers is enough, as nothing
    // is searched here.
    void groupingAndOrder()
    {
        ServerProfile a = other(u"a"_qs, MediaServerType::Emby);
        ServerProfile b = other(u"b"_qs, MediaServerType::Emby);
        const QMap<QString, QString> tmdb{{u"Tmdb"_qs, u"603"_qs}};
        // Six hits make five groups: the first and third share Tmdb 603. "Matrix, The" has an Imdb
        // id only, so its key differs, and the two Alphas differ by year.
        QList<Search::Hit> hits{
            {a, titled(u"Movie"_qs, u"The Matrix"_qs, u"1999-01-01"_qs, tmdb)},
            {b, titled(u"Movie"_qs, u"Matrix, The"_qs, u"1999-01-01"_qs, {{u"Imdb"_qs, u"tt1"_qs}})},
            {b, titled(u"Movie"_qs, u"The Matrix"_qs, u"1999-01-01"_qs, tmdb)},
            {a, titled(u"Movie"_qs, u"Alpha"_qs, u"2021-01-01"_qs)},
            {a, titled(u"Movie"_qs, u"Alpha"_qs, u"1999-01-01"_qs)},
            {b, titled(u"Series"_qs, u"Zeta"_qs)},
        };
        const QList<Search::WorkGroup> groups = Search::buildGroups(hits);
        QCOMPARE(groups.size(), 5);
        QCOMPARE(hitServers(groups.at(0)), (QStringList{u"a"_qs, u"b"_qs}));
        StateFixture f;
        Search search(f.state, DesktopUiLanguage::enUs);
        QStringList order;
        for (const auto &g : search.sortedGroups(groups))
            order << g.title + u'/' + QString::number(g.year.value_or(0));
        // Series come before movies, so Zeta leads in spite of its title. Movies then go by title,
        // and equal titles by year, oldest first.
        QCOMPARE(order, (QStringList{u"Zeta/0"_qs, u"Alpha/1999"_qs, u"Alpha/2021"_qs, u"Matrix, The/1999"_qs,
                                     u"The Matrix/1999"_qs}));
        // Movies in bitrate order; series still first.
        hits[3].item.size = 1'000'000'000;
        hits[3].item.runTimeTicks = 100 * 10'000'000LL;
        search.setSortMode(Search::SortMode::bitrateDesc);
        order.clear();
        for (const auto &g : search.sortedGroups(Search::buildGroups(hits)))
            order << g.title + u'/' + QString::number(g.year.value_or(0));
        QCOMPARE(order.first(), u"Zeta/0"_qs);
        QCOMPARE(order.at(1), u"Alpha/2021"_qs);
    }

    // The message depends on both the server list and the mode. An empty list gives the same text
    // in both modes; with servers saved but none usable, aggregate mode and active-server mode
    // each have their own.
    void pageMessages()
    {
        StateFixture f;
        Search search(f.state, DesktopUiLanguage::enUs);
        await(search.search(u"x"_qs));
        QCOMPARE(search.error(), std::optional<QString>(u"No servers configured"_qs));
        search.toggleAggregateSearch();
        await(search.search(u"x"_qs));
        QCOMPARE(search.error(), std::optional<QString>(u"No servers configured"_qs));

        ServerProfile broken = other(u"e"_qs, MediaServerType::Emby);
        broken.lastErrorCode = 401;
        // One profile carries a stored error and the other has no token, so neither can be asked.
        // No active server is named either, which the next message but one relies on.
        await(f.state.replaceServers({broken, other(u"n"_qs, MediaServerType::Emby, false)}, std::nullopt));
        await(search.search(u"x"_qs));
        QCOMPARE(search.error(), std::optional<QString>(u"No available servers"_qs));
        search.toggleAggregateSearch();
        await(search.search(u"x"_qs));
        QCOMPARE(search.error(), std::optional<QString>(u"No active server loaded"_qs));
        // A blank query is not a failure: it clears the previous error and the groups without
        // leaving a search running.
        await(search.search(u"  "_qs));
        QVERIFY(!search.error());
        QVERIFY(search.groups().isEmpty() && !search.loading());
        // The language is fixed when the controller is made, so a second one is needed to see the
        // Chinese text.
        Search chinese(f.state, DesktopUiLanguage::zhCn);
        await(chinese.search(u"x"_qs));
        QCOMPARE(chinese.error(), std::optional<QString>(u"未加载服务器"_qs));
    }

    // Every healthy saved server is asked once with the search; Plex and WebDAV are reported as
    // unsupported, failing servers by their failure; the same work from both demo servers is one
    // group, and each series copy's metadata is fetched once.
    void aggregateSearchAcrossServers()
    {
        // This one has no stored error, so it is tried and its failure is reported. The "skipped"
        // profile already carries one and is left out without a message.
        ServerProfile down = other(u"down"_qs, MediaServerType::Emby);
        ServerProfile skipped = other(u"skipped"_qs, MediaServerType::Emby);
        skipped.lastErrorCode = 500;
        SearchFixture s({down, other(u"plex"_qs, MediaServerType::Plex), other(u"dav"_qs, MediaServerType::WebDav),
                         other(u"noToken"_qs, MediaServerType::Plex, false), skipped});
        DemoMediaServer failing({.serverId = u"fail0000000000000000000000000003"_qs, .makeClips = false});
        failing.setFault(u"/Users/*/Items"_qs, {.status = 500});
        QList<ServerProfile> servers = s.f.state.servers();
        servers << demoServerProfile(failing, u"Gamma"_qs);
        await(s.f.state.replaceServers(servers, s.fast.serverId()));

        Search search(s.f.state, DesktopUiLanguage::enUs);
        search.toggleAggregateSearch();
        await(search.search(u" Light "_qs));
        QVERIFY(!search.loading());
        // Metadata is later requested on this same path, so the count is 1 only when taken right
        // after the search; further down it is 2.
        const auto search0 = s.fast.requestsTo(u"/Users/*/Items"_qs);
        QCOMPARE(search0.size(), 1);
        QCOMPARE(search0.first().queryValue(u"SearchTerm"_qs), u"Light"_qs);
        QCOMPARE(search0.first().queryValue(u"Limit"_qs), u"40"_qs);
        QCOMPARE(search0.first().queryValue(u"SortBy"_qs), u"SortName"_qs);
        QCOMPARE(search0.first().queryValue(u"IncludeItemTypes"_qs), u"Series,Movie"_qs);

        QMap<QString, QString> errors;
        for (const auto &[id, text] : search.serverErrors())
            errors.insert(id, text);
        QCOMPARE(errors.value(u"plex"_qs), u"Unsupported server"_qs);
        QCOMPARE(errors.value(u"dav"_qs), u"Unsupported server"_qs);
        QVERIFY(errors.value(failing.serverId()).contains(u"500"_qs));
        QVERIFY(errors.contains(u"down"_qs));
        QVERIFY(!errors.contains(u"noToken"_qs) && !errors.contains(u"skipped"_qs));
        // The four are plex, dav, down and the server answering 500. "noToken" is a Plex profile
        // too, but an incomplete profile is dropped before its type is reported.
        QCOMPARE(errors.size(), 4);

        QStringList titles;
        for (const auto &g : search.groups()) {
            titles << g.title;
            // Both demo servers serve the same library, so a group with a single hit would mean
            // the copies were not merged.
            QCOMPARE(hitServers(g), (QStringList{s.fast.serverId(), s.slow.serverId()}));
        }
        QVERIFY(titles.contains(u"Starlight Kitchen"_qs));
        QVERIFY(titles.contains(u"Northern Lights"_qs));

        // Series metadata: one request per server and series, however often the rows are built.
        const Search::WorkGroup kitchen = *std::find_if(search.groups().cbegin(), search.groups().cend(),
                                                        [](const auto &g) { return g.title == u"Starlight Kitchen"; });
        // The cache key joins server and item, because the two servers' copies are looked up
        // separately. The wait is on the slow server, whose answer is the later one.
        QTRY_VERIFY(search.cachedMeta(Search::metaKey(s.slow.serverId(), kitchen.hits.first().item.id)));
        for (int i = 0; i < 3; ++i)
            search.sortedHits(kitchen);
        // One request was the search and one the metadata of the series; the three sortedHits()
        // calls added none.
        QCOMPARE(s.fast.requestsTo(u"/Users/*/Items"_qs).size(), 2);
        const auto meta = search.cachedMeta(Search::metaKey(s.fast.serverId(), kitchen.hits.first().item.id));
        // Two checks: that the key has been cached, and that the cached entry holds metadata. The
        // count may only be read after both.
        QVERIFY(meta && *meta);
        QCOMPARE((*meta)->episodeCount, 6);
        // Both copies have 6 episodes and the group also says 6, not 12: the copies are not added
        // up.
        QCOMPARE(search.groupEpisodeCount(kitchen), 6);
        QCOMPARE(search.sortedGroups(search.groups()).first().title, u"Starlight Kitchen"_qs);
    }

    // The newest search wins whatever the order of the answers; a blank query drops a running one.
    void newestSearchWins()
    {
        SearchFixture s;
        Search search(s.f.state, DesktopUiLanguage::enUs);
        search.toggleAggregateSearch();
        // Not awaited yet, so this search is still open when the next one starts. Its task is kept
        // and awaited afterwards, to show that its late ending leaves the newer groups alone.
        auto first = search.search(u"Harbor"_qs);
        s.slow.setFault(u"/Users/*/Items"_qs, {});
        await(search.search(u"Northern"_qs));
        await(std::move(first));
        QCOMPARE(search.groups().size(), 1);
        QCOMPARE(search.groups().first().title, u"Northern Lights"_qs);

        // The delay is put back so that the next search is surely unfinished when the blank query
        // replaces it.
        s.slow.setFault(u"/Users/*/Items"_qs, {.delayMs = 300});
        auto dropped = search.search(u"Harbor"_qs);
        QVERIFY(search.loading());
        QCOMPARE(search.groups().size(), 1); // the old groups stay while it runs
        // Unlike a new search, which keeps the old groups until it has results, a blank query
        // empties them at once. The dropped search must not bring any back when it ends.
        await(search.search(u""_qs));
        await(std::move(dropped));
        QVERIFY(search.groups().isEmpty());
        QVERIFY(!search.loading());
    }

    void hiddenLibrariesOnTheDirectParent()
    {
        SearchFixture s;
        QList<ServerProfile> servers = s.f.state.servers();
        // The fixture puts the fast server first, so index 0 is the active one. Its series library
        // is hidden, while the movie that also matches lies outside it and has to stay.
        servers[0].hiddenLibraries = {u"lib-shows"_qs};
        await(s.f.state.replaceServers(servers, s.fast.serverId()));
        Search search(s.f.state, DesktopUiLanguage::enUs);
        await(search.search(u"Light"_qs)); // the active server alone
        QStringList titles;
        for (const auto &g : search.groups())
            titles << g.title;
        QVERIFY(!titles.contains(u"Starlight Kitchen"_qs));
        QVERIFY(titles.contains(u"Northern Lights"_qs));
        QCOMPARE(s.slow.requestsTo(u"/Users/*/Items"_qs).size(), 0);
    }

    // What the page shows: the hint, the spinner of a first search, the thin bar over old results,
    // the empty result, the failure line; a row opens its server's copy.
    void pageStates()
    {
        SearchFixture s;
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        window.resize(1100, 800);
        QList<std::pair<QString, QString>> opened;
        // Records the ids, so a test can tell which server's copy was opened.
        auto open = [&](const MediaItem &item, const std::optional<ServerProfile> &server) {
            opened.append({item.id, server ? server->id : QString()});
        };
        {
            auto *empty = new DesktopSearchPage(s.f.state, u"  "_qs, open, DesktopUiLanguage::enUs, &window);
            window.show();
            QCOMPARE(empty->headerTitle(), u"Aggregate Search"_qs);
            QCOMPARE(empty->bodyMessage(), u"Type in the top search box to find media"_qs);
            QVERIFY(!empty->sortEnabled());
            QCOMPARE(empty->aggregateButton()->text(), u"Aggregate: Off"_qs);
            delete empty;
        }
        auto *page = new DesktopSearchPage(s.f.state, u"Light"_qs, open, DesktopUiLanguage::enUs, &window);
        page->resize(window.size());
        page->show();
        QCOMPARE(page->headerTitle(), u"Results for \"Light\""_qs);
        QVERIFY(page->sortEnabled());
        // The first answer may arrive before the spinner is ever seen, so finished results are
        // accepted as well.
        QTRY_VERIFY(page->showsSpinner() || !page->groupTitles().isEmpty());
        QTRY_VERIFY(!page->controller()->loading() && !page->groupTitles().isEmpty());
        QCOMPARE(page->countText(), QString::number(page->groupTitles().size()) + u" works"_qs);
        const int kitchen = int(page->groupTitles().indexOf(u"Starlight Kitchen"_qs));
        QCOMPARE(kitchen, 0);
        // Episode counts come with the metadata, after the cards are already shown, so the row
        // text is polled.
        QTRY_VERIFY(page->groupRows().at(0).first().contains(u"Eps: 6"_qs));
        QVERIFY(page->groupInfos().at(0).startsWith(u"Series  ·  "_qs));
        QVERIFY(page->groupInfos().at(0).endsWith(u"Up to 6 eps"_qs));

        // The toggle searches every server again; the old cards stay under the thin bar.
        QTest::mouseClick(page->aggregateButton(), Qt::LeftButton);
        QVERIFY(page->controller()->aggregate());
        QVERIFY(page->controller()->loading());
        // The slow server's delay keeps this search running long enough for the bar to be seen.
        QTRY_VERIFY(page->showsThinBar());
        QVERIFY(!page->showsSpinner());
        QTRY_VERIFY(!page->controller()->loading() && !page->showsThinBar());
        QCOMPARE(page->aggregateButton()->text(), u"Aggregate: On"_qs);
        // The group now has one row for each demo server; before the toggle only the active one
        // had been searched.
        QCOMPARE(page->groupRows().at(0).size(), 2);
        page->openRow(0, 1);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().second.isEmpty(), false);

        // Sorting by bitrate shows the metric on every group.
        page->controller()->setSortMode(DesktopSearchController::SortMode::bitrateDesc);
        // Polled because the cards are rebuilt after the mode changes. The first and the last
        // group stand for the whole list.
        QTRY_VERIFY(page->groupInfos().at(0).contains(u"Up to "_qs) && page->groupInfos().last().contains(u"Up to "_qs));

        delete page;
        // The active server now fails, and the new page starts with aggregation off, so one
        // failure is counted. The empty result and the failure line are shown together.
        s.fast.setFault(u"/Users/*/Items"_qs, {.status = 500});
        auto *failed = new DesktopSearchPage(s.f.state, u"zzz"_qs, open, DesktopUiLanguage::enUs, &window);
        failed->show();
        QTRY_COMPARE(failed->bodyMessage(), u"No results for \"zzz\""_qs);
        QCOMPARE(failed->failureText(), u"Some servers failed: 1"_qs);
        QVERIFY(failed->failureTooltip().startsWith(s.fast.serverId() + u": "_qs));
    }

    // The page is destroyed, as the navigator does on back, while its search is held by the
    // server; the search then ends, answered or failed, with the page gone.
    void leftWhileTheSearchRuns_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answered") << false;
        QTest::newRow("failed") << true;
    }
    void leftWhileTheSearchRuns()
    {
        QFETCH(bool, fails);
        SearchFixture s;
        // A held reply waits until releaseHeld(), so the page can be deleted at a known point. The
        // fault also fixes how the reply ends: with status 500 or as a normal answer.
        s.fast.setFault(u"/Users/*/Items"_qs, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        window.resize(1100, 800);
        auto *page = new DesktopSearchPage(s.f.state, u"Light"_qs, {}, DesktopUiLanguage::enUs, &window);
        page->resize(window.size());
        window.show();
        // The request has to reach the server first, or there would be nothing to release once the
        // page is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!s.fast.requestsTo(u"/Users/*/Items"_qs).isEmpty(), 20000);
        delete page;
        QVERIFY(s.fast.releaseHeld() > 0);
        // Runs the search to its end after the deletion, so code that still reached for the page
        // or its controller would run here.
        QVERIFY(test::waitUntilRepliesEnd());
    }
};

// QTEST_MAIN creates the application object that the widget cases need before the first slot runs.
QTEST_MAIN(TestDesktopSearch)
#include "tst_desktop_search.moc"
