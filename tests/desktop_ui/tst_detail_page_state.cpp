/*
 * Tests the detail page's controller without its widgets: track choice and labels, the jump to a
 * season or episode, the played mark, links and the hand-off to an external mpv. A Page loads a
 * view model from the demo server, puts a controller on top and collects what the controller
 * reports, so a test acts on the controller and then reads those records or the server's request
 * log. For mpv, a shell script on PATH takes the program's place and writes down its arguments.
 * Helpers that need no server are checked through tables of raw JSON and addresses.
 */
#include "detail_fixture.h"

#include "app/desktop_ui/pages/detail/desktop_detail_page_controller.h"
#include "app/desktop_ui/pages/detail/detail_media_sources.h"
#include "app/desktop_ui/pages/detail/external_mpv_handoff.h"
#include "core/guarded_task.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Text that doesn't parse gives a result with no media sources and raises no error, so a typing
// slip in a row's JSON shows up as wrong labels.
PlaybackInfoResult infoFrom(const char *json)
{
    PlaybackInfoResult info;
    info.mediaSources = QJsonDocument::fromJson(QByteArray(json)).array();
    return info;
}

// The default runtime of 74100000000 ticks is 7410 seconds, or 123.5 minutes, which the labels
// show as "2h 3m".
MediaItem movie(std::optional<qint64> runTimeTicks = 74100000000)
{
    MediaItem m;
    m.id = u"m1"_qs;
    m.type = u"Movie"_qs;
    m.runTimeTicks = runTimeTicks;
    return m;
}

// Joins value and label as "a=HDR · Remux", so a single list comparison covers both and their
// order.
QStringList labels(const QList<DropdownOption> &options)
{
    QStringList out;
    for (const DropdownOption &o : options)
        out.append(o.value + u'=' + o.label);
    return out;
}

// The callbacks capture this, so a Page has to stay where it was built; moving it would leave them
// writing to the old object. The constructor awaits the first load, so a server fault meant for
// that load must be set before the Page is created.
struct Page
{
    std::shared_ptr<DesktopDetailViewModel> vm;
    std::unique_ptr<DesktopDetailPageController> controller;
    // The id of each item the controller asked to open, with the server passed along; the server
    // is empty when none was given.
    QList<std::pair<QString, std::optional<ServerProfile>>> opened;
    QStringList messages;
    int focusRequests = 0;

    Page(DetailFixture &d, const QString &id, const QString &type)
    {
        vm = d.model(id, type);
        await(vm->load(true));
        controller = std::make_unique<DesktopDetailPageController>(
            vm, DesktopUiLanguage::enUs,
            [this](const MediaItem &item, const std::optional<ServerProfile> &server) {
                opened.append({item.id, server});
            },
            [] {});
        QObject::connect(controller.get(), &DesktopDetailPageController::message,
                         [this](const QString &text) { messages.append(text); });
        QObject::connect(controller.get(), &DesktopDetailPageController::focusEpisodeField,
                         [this] { ++focusRequests; });
    }
};

// An mpv stand-in on PATH that writes its arguments, one a line, to a file.
struct FakeMpv
{
    // The order of these members matters: argsFile is built from dir, and oldPath is taken before
    // the constructor body changes PATH.
    QTemporaryDir dir;
    QByteArray oldPath = qgetenv("PATH");
    QString argsFile = dir.filePath(u"args.txt"_qs);

    FakeMpv()
    {
        QFile script(dir.filePath(u"mpv"_qs));
        script.open(QIODevice::WriteOnly);
        // The script writes to a .tmp file and renames it when done. A reader thus finds either no
        // file or the complete list, never half of it, which lets a test poll for arguments that
        // are not empty.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + argsFile.toUtf8() + ".tmp\"\nmv \""
                     + argsFile.toUtf8() + ".tmp\" \"" + argsFile.toUtf8() + "\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The directory goes in front of the old PATH, so this script is found before an installed
        // mpv, while other programs can still be found. The destructor puts the old value back for
        // the tests that follow.
        qputenv("PATH", dir.path().toUtf8() + ':' + oldPath);
    }
    ~FakeMpv() { qputenv("PATH", oldPath); }

