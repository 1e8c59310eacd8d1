/*
 * Feeds small JSON texts, tracks and items to static functions and compares the texts, numbers and
 * URLs they return. The checks start with subtitle streams (format, address, and matching a track
 * to a server stream index), go on to captions and option values, and end with versions, tooltips,
 * seasons and episodes. Since the functions are static, no controller is created and no state
 * passes from one test to the next. The captions are compared letter for letter, so a change of
 * wording in the interface has to be made here too.
 */
#include "app/pages/network_playback/chrome_tooltip_texts.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/subtitle_streams.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace tavimo;

namespace {

// Malformed text does not stop the test: fromJson() then gives a null document and this returns an
// empty object, so a typo shows up as an odd result further on.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Empty arguments leave the field at PageTrack's default instead of storing an empty text. The id
// is fixed at 3 and plays no part in the matching: in trackMapping_data() one such track maps to
// stream 5.
PageTrack track(const QString &title, const QString &language, const QString &codec)
{
    PageTrack t;
    t.id = u"3"_qs;
    if (!title.isEmpty())
        t.title = title;
    if (!language.isEmpty())
        t.language = language;
    if (!codec.isEmpty())
        t.codec = codec;
    return t;
}

} // namespace

// The rules of the network page's tracks, versions and episodes that need no server or player.
class TestNetworkTrackRules : public QObject
{
    Q_OBJECT
private slots:
    // One table serves two tests: subtitleFormats() reads the format column, codecFamilies() the
    // family column. A new row must therefore be right for both.
    void subtitleFormats_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("family");
        // No codec still gives a usable format, srt, while the family stays empty so that it is
        // not mistaken for a real SubRip match.
        QTest::newRow("empty") << "" << "srt" << "";
        QTest::newRow("SubRip any case") << " SubRip " << "srt" << "srt";
        QTest::newRow("ass") << "ASS" << "ass" << "ass";
        QTest::newRow("webvtt") << "webvtt" << "vtt" << "vtt";
        QTest::newRow("pgs") << "hdmv_pgs_subtitle" << "sup" << "sup";
        // DVB and DVD subtitles share the format sub but stay apart as families, dvb and sub.
        QTest::newRow("dvb") << "dvb_subtitle" << "sub" << "dvb";
        QTest::newRow("vobsub") << "dvd_subtitle" << "sub" << "sub";
        // Unknown codecs can serve as their own format if they look like a file extension. An
        // underscore or nine letters, as in the last row, rules that out and gives srt; the family
        // keeps the name either way.
        QTest::newRow("underscore") << "mov_text" << "srt" << "mov_text";
        QTest::newRow("plain") << "xsub" << "xsub" << "xsub";
        QTest::newRow("too long") << "abcdefghi" << "srt" << "abcdefghi";
    }
    void subtitleFormats()
    {
        QFETCH(QString, codec);
        QTEST(SubtitleStreams::preferredFormat(codec), "format");
    }

    void codecFamilies_data() { subtitleFormats_data(); }
    void codecFamilies()
    {
        QFETCH(QString, codec);
        QFETCH(QString, family);
        QCOMPARE(SubtitleStreams::normalizeCodec(codec), family);
    }

    void streamIndexes()
    {
        QCOMPARE(SubtitleStreams::streamIndex(QJsonValue(7)), std::optional<qint64>(7));
        // Numbers are cut to an integer and text is trimmed and parsed, while words and booleans
        // give no index instead of 0 or 1.
        QCOMPARE(SubtitleStreams::streamIndex(QJsonValue(7.9)), std::optional<qint64>(7));
        QCOMPARE(SubtitleStreams::streamIndex(QJsonValue(u" 7"_qs)), std::optional<qint64>(7));
        QCOMPARE(SubtitleStreams::streamIndex(QJsonValue(u"seven"_qs)), std::nullopt);
        QCOMPARE(SubtitleStreams::streamIndex(QJsonValue(true)), std::nullopt);
    }

    void subtitleUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<QString>("expected");
        // Without a delivery address the URL is put together from prefix, item i, source s, index
        // 4 and format. The slashes ending the base and surrounding the prefix must collapse into
        // one each.
        QTest::newRow("built, one slash at each seam")
            << "http://127.0.0.1:8096/" << "/emby/" << ""
            << "http://127.0.0.1:8096/emby/Videos/i/s/Subtitles/4/Stream.srt?api_key=tok";
        // A delivered path replaces everything after the origin, so /emby from the base vanishes
        // and the prefix is not added either.
        QTest::newRow("absolute path drops the base path")
            << "http://127.0.0.1:8096/emby" << "emby" << "/Videos/i/s/Subtitles/4/0/Stream.srt"
            << "http://127.0.0.1:8096/Videos/i/s/Subtitles/4/0/Stream.srt?api_key=tok";
        // A key already in the address is kept as it is, neither replaced by tok nor doubled.
        QTest::newRow("key already present")
            << "http://127.0.0.1:8096" << "" << "/sub.srt?api_key=other"
            << "http://127.0.0.1:8096/sub.srt?api_key=other";
        // The token stays on the server's own origin.
        QTest::newRow("other origin gets no key")
            << "http://127.0.0.1:8096" << "" << "http://cdn.example.test/sub.srt?x=1"
            << "http://cdn.example.test/sub.srt?x=1";
        QTest::newRow("other port gets no key")
            << "http://127.0.0.1:8096" << "" << "http://127.0.0.1:9999/sub.srt"
            << "http://127.0.0.1:9999/sub.srt";
        // An empty expectation stands for "no URL at all", as value_or() in the test body maps
        // nullopt to it.
        QTest::newRow("file url refused") << "http://127.0.0.1:8096" << "" << "file:///etc/passwd" << "";
        QTest::newRow("smb url refused") << "http://127.0.0.1:8096" << "" << "smb://nas/sub.srt" << "";
    }
    void subtitleUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, prefix);
        QFETCH(QString, delivery);
        QFETCH(QString, expected);
        const auto url = SubtitleStreams::buildStreamUrl({base, prefix, u"tok"_qs},
                                                         delivery.isEmpty() ? std::nullopt : std::optional(delivery),
                                                         u"srt"_qs, u"i"_qs, u"s"_qs, 4);
        QCOMPARE(url.value_or(QString()), expected);
        // A blank item id gives no URL, whatever the row's base and prefix are, because the path
        // cannot be built without it.
        QCOMPARE(SubtitleStreams::buildStreamUrl({base, prefix, u"tok"_qs}, {}, u"srt"_qs, u" "_qs, u"s"_qs, 4),
                 std::nullopt);
    }

    void apiKeyKeepsOtherParameters()
    {
        // The key is trimmed before it is added, and the escaped space in c must survive the
        // rebuilding of the query.
        const QUrl u(SubtitleStreams::appendApiKeyIfMissing(u"http://h/a?b=1&c=x%20y"_qs, u" t "_qs));
        const QUrlQuery q(u);
        QCOMPARE(q.queryItemValue(u"api_key"_qs), u"t"_qs);
        QCOMPARE(q.queryItemValue(u"b"_qs), u"1"_qs);
        QCOMPARE(q.queryItemValue(u"c"_qs, QUrl::FullyDecoded), u"x y"_qs);
        // A blank key adds nothing, not even an empty api_key parameter.
        QCOMPARE(SubtitleStreams::appendApiKeyIfMissing(u"http://h/a"_qs, u" "_qs), u"http://h/a"_qs);
    }

    void trackMapping_data()
    {
        QTest::addColumn<QByteArray>("streams");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("codec");
        // -1 would be a poor marker, since it occurs as a stream index in the data below.
        QTest::addColumn<int>("expected"); // -2: none
        const QByteArray two = R"([{"Type":"Subtitle","Index":3,"Title":"T","Language":"chi","Codec":"srt"},
                                   {"Type":"Subtitle","Index":4,"Title":"T"}])";
        // Streams are scored by matching title, language and codec. Stream 3 matches in all three,
        // with subrip and srt counting as one family, while stream 4 shares the title alone.
        QTest::newRow("title and language") << two << "T" << "chi" << "subrip" << 3;
        // A score of 3 is not enough for a match. The title by itself reaches just that, so the
        // track stays unmapped rather than being tied to a doubtful stream.
        QTest::newRow("title alone is 3") << QByteArray(R"([{"Type":"Subtitle","Index":4,"Title":"T"}])") << "T"
                                          << "chi" << "subrip" << -2;
        QTest::newRow("language and codec are 3") << two << "X" << "chi" << "srt" << -2;
        // DisplayTitle can stand in for Title. Both streams score the same, and the earlier one,
        // 5, is kept.
        QTest::newRow("first of equal scores")
            << QByteArray(R"([{"Type":"Subtitle","Index":5,"DisplayTitle":"T","Language":"eng"},
                              {"Type":"Subtitle","Index":6,"DisplayTitle":"T","Language":"eng"}])")
            << "T" << "eng" << "" << 5;
        // Title and language would suffice, but a negative index names no stream, so the entry is
        // passed over.
        QTest::newRow("negative index skipped")
            << QByteArray(R"([{"Type":"Subtitle","Index":-1,"Title":"T","Language":"eng"}])") << "T" << "eng" << ""
            << -2;
        // The codec fits stream 3, yet a track with neither title nor language is not matched.
        QTest::newRow("no title nor language") << two << "" << "" << "srt" << -2;
    }
    void trackMapping()
    {
        QFETCH(QByteArray, streams);
        QFETCH(QString, title);
        QFETCH(QString, language);
        QFETCH(QString, codec);
        QFETCH(int, expected);
        QJsonObject source{{u"Id"_qs, u"src"_qs}, {u"MediaStreams"_qs, QJsonDocument::fromJson(streams).array()}};
        const QJsonArray sources{source};
        // The source id is trimmed before the lookup, so " src " finds src.
        const std::optional<int> got = SubtitleStreams::mapTrackToStreamIndex(track(title, language, codec), sources, u" src "_qs);
        QCOMPARE(got.value_or(-2), expected);
        // No fall-back to the first source here.
        QCOMPARE(SubtitleStreams::mapTrackToStreamIndex(track(title, language, codec), sources, u"other"_qs), std::nullopt);
    }

    void captions()
    {
        QCOMPARE(SubtitleStreams::trackTitle(PageTrack::autoTrack()), u"字幕 auto"_qs);
        // A blank title counts as missing and the language takes its place.
        QCOMPARE(SubtitleStreams::trackTitle(track(u" "_qs, u"eng"_qs, {})), u"eng"_qs);
        // Language and codec are joined by two spaces; with neither, the line is empty and has no
        // stray separator.
        QCOMPARE(SubtitleStreams::trackSubtitle(track(u"T"_qs, u"eng"_qs, u"subrip"_qs)), u"eng  subrip"_qs);
        QCOMPARE(SubtitleStreams::trackSubtitle(track(u"T"_qs, {}, {})), QString());
        QCOMPARE(SubtitleStreams::audioTrackTitle(PageTrack::noTrack()), u"音轨 no"_qs);
    }

    void subtitleOptionValues()
    {
        QCOMPARE(NetworkTracksController::delayText(-1.25), u"-1.250"_qs);
        QCOMPARE(NetworkTracksController::delayText(0.0), u"0.000"_qs);
        // The three margins fit a factor of five held within 0 to 100: 5 gives 25, 25 would give
        // 125 and stops at 100, -3 stops at 0.
        QCOMPARE(NetworkTracksController::marginFor(25), 100);
        QCOMPARE(NetworkTracksController::marginFor(5), 25);
        QCOMPARE(NetworkTracksController::marginFor(-3), 0);
        // 12 is the smallest font size; 32 passes unchanged.
        QCOMPARE(NetworkTracksController::clampedFontSize(8), 12.0);
        QCOMPARE(NetworkTracksController::clampedFontSize(32), 32.0);
    }

    void versionCaptions_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("bare") << QByteArray("{}") << "默认版本" << "直连播放";
        // A Name that is present wins even when empty. The container is used if the key itself is
        // missing, as in the next row.
        QTest::newRow("empty name wins") << QByteArray(R"({"Name":"","Container":"mkv"})") << "" << "直连播放";
        QTest::newRow("container") << QByteArray(R"({"Container":"mkv"})") << "mkv" << "直连播放";
        // Sizes count in powers of 1024 and bit rates in powers of 1000: 2147483648 bytes are 2.0
        // GB, and 8000000 gives 8.0 Mbps even when sent as text.
        QTest::newRow("full")
            << QByteArray(R"({"Name":"1080p","Size":2147483648,"Bitrate":"8000000",
                             "MediaStreams":[{"Type":"Video","Height":1080,"Codec":"hevc"}]})")
            << "1080p" << "1080p / HEVC / 2.0 GB / 8.0 Mbps";
        // The source's own VideoCodec goes before the stream's hevc. A height of 0 is still
        // printed, while a Size sent as text is left out, unlike the text bitrate above.
        QTest::newRow("source codec, text size")
            << QByteArray(R"({"Name":"a","VideoCodec":"h264","Size":"5",
                             "MediaStreams":[{"Type":"Video","Height":0,"Codec":"hevc"}]})")
            << "a" << "0p / H264";
    }
    void versionCaptions()
    {
        QFETCH(QByteArray, source);
        const QJsonObject o = QJsonDocument::fromJson(source).object();
        QTEST(MediaVersionsController::sourceTitle(o), "title");
        QTEST(MediaVersionsController::sourceSubtitle(o), "detail");
    }

    void chipTooltips_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("sources");
        QTest::addColumn<QString>("version");
        // The second Id is a number on purpose of the check: the lookup has to compare it with the
        // text 7.
        const QByteArray two = R"([{"Id":"a","Name":"720p"},
            {"Id":7,"Name":"1080p","Bitrate":8000000,"MediaStreams":[{"Type":"Video","Height":1080}]}])";
        QTest::newRow("no id") << " " << two << "版本：默认";
        // An id that is set but not in the list asks for a click to load, unlike a blank id, which
        // means the default version.
        QTest::newRow("not listed") << "b" << two << "版本：点击加载";
        QTest::newRow("no sources") << "a" << QByteArray("[]") << "版本：点击加载";
        // Blanks around the listed Id are trimmed as well. With nothing else known, both lines
        // show the fallback texts from versionCaptions_data().
        QTest::newRow("bare caption, no detail line") << R"(a)" << QByteArray(R"([{"Id":" a "}])") << "版本：默认版本\n直连播放";
        QTest::newRow("caption and detail, numeric id") << " 7 " << two << "版本：1080p\n1080p / 8.0 Mbps";
    }
    void chipTooltips()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, sources);
        QTEST(desktopVersionTooltipText(id, QJsonDocument::fromJson(sources).array()), "version");

        // These route checks do not depend on the row and repeat for each one. A blank address
        // means "not connected" even if the route has a name; a blank name leaves just the
        // address.
        QCOMPARE(desktopRouteTooltipText(u"  "_qs, u"家里"_qs), u"未连接线路"_qs);
        QCOMPARE(desktopRouteTooltipText(u" http://h:8096 "_qs, std::nullopt), u"http://h:8096"_qs);
        QCOMPARE(desktopRouteTooltipText(u"http://h:8096"_qs, u" "_qs), u"http://h:8096"_qs);
        QCOMPARE(desktopRouteTooltipText(u"http://h:8096"_qs, u" 家里 "_qs), u"家里\nhttp://h:8096"_qs);
    }

    void pictureTest()
    {
        // Either a full pair of dimensions or a pixel format that is not blank proves a picture;
        // the refused case below has a width without a height and a blank format.
        QVERIFY(MediaVersionsController::hasVideoSignal({{u"dw"_qs, 1280}, {u"dh"_qs, 720}}));
        QVERIFY(MediaVersionsController::hasVideoSignal({{u"w"_qs, 2}, {u"h"_qs, 2}}));
        QVERIFY(MediaVersionsController::hasVideoSignal({{u"pixelformat"_qs, u"yuv420p"_qs}}));
        QVERIFY(MediaVersionsController::hasVideoSignal({{u"hw-pixelformat"_qs, u"nv12"_qs}}));
        QVERIFY(!MediaVersionsController::hasVideoSignal({{u"dw"_qs, 1280}, {u"pixelformat"_qs, u" "_qs}}));
        QVERIFY(!MediaVersionsController::hasVideoSignal({}));
    }

    void versionQualityOrderIsStable()
    {
        // a and c tie at 720, so they must keep their input order behind b; an unstable sort could
        // swap them.
        const QJsonArray sources{json(R"({"Id":"a","MediaStreams":[{"Type":"Video","Height":720}]})"),
                                 json(R"({"Id":"b","MediaStreams":[{"Type":"Video","Height":1080}]})"),
                                 json(R"({"Id":"c","MediaStreams":[{"Type":"Video","Height":720}]})")};
        QStringList ids;
        for (const QJsonObject &s : MediaVersionsController::sortedByQuality(sources))
            ids.append(s.value(u"Id").toString());
        QCOMPARE(ids, QStringList({u"b"_qs, u"a"_qs, u"c"_qs}));
    }

    void episodeTexts()
    {
        MediaItem e;
        e.parentIndexNumber = 0;
        e.indexNumber = 1000;
        // Season 0 is shown as 01 and episode 1000 is held at 999, so the mark keeps its width.
        QCOMPARE(EpisodePickerController::episodeMark(e, 1, 1), u"S01E999"_qs);
        // Without numbers of its own, the item takes the arguments: the first is the episode, the
        // second the season.
        QCOMPARE(EpisodePickerController::episodeMark(MediaItem{}, 5, 2), u"S02E05"_qs);
        QCOMPARE(EpisodePickerController::formatBytes(1023), u"1023 B"_qs);
        QCOMPARE(EpisodePickerController::formatBytes(1536), u"1.5 KB"_qs);
        QCOMPARE(EpisodePickerController::formatBytes(0), u"--"_qs);
        QCOMPARE(EpisodePickerController::formatBitrateMbps(std::nullopt), u"--"_qs);
        // One GiB running one hour, without a bit rate from the server.
        const qint64 gib = 1073741824;
        // The running time counts 10,000,000 units per second. One GiB is 8589934592 bits, and
        // divided by 3600 seconds that is about 2386093 bits per second, shown as 2.4 Mbps.
        const auto bitrate = EpisodePickerController::estimateBitrate(gib, 3600LL * 10'000'000);
        QCOMPARE(EpisodePickerController::specLine(EpisodeMediaSpec{gib, bitrate}), u"1.0 GB · 2.4 Mbps"_qs);
        QCOMPARE(EpisodePickerController::specLine(std::nullopt), u"-- · --"_qs);
        // A running time of zero gives no estimate, as there is nothing to divide by.
        QCOMPARE(EpisodePickerController::estimateBitrate(gib, 0), std::nullopt);
    }

    void seasonsAndEpisodesOrder()
    {
        const auto season = [](QString id, std::optional<qint64> parent, std::optional<qint64> index, QString name = {}) {
            MediaItem s;
            s.id = id;
            s.type = u"Season"_qs;
            s.parentIndexNumber = parent;
            s.indexNumber = index;
            s.name = name;
            return s;
        };
        // An episode mixed into the list must be dropped, which is why three items remain out of
        // four.
        MediaItem other;
        other.type = u"Episode"_qs;
        // Season one has index 7 and still comes before two, so the parent number, 1 against 2,
        // outranks the index.
        const QList<MediaItem> ordered = EpisodePickerController::seasonsInOrder(
            {season(u"two"_qs, 2, {}), other, season(u"zero"_qs, {}, 0), season(u"one"_qs, 1, 7)});
        QCOMPARE(ordered.size(), 3);
        QCOMPARE(ordered.at(0).id, u"zero"_qs);
        QCOMPARE(ordered.at(2).id, u"two"_qs);
        // The season's own number 0 is used, not its position in the list, which would give 1.
        QCOMPARE(EpisodePickerController::seasonLabel(ordered.at(0), 0), u"第0季"_qs);
        // With no number and no name, the zero-based position 3 becomes season 4; a name, trimmed,
        // goes before that position.
        QCOMPARE(EpisodePickerController::seasonLabel(season(u"x"_qs, {}, {}), 3), u"第4季"_qs);
        QCOMPARE(EpisodePickerController::seasonLabel(season(u"x"_qs, {}, {}, u" Specials "_qs), 3), u"Specials"_qs);

        MediaItem a, b;
        a.id = u"a"_qs;
        a.indexNumber = 2;
        b.id = u"b"_qs; // no number sorts first
        // The input lists a first, so b at the front shows that the list was really sorted.
        const QList<MediaItem> episodes = EpisodePickerController::episodesInOrder({a, b});
        QCOMPARE(episodes.first().id, u"b"_qs);
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. Each test class of
// this kind needs its own executable, since the macro defines main().
QTEST_GUILESS_MAIN(TestNetworkTrackRules)
#include "tst_network_track_rules.moc"