    // Empty until the script has run, so it serves both as the wait condition and as proof that
    // nothing was started. Empty arguments are skipped and don't show in the list.
    QStringList args() const
    {
        QFile f(argsFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace

// The detail page's state: the track choice and its labels from raw playback information, the
// jump, the played mark and the external mpv hand-off against the demo server.
class TestDetailPageState : public QObject
{
    Q_OBJECT
private slots:
    void trackLabels_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QByteArray>("sources"); // raw mediaSources; empty: no playback information
        QTest::addColumn<QString>("videoLabel");
        QTest::addColumn<QString>("sourceValue");
        QTest::addColumn<QStringList>("sourceOptions");
        QTest::addColumn<QString>("audioLabel");
        QTest::addColumn<QStringList>("subtitleOptions");

        MediaItem series;
        series.type = u"Series"_qs;
        series.runTimeTicks = 27000000000;
        MediaItem seriesNoRuntime = series;
        seriesNoRuntime.runTimeTicks.reset();
        // Without playback information the label is built from the item: its type and its runtime,
        // here 27000000000 ticks = 2700 seconds = 45 minutes. There is no source to choose, and
        // "Off" is the one subtitle option.
        QTest::newRow("no playback information") << series << QByteArray() << u"Series · 45m"_qs << QString()
                                                 << QStringList{} << u"Default audio"_qs << QStringList{u"off=Off"_qs};
        // With the runtime missing as well, "1080p" stands in its place.
        QTest::newRow("no runtime") << seriesNoRuntime << QByteArray() << u"Series · 1080p"_qs << QString()
                                    << QStringList{} << u"Default audio"_qs << QStringList{u"off=Off"_qs};
        // The name is split at "|" and "/", and a part that repeats an earlier one in another
        // letter case is dropped: "HDR | Remux / hdr" leaves "HDR · Remux". The second source
        // shows "1080p" turned into "1080P".
        QTest::newRow("repeated name parts")
            << movie() << QByteArray("[{\"Id\":\"a\",\"Name\":\"HDR | Remux / hdr\",\"MediaStreams\":[]}, {\"Id\":\"b\",\"Name\":\"1080p\"}]")
            << u"HDR · Remux"_qs << u"a"_qs << QStringList{u"a=HDR · Remux"_qs, u"b=1080P"_qs} << u"Default audio"_qs
            << QStringList{u"off=Off"_qs};
        // A blank Id is replaced by one made from the position, source-0, and the missing name by
        // one built from the video stream, the type and the runtime. A subtitle index sent as the
        // text "2" still counts as 2, while "x" can't be read and becomes -1. Its display title is
        // trimmed to "Signs".
        QTest::newRow("unnamed source, from its video stream")
            << movie() << QByteArray("[{\"Id\":\" \",\"MediaStreams\":[ {\"Type\":\"Video\",\"Index\":0,\"Codec\":\"hevc\",\"Width\":3840,\"Height\":2160}, {\"Type\":\"Audio\",\"Index\":1,\"Language\":\"eng\",\"Codec\":\"eac3\",\"Channels\":6}, {\"Type\":\"Subtitle\",\"Index\":\"2\",\"Language\":\"chi\",\"Codec\":\"ass\"}, {\"Type\":\"Subtitle\",\"Index\":\"x\",\"DisplayTitle\":\" Signs \"}]}]")
            << u"2160p HEVC Movie · 2h 3m"_qs << u"source-0"_qs << QStringList{u"source-0=2160p HEVC Movie · 2h 3m"_qs}
            << u"eng EAC3 6"_qs << QStringList{u"off=Off"_qs, u"2=chi ASS"_qs, u"-1=Signs"_qs};
    }
    void trackLabels()
    {
        QFETCH(MediaItem, item);
        QFETCH(QByteArray, sources);
        QFETCH(QString, videoLabel);
        QFETCH(QString, sourceValue);
        QFETCH(QStringList, sourceOptions);
        QFETCH(QString, audioLabel);
        QFETCH(QStringList, subtitleOptions);
        // Empty bytes become no information at all, which is a different case from information
        // that lists no sources.
        const std::optional<PlaybackInfoResult> info =
            sources.isEmpty() ? std::nullopt : std::optional(infoFrom(sources.constData()));
        const TrackSelectionState s = detail_media::resolveTrackSelection(item, info, {}, DesktopUiLanguage::enUs);
        QCOMPARE(s.videoLabel, videoLabel);
        QCOMPARE(s.sourceValue, sourceValue);
        QCOMPARE(labels(s.sourceOptions), sourceOptions);
        QCOMPARE(s.audioLabel, audioLabel);
        QCOMPARE(labels(s.subtitleOptions), subtitleOptions);
        QCOMPARE(s.subtitleValue, u"off"_qs); // off until chosen, whatever the default flags say
        QCOMPARE(s.subtitleLabel, u"Off"_qs);
        const TrackSelectionState zh = detail_media::resolveTrackSelection(item, info, {}, DesktopUiLanguage::zhCn);
        QCOMPARE(zh.subtitleLabel, u"关闭"_qs);
    }

    void choosingTracks()
    {
        DetailFixture d;
        Page page(d, u"101"_qs, u"Movie"_qs);
        DesktopDetailPageController &c = *page.controller;
        QCOMPARE(c.trackSelection().videoLabel, u"1080P"_qs);
        QCOMPARE(c.trackSelection().audioLabel, u"国语 AAC stereo"_qs);
        // Choices are passed as the option values of the dropdowns, that is stream indexes as
        // text. Labels are read from trackSelection() again after each choice, since it returns
        // the state at that moment.
        c.chooseAudio(u"2"_qs);
        c.chooseSubtitle(u"4"_qs);
        QCOMPARE(c.trackSelection().audioLabel, u"English AAC stereo"_qs);
        QCOMPARE(c.trackSelection().subtitleLabel, u"English (SRT)"_qs);
        QCOMPARE(c.trackSelection().subtitleStreams.size(), 2);
        // Another source: its first audio, subtitles off.
        c.chooseSource(u"101_720p"_qs);
        TrackSelectionState s = c.trackSelection();
        QCOMPARE(s.sourceValue, u"101_720p"_qs);
        QCOMPARE(s.videoLabel, u"720P"_qs);
        QCOMPARE(s.audioValue, u"1"_qs);
        QCOMPARE(s.subtitleValue, u"off"_qs);
        // An audio index the source lacks falls back to its first audio stream.
        c.chooseAudio(u"7"_qs);
        QCOMPARE(c.trackSelection().audioValue, u"1"_qs);
        c.chooseSubtitle(u"off"_qs);
        QVERIFY(!c.trackSelection().subtitle);
    }

    // A typed number is matched against the season numbers first and, failing that, taken as a
    // position in the sorted list. Sorted, the seasons are 0, 1, 2, 5: typing 1 finds number 1
    // although it stands second, typing 3 finds no such number and takes the third, n2, and 9 is
    // neither. With nothing typed, a series opens its first season and an episode the season it
    // belongs to.
    void jumpTargets_data()
    {
        QTest::addColumn<QString>("detailType");
        QTest::addColumn<int>("season"); // -1: none typed
        QTest::addColumn<QString>("target");
        QTest::newRow("number 1") << u"Series"_qs << 1 << u"n1"_qs;
        QTest::newRow("number 0") << u"Series"_qs << 0 << u"n0"_qs;
        QTest::newRow("3: the third in order") << u"Series"_qs << 3 << u"n2"_qs;
        QTest::newRow("5 by number") << u"Series"_qs << 5 << u"n5"_qs;
        QTest::newRow("9: none") << u"Series"_qs << 9 << QString();
        QTest::newRow("none typed, series: the first") << u"Series"_qs << -1 << u"n0"_qs;
        QTest::newRow("none typed, episode: its season") << u"Episode"_qs << -1 << u"n2"_qs;
    }
    void jumpTargets()
    {
        QFETCH(QString, detailType);
        QFETCH(int, season);
        QFETCH(QString, target);
        QList<MediaItem> seasons;
        // Given out of order on purpose, so that the rows going by position fail unless the
        // seasons are sorted first.
        for (const int n : {5, 2, 0, 1}) {
            MediaItem s;
            s.id = u"n"_qs + QString::number(n);
            s.type = u"Season"_qs;
            s.indexNumber = n;
            seasons.append(s);
        }
        MediaItem detail;
        detail.type = detailType;
        // The blanks around the id have to be trimmed, or an episode wouldn't find its own season.
        detail.parentId = u" n2 "_qs;
        const std::optional<MediaItem> found = DesktopDetailPageController::jumpTargetSeason(
            seasons, detail, season < 0 ? std::nullopt : std::optional(season));
        QCOMPARE(found ? found->id : QString(), target);
    }

    void jumpingBySeasonAndEpisode()
    {
        DetailFixture d;
        Page page(d, u"201"_qs, u"Series"_qs);
        DesktopDetailPageController &c = *page.controller;
        QVERIFY(c.jumpEnabled());
        // A season typed alone moves on to the episode field.
        c.setSeasonJumpText(u"2"_qs);
        await(c.onJumpSubmitted(true));
        QCOMPARE(page.focusRequests, 1);
        QVERIFY(page.opened.isEmpty());

        // The season text "2" is still in place from the step before, so this opens season 2,
        // episode 3. A successful jump empties the episode field and keeps the season, which the
        // next jump with episode 0 relies on.
        c.setEpisodeJumpText(u" 3 "_qs);
        await(c.onJumpSubmitted(false));
        QCOMPARE(page.opened.size(), 1);
        QCOMPARE(page.opened.last().first, u"201-2-3"_qs);
        QCOMPARE(page.opened.last().second, std::optional<ServerProfile>());
        QVERIFY(c.episodeJumpText().isEmpty());
        QVERIFY(!c.jumping());

        c.setEpisodeJumpText(u"0"_qs);
        await(c.onJumpSubmitted(false));
        QCOMPARE(page.opened.last().first, u"201-2"_qs); // episode 0 opens the season

        // An episode that doesn't exist and a season that doesn't exist give different messages,
        // so the season has to be resolved before the episode is looked for.
        c.setEpisodeJumpText(u"9"_qs);
        await(c.onJumpSubmitted(false));
        QCOMPARE(page.messages.last(), u"Episode 9 not found"_qs);
        c.setSeasonJumpText(u"9"_qs);
        await(c.onJumpSubmitted(false));
        QCOMPARE(page.messages.last(), u"Season not found"_qs);

        // The fault answers one request with status 500 and is then used up. A failed jump must
        // report the error and also end the jumping state; otherwise the controller would stay
        // busy after it.
        d.server.setFault(u"/Users/*/Items"_qs, {.status = 500, .times = 1});
        c.setSeasonJumpText(u"1"_qs);
        c.setEpisodeJumpText(u"2"_qs);
        await(c.onJumpSubmitted(false));
        QVERIFY(page.messages.last().startsWith(u"Jump failed: "_qs));
        QVERIFY(!c.jumping());
    }

    void playedMark_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void playedMark()
    {
        QFETCH(bool, refused);
        DetailFixture d;
        Page page(d, u"101"_qs, u"Movie"_qs);
        DesktopDetailPageController &c = *page.controller;
        QVERIFY(!c.displayedPlayed());
        // The delay of 100 ms keeps the request open long enough to look at the state in between;
        // in the refused case the same request ends with status 500.
        d.server.setFault(u"/Users/*/Items/101/UserData"_qs, {.status = refused ? std::optional(500) : std::nullopt,
                                                              .delayMs = 100});
        bool done = false;
        // The task starts running when it is called, so the mark is already set when
        // startGuarded() returns and can be checked without a wait. The named lambda owns the
        // captures and must outlive the suspended coroutine; the wait for `done` sees to that.
        auto toggling = [&]() -> QCoro::Task<> {
            QCoro::Task<> toggle = c.toggleItemPlayedMark(c.displayedPlayed(), c.viewModel().detail());
            co_await std::move(toggle);
            done = true;
        };
        startGuarded(toggling());
        QVERIFY(c.markingPlayed());
        QVERIFY(c.displayedPlayed()); // the new state shows at once
        // The press during the running request has to return without sending anything, which is
        // why the server may have seen one request in the end.
        await(c.toggleItemPlayedMark(true, c.viewModel().detail())); // a second press while one runs
        QTRY_VERIFY(done);
        QCOMPARE(d.server.requestsTo(u"/Users/*/Items/101/UserData"_qs).size(), 1);
        QVERIFY(!c.markingPlayed());
        // A refusal takes the early mark back. After an accepted change the mark must also arrive
        // in the model's own detail, which needs another load; hence the waits for loading to end
        // and for played to turn true.
        if (refused) {
            QVERIFY(!c.displayedPlayed());
            QVERIFY(page.messages.last().startsWith(u"Failed to mark watched: "_qs));
        } else {
            QVERIFY(c.displayedPlayed());
            QCOMPARE(page.messages.last(), u"Marked as watched"_qs);
            QVERIFY(d.server.library().userData(u"101"_qs).played);
            QTRY_VERIFY(!c.viewModel().loading());
            QTRY_VERIFY(c.viewModel().detail().played);
        }
    }

    // Blanks and slashes around the prefix and at the end of the base are stripped before joining,
    // so exactly one slash stands between the parts. An empty prefix leaves no double slash
    // behind.
    void apiUrlWithPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("slashes everywhere") << u" /emby/ "_qs << u"https://h.example//"_qs
                                            << u"https://h.example/emby/Videos/1/stream"_qs;
        QTest::newRow("no prefix") << u""_qs << u"http://h:8096"_qs << u"http://h:8096/Videos/1/stream"_qs;
    }
    void apiUrlWithPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(external_mpv::apiUrlWithPrefix(prefix, base, u"/Videos/1/stream"_qs), url);
    }

    // The whole address is compared as text, so a changed parameter order fails. The user id is
    // trimmed, the slash at the end of the base isn't doubled, and the blank last argument adds no
    // parameter.
    void builtStreamUrlKeepsItsQueryOrder()
    {
        const ServerAuthSession session{u"tok"_qs, u"https://h.example/"_qs, u" u1 "_qs, u"emby"_qs, u"https"_qs, {}};
        QCOMPARE(external_mpv::buildDirectStreamUrl(session, u"dev"_qs, u"9"_qs, u"src"_qs, u" "_qs).toString(),
                 u"https://h.example/emby/Videos/9/stream?static=true&MediaSourceId=src&UserId=u1&DeviceId=dev&api_key=tok"_qs);
    }

    // The token is added when the address has the same origin as the server and carries no api_key
    // yet. Port 443 written out equals the default of https, so it counts as the same origin,
    // while 8443 doesn't and the address is handed on without the token. An empty DirectStreamUrl
    // gives way to Path, which counts only if it is a web address.
    void directStreamUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("url"); // empty: none
        const QString base = u"https://h.example"_qs;
        QTest::newRow("relative: on the server, with the token")
            << base << QByteArray("{\"DirectStreamUrl\":\"/Videos/1/stream?static=true\"}")
            << u"https://h.example/Videos/1/stream?static=true&api_key=tok"_qs;
        QTest::newRow("token already there")
            << base << QByteArray("{\"DirectStreamUrl\":\"/v?api_key=own\"}") << u"https://h.example/v?api_key=own"_qs;
        QTest::newRow("explicit 443 is the same origin")
            << base << QByteArray("{\"DirectStreamUrl\":\"https://h.example:443/v\"}")
            << u"https://h.example:443/v?api_key=tok"_qs;
        QTest::newRow("another port: unchanged")
            << base << QByteArray("{\"DirectStreamUrl\":\"https://h.example:8443/v\"}") << u"https://h.example:8443/v"_qs;
        QTest::newRow("empty direct, absolute path on another host: unchanged")
            << base << QByteArray("{\"DirectStreamUrl\":\"\",\"Path\":\"http://cdn.example/a.mkv\"}")
            << u"http://cdn.example/a.mkv"_qs;
        QTest::newRow("file system path: none") << base << QByteArray("{\"Path\":\"/srv/media/a.mkv\"}") << QString();
        // A base without a host offers no origin to compare with, so the relative address comes
        // back as it was and the token isn't attached.
        QTest::newRow("no host to compare: no token")
            << u"not a url"_qs << QByteArray("{\"DirectStreamUrl\":\"/v\"}") << u"/v"_qs;
    }
    void directStreamUrls()
    {
        QFETCH(QString, base);
        QFETCH(QByteArray, source);
        QFETCH(QString, url);
        const ServerAuthSession session{u"tok"_qs, base, u"u"_qs, QString(), u"https"_qs, {}};
        const std::optional<QUrl> got =
            external_mpv::resolvePlaybackDirectStreamUrl(session, QJsonDocument::fromJson(source).object());
        QCOMPARE(got ? got->toString() : QString(), url);
    }

    void externalMpvGetsTheChosenSource()
    {
        FakeMpv mpv;
        DetailFixture d;
        Page page(d, u"101"_qs, u"Movie"_qs);
        DesktopDetailPageController &c = *page.controller;
        // The choice has to be made before the launch, because the selection is passed along by
        // value of that moment; the query checked below must name this source and not the default
        // one.
        c.chooseSource(u"101_720p"_qs);
        await(c.launchExternalMpv(c.viewModel().detail(), c.trackSelection()));
        QCOMPARE(page.messages.last(), u"Launched external MPV"_qs);
        QTRY_VERIFY(!mpv.args().isEmpty());
        const QStringList args = mpv.args();
        // Whatever follows "--" is no longer read as an option, so the address has to be the last
        // argument, right behind it.
        QCOMPARE(args.at(args.size() - 2), u"--"_qs);
        // The command line holds no credential: mpv gets a loopback relay address.
        QVERIFY(!args.join(u'\n').contains(d.profile.token));
        QVERIFY(args.filter(u"--http-header-fields"_qs).isEmpty());
        const QUrl handed(args.last());
        QCOMPARE(handed.host(), u"127.0.0.1"_qs);
        // A different port shows that the address belongs to the relay and not to the demo server,
        // which could be running on the same host.
        QVERIFY(handed.port() != d.server.baseUrl().port());
        QVERIFY(!handed.hasQuery());

        // Through it the server gets the chosen source's address with the credentials.
        QNetworkAccessManager manager;
        // The script makes no request of its own, so the test plays mpv's part with a HEAD
        // request. The relay must then ask the server with the full query and headers, which mpv
        // itself was not given.
        std::unique_ptr<QNetworkReply> reply(manager.head(QNetworkRequest(handed)));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const auto streams = d.server.requestsTo(u"/Videos/101/stream"_qs);
        QVERIFY(!streams.isEmpty());
        const QUrlQuery query(QString::fromLatin1(streams.first().rawQuery));
        QCOMPARE(query.queryItems().first().first, u"static"_qs);
        QCOMPARE(query.queryItemValue(u"MediaSourceId"_qs), u"101_720p"_qs);
        QCOMPARE(query.queryItemValue(u"api_key"_qs), d.profile.token);
        QCOMPARE(streams.first().header("X-Emby-Token"), d.profile.token.toUtf8());
        // The authorization value keeps its ", " inside one header.
        const QByteArray authorization = streams.first().header("Authorization");
        QVERIFY(authorization.contains(", "));
    }

    void externalMpvForASeries_data()
    {
        QTest::addColumn<bool>("withPreview");
        QTest::newRow("partly watched third episode") << true;
        QTest::newRow("empty preview") << false;
    }
    void externalMpvForASeries()
    {
        QFETCH(bool, withPreview);
        FakeMpv mpv;
        DetailFixture d;
        // Clearing the first two episodes leaves the third as the one with a position: 50000000
        // ticks, which is 5 seconds. It must be chosen ahead of the first episode.
        for (const QString &id : {u"201-1-1"_qs, u"201-1-2"_qs})
            d.server.library().setUserData(id, {});
        d.server.library().setUserData(u"201-1-3"_qs, DemoUserData{.positionTicks = 50000000});
        // Set before the Page is created, since its constructor does the loading. Without a number
        // of times the fault stays in force until clearFaults(), so retries fail as well.
        if (!withPreview)
            d.server.setFault(u"/Users/*/Items"_qs, {.status = 500});
        Page page(d, u"201"_qs, u"Series"_qs);
        DesktopDetailPageController &c = *page.controller;
        await(c.launchExternalMpv(c.viewModel().detail(), c.trackSelection()));
        if (!withPreview) {
            QCOMPARE(page.messages.last(), u"No playable media found for this item"_qs);
            QVERIFY(mpv.args().isEmpty());
            d.server.clearFaults();
            // The retries sleep on the fixture's clock. They are woken by moving that clock
            // forward, find the model released and stop; the test waits until no sleeper is left
            // before its objects go.
            page.vm->release(); // its retries stop at their next wake
            d.clock.setAutoAdvance(true);
            d.clock.advance(std::chrono::seconds(1));
            QTRY_COMPARE(d.clock.pendingSleepers(), 0);
            return;
        }
        QCOMPARE(page.messages.last(), u"Launched external MPV"_qs);
        QTRY_VERIFY(!mpv.args().isEmpty());
        // mpv gets a relay address; through it the server is asked for the chosen episode.
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.head(QNetworkRequest(QUrl(mpv.args().last()))));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 30000));
        const auto streams = d.server.requestsTo(u"/Videos/201-1-3/stream"_qs);
        QVERIFY(!streams.isEmpty());
        QCOMPARE(QUrlQuery(QString::fromLatin1(streams.first().rawQuery)).queryItemValue(u"MediaSourceId"_qs),
                 u"201-1-3_1080p"_qs);
    }

    void externalMpvWithoutProgram()
    {
        DetailFixture d;
        // Both ways to a program have to lead nowhere: the configured path and the search through
        // PATH. With one of them left intact, an installed mpv could be started.
        await(d.f.state.playbackSettings().setExternalMpvPath(u"/nonexistent/mpv"_qs));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        Page page(d, u"101"_qs, u"Movie"_qs);
        await(page.controller->launchExternalMpv(page.vm->detail(), page.controller->trackSelection()));
        // Put back before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the changed PATH to the tests after it.
        qputenv("PATH", oldPath);
        QCOMPARE(page.messages.last(), u"Failed to launch MPV. Configure MPV executable path in settings."_qs);
        QVERIFY(!page.controller->launchingMpv());
    }

    void externalLinks()
    {
        DetailFixture d;
        Page page(d, u"101"_qs, u"Movie"_qs);
        QList<QUrl> asked;
        // The launcher replaces the opening of a browser and reports failure by returning false,
        // which has to end in the message. A blank link must be dropped before the launcher is
        // asked.
        page.controller->setUrlLauncher([&](const QUrl &url) {
            asked.append(url);
            return false;
        });
        page.controller->openExternalLink(u"  "_qs);
        QVERIFY(asked.isEmpty());
        page.controller->openExternalLink(u"https://www.imdb.com/title/tt1"_qs);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(page.messages.last(), u"Unable to open link"_qs);
    }
};

QTEST_MAIN(TestDetailPageState)
#include "tst_detail_page_state.moc"
