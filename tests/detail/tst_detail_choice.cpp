/*
 * Checks the text and choice helpers of the detail pages as pure functions, with no server and no
 * widgets. Inputs are small JSON objects or MediaItem values written in place, and the expected
 * strings are the Chinese texts a user reads. Tests with a _data twin run once per row of its
 * table; the others walk through a few cases in sequence. Much of what is pinned here is fallback
 * behaviour: what appears when a name, number, stream or date is absent or malformed.
 */
#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_page_services.h"
#include "app/pages/detail/header_tone_filter.h"
#include "app/pages/detail/media_source_choice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tavimo;
using namespace tavimo::detail_format;
namespace choice = tavimo::media_source_choice;

namespace {

// Text that does not parse, or whose top level is not an object, yields an empty object instead of
// an error, so a typo in a test literal shows up as missing fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Two audio streams (the second default), two subtitles, one video stream.
const QJsonObject source = json(R"({"Id":"a","Name":"Main","Size":4831838208,"Bitrate":8000000,"MediaStreams":[
    {"Type":"Video","Index":0,"Height":1080,"Codec":"h264"},
    {"Type":"Audio","Index":1,"DisplayTitle":"Chinese","Codec":"aac"},
    {"Type":"Audio","Index":2,"DisplayTitle":"English","IsDefault":true},
    {"Type":"Subtitle","Index":3,"Language":"chi"},
    {"Type":"Subtitle","Index":4,"Title":"Eng"}]})");

} // namespace

// Labels and current-choice texts of versions and tracks, and the window formatters.
class TestDetailChoice : public QObject
{
    Q_OBJECT
private slots:
    // The full row gives 4831838208 / 1024^3 = 4.5 GB and 8000000 / 1000000 = 8.0 Mbps. The later
    // rows remove fields: the codec then comes from the video stream, the title from the
    // container, and with nothing known both texts fall back to fixed wording.
    void sourceLabels_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("full") << QByteArray(R"({"Name":"Main","VideoCodec":"h264","Size":4831838208,"Bitrate":8000000,
            "MediaStreams":[{"Type":"Video","Height":1080}]})")
                              << u"Main"_qs << u"1080p / H264 / 4.5 GB / 8.0 Mbps"_qs;
        QTest::newRow("stream codec, container") << QByteArray(R"({"Container":"mkv","MediaStreams":[{"Type":"Video","Codec":"hevc"}]})")
                                                 << u"mkv"_qs << u"HEVC"_qs;
        QTest::newRow("nothing known") << QByteArray("{}") << u"默认版本"_qs << u"直连播放"_qs;
        // Here a numeric string is ignored, unlike in fmtSize(), where the sizes table expects the
        // text "2048" to give 2 KB.
        QTest::newRow("size as text is no size") << QByteArray(R"({"Size":"1073741824"})") << u"默认版本"_qs << u"直连播放"_qs;
    }
    void sourceLabels()
    {
        QFETCH(QByteArray, source);
        const QJsonObject s = QJsonDocument::fromJson(source).object();
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(choice::mediaSourceTitle(s), title);
        QCOMPARE(choice::mediaSourceSubtitle(s), subtitle);
    }

    // An empty optional means the user has chosen nothing. Audio then takes the stream flagged
    // IsDefault, index 2, and adds the default mark; no subtitle is flagged, so the first one,
    // index 3, is named by its language. The plainAudio column is the same choice without the
    // mark.
    void currentTexts_data()
    {
        QTest::addColumn<std::optional<int>>("audio");
        QTest::addColumn<std::optional<int>>("subtitle");
        QTest::addColumn<QString>("audioText");
        QTest::addColumn<QString>("subtitleText");
        QTest::addColumn<QString>("plainAudio");
        QTest::newRow("defaults") << std::optional<int>() << std::optional<int>() << u"English (默认)"_qs << u"chi"_qs
                                  << u"English"_qs;
        QTest::newRow("chosen") << std::optional<int>(1) << std::optional<int>(4) << u"Chinese"_qs << u"Eng"_qs
                                << u"Chinese"_qs;
        // Index 9 is not in the source, as can happen when a choice made for one version is
        // applied to another. The result must equal the row with no choice.
        QTest::newRow("unknown index falls back") << std::optional<int>(9) << std::optional<int>(9)
                                                  << u"English (默认)"_qs << u"chi"_qs << u"English"_qs;
        // For subtitles -1 means switched off, which differs from both no choice and an unknown
        // index.
        QTest::newRow("subtitles off") << std::optional<int>() << std::optional<int>(-1) << u"English (默认)"_qs
                                       << u"关闭"_qs << u"English"_qs;
    }
    void currentTexts()
    {
        QFETCH(std::optional<int>, audio);
        QFETCH(std::optional<int>, subtitle);
        QFETCH(QString, audioText);
        QCOMPARE(choice::currentAudioText(source, audio), audioText);
        QFETCH(QString, subtitleText);
        QCOMPARE(choice::currentSubtitleText(source, subtitle), subtitleText);
        QFETCH(QString, plainAudio);
        QCOMPARE(choice::plainAudioText(source, audio), plainAudio);
    }

    // With no subtitle streams and no choice, the current text says off while the plain text says
    // default, so the two functions cannot replace each other. An explicit -1 reads as off even
    // without a source.
    void textsWithoutStreamsOrSource()
    {
        const QJsonObject bare = json(R"({"MediaStreams":[]})");
        QCOMPARE(choice::currentAudioText(bare, {}), u"默认"_qs);
        QCOMPARE(choice::currentSubtitleText(bare, {}), u"关闭"_qs);
        QCOMPARE(choice::plainSubtitleText(bare, {}), u"默认"_qs);
        QCOMPARE(choice::plainSubtitleText(std::nullopt, -1), u"关闭"_qs);
        QCOMPARE(choice::currentVideoText(std::nullopt), u"未知"_qs);
        QCOMPARE(choice::streamLabel(json("{}")), u"未知"_qs);
    }

    // Lookup and position treat an unknown id differently. findMediaSource() falls back to the
    // first source, so it is empty only for an empty list, while sourcePosition() reports no
    // position. A caller that must know whether the id exists needs the second one.
    void findAndOrder()
    {
        const QJsonArray sources{json(R"({"Id":"low","MediaStreams":[{"Type":"Video","Height":720}]})"),
                                 json(R"({"Id":"high","MediaStreams":[{"Type":"Video","Height":1080}]})"),
                                 json(R"({"Id":"high2","MediaStreams":[{"Type":"Video","Height":1080}]})")};
        QCOMPARE(choice::findMediaSource(sources, u"high"_qs)->value(u"Id").toString(), u"high"_qs);
        QCOMPARE(choice::findMediaSource(sources, u"gone"_qs)->value(u"Id").toString(), u"low"_qs);
        QCOMPARE(choice::findMediaSource(sources, QString())->value(u"Id").toString(), u"low"_qs);
        QVERIFY(!choice::findMediaSource(QJsonArray{}, u"x"_qs));
        const QList<QJsonObject> sorted = choice::sortedByQuality(sources);
        QCOMPARE(sorted[0].value(u"Id").toString(), u"high"_qs); // equal ones keep the server's order
        QCOMPARE(sorted[1].value(u"Id").toString(), u"high2"_qs);
        // The position refers to the unsorted list, where high2 stands at 2, and the id is trimmed
        // before it is compared.
        QCOMPARE(choice::sourcePosition(sources, u" high2 "_qs), std::optional<int>(2));
        QCOMPARE(choice::sourcePosition(sources, u"gone"_qs), std::optional<int>());
    }

    // Below a gigabyte the number is rounded to a whole unit, so 1536 / 1024 = 1.5 reads 2 KB;
    // from 1 GiB on it keeps one decimal. Units step at 1024, which is why 1023 stays in bytes.
    // Zero, negative, unreadable and absent values all give an empty string, so no "0 B" is shown.
    void sizes_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << QJsonValue(1023) << u"1023 B"_qs;
        QTest::newRow("1024") << QJsonValue(1024) << u"1 KB"_qs;
        QTest::newRow("1536") << QJsonValue(1536) << u"2 KB"_qs;
        QTest::newRow("1 MiB") << QJsonValue(1048576) << u"1 MB"_qs;
        QTest::newRow("1 GiB") << QJsonValue(1073741824.0) << u"1.0 GB"_qs;
        // 5.5 GiB is 5905580032 bytes, beyond a 32-bit int, so this row also guards against
        // narrowing the value.
        QTest::newRow("5.5 GiB") << QJsonValue(5.5 * 1073741824.0) << u"5.5 GB"_qs;
        QTest::newRow("text") << QJsonValue(u"2048"_qs) << u"2 KB"_qs;
        QTest::newRow("zero") << QJsonValue(0) << QString();
        QTest::newRow("negative") << QJsonValue(-5) << QString();
        QTest::newRow("garbage") << QJsonValue(u"abc"_qs) << QString();
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
    }
    void sizes()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(fmtSize(value), text);
    }

    // Rates divide by powers of 1000, not 1024: 8120000 gives 8.12, shown as 8.1. A zero or
    // missing rate gives empty text. yn() accepts only a JSON boolean true, so the string "true"
    // counts as no.
    void ratesAndFlags()
    {
        QCOMPARE(fmtMbps(8120000), u"8.1 Mbps"_qs);
        QCOMPARE(fmtKbps(640000), u"640 Kbps"_qs);
        QCOMPARE(fmtMbps(0), QString());
        QCOMPARE(fmtKbps(std::nullopt), QString());
        QCOMPARE(yn(QJsonValue(true)), u"是"_qs);
        QCOMPARE(yn(QJsonValue(u"true"_qs)), u"否"_qs);
        QCOMPARE(yn(QJsonValue()), u"否"_qs);
    }

    // Known shapes are matched with some tolerance and the rest are printed as a number. 1280 /
    // 544 is about 2.35 and becomes 21:9, 1920 / 800 is 2.4 and becomes 2.39:1, and 4096 / 2160 is
    // about 1.896, near no named shape, so it reads 1.90. The stream's own ratio text goes through
    // the same matching when it is a number, and is passed on as it stands when it is not.
    void aspect_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("ratio");
        QTest::newRow("1920x1080") << QByteArray(R"({"Width":1920,"Height":1080})") << u"16:9"_qs;
        QTest::newRow("1440x1080") << QByteArray(R"({"Width":1440,"Height":1080})") << u"4:3"_qs;
        QTest::newRow("720x576") << QByteArray(R"({"Width":720,"Height":576})") << u"5:4"_qs;
        QTest::newRow("1280x544") << QByteArray(R"({"Width":1280,"Height":544})") << u"21:9"_qs;
        QTest::newRow("1920x800") << QByteArray(R"({"Width":1920,"Height":800})") << u"2.39:1"_qs;
        QTest::newRow("4096x2160") << QByteArray(R"({"Width":4096,"Height":2160})") << u"1.90"_qs;
        QTest::newRow("text 16:9") << QByteArray(R"({"AspectRatio":"16:9"})") << u"16:9"_qs;
        QTest::newRow("text 1.78") << QByteArray(R"({"AspectRatio":"1.78"})") << u"16:9"_qs;
        QTest::newRow("text 2.35") << QByteArray(R"({"AspectRatio":"2.35"})") << u"21:9"_qs;
        QTest::newRow("text 1.6") << QByteArray(R"({"AspectRatio":"1.6"})") << u"1.60"_qs;
        QTest::newRow("text abc") << QByteArray(R"({"AspectRatio":"abc"})") << u"abc"_qs;
        // A ratio text that is present but blank still takes precedence over the 1920x1080 size,
        // so the result is empty and not 16:9.
        QTest::newRow("empty text wins") << QByteArray(R"({"AspectRatio":" ","Width":1920,"Height":1080})") << QString();
        QTest::newRow("no size") << QByteArray(R"({"Width":1920})") << QString();
    }
    void aspect()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, ratio);
        // value_or() folds "no ratio" and "empty ratio" together, so the table's empty rows do not
        // tell which of the two was returned.
        QCOMPARE(formatVideoAspectRatio(QJsonDocument::fromJson(stream).object()).value_or(QString()), ratio);
    }

    // Dates are printed without leading zeros and without converting to local time: 23:30 UTC on
    // 30 August would already be the 31st in zones east of Greenwich, yet the 30th is expected.
    // Text that cannot be parsed is cut to its first ten characters, and its first four serve as
    // the year if they are a number. "abc" therefore keeps its text but has no year.
    void dates_data()
    {
        QTest::addColumn<QString>("premiere");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("year");
        QTest::newRow("seven fraction digits") << u"2023-05-07T00:00:00.0000000Z"_qs << u"2023/5/7"_qs << u"2023"_qs;
        QTest::newRow("UTC date kept") << u"2019-08-30T23:30:00Z"_qs << u"2019/8/30"_qs << u"2019"_qs;
        QTest::newRow("date only") << u"2001-12-01"_qs << u"2001/12/1"_qs << u"2001"_qs;
        QTest::newRow("unparsable") << u"1999/XX/YYzz"_qs << u"1999/XX/YY"_qs << u"1999"_qs;
        QTest::newRow("short") << u"abc"_qs << u"abc"_qs << QString();
        QTest::newRow("blank") << u"   "_qs << QString() << QString();
    }
    void dates()
    {
        MediaItem item;
        QFETCH(QString, premiere);
        QFETCH(QString, date);
        item.premiereDate = premiere;
        QCOMPARE(episodeDateText(item), date);
        QFETCH(QString, year);
        QCOMPARE(mediaYearText(item), year);
    }

    // Missing season and episode numbers count as 1 in episodeLine(). In seasonEpisodeLabel() the
    // item's own number wins over the zero-based list position, so episode 5 at position 0 stays
    // 5, while an item without a number at position 2 becomes the third.
    void lines()
    {
        MediaItem e;
        QCOMPARE(episodeLine(e), u"S1:E1"_qs);
        e.parentIndexNumber = 2;
        e.indexNumber = 5;
        e.name = u" Pilot "_qs;
        QCOMPARE(episodeLine(e), u"S2:E5 - Pilot"_qs);
        QCOMPARE(seasonEpisodeLabel(e, 0), u"5. Pilot"_qs);
        MediaItem unnamed;
        QCOMPARE(seasonEpisodeLabel(unnamed, 2), u"3. 第3集"_qs);
        QCOMPARE(fmt(std::chrono::seconds(3725)), u"1h 2m 5s"_qs);
        QCOMPARE(fmt(std::chrono::seconds(59)), u"0m 59s"_qs);
        // One microsecond short of ten minutes has to read 9m 59s: fractions of a second are cut
        // off, not rounded up.
        QCOMPARE(fmt(std::chrono::microseconds(599'999'999)), u"9m 59s"_qs);
        // Resume positions are in ticks of 100 nanoseconds, ten million to a second. 3723 seconds
        // is 1 h, 2 min and 3 s. The flag in the second argument turns the label into replay even
        // though a position is present, and position 0 gives plain play.
        QCOMPARE(playLabel(3723LL * 10'000'000, false), u"继续播放（01:02:03）"_qs);
        QCOMPARE(playLabel(3723LL * 10'000'000, true), u"重播"_qs);
        QCOMPARE(playLabel(0, false), u"播放"_qs);
    }

    // These keys address stored settings, so a change in their form would lose favourites already
    // saved. The punctuation of the server address turns into underscores one for one, which makes
    // "://" three of them, and a missing address is replaced by "default".
    void favoriteKeys()
    {
        QCOMPARE(localFavoriteKey(u"show_detail_local_favorite_", u"http://10.0.0.2:8096/emby"_qs, u"42"_qs),
                 u"show_detail_local_favorite_http___10_0_0_2_8096_emby_42"_qs);
        QCOMPARE(localFavoriteKey(u"episode_detail_local_favorite_", std::nullopt, u"7"_qs),
                 u"episode_detail_local_favorite_default_7"_qs);
    }

    // The year passed to plugins is a number taken from the premiere date. When the date has no
    // readable year the key is left out altogether, so a plugin can test for its presence and
    // never sees a year of 0.
    void pluginParams()
    {
        MediaItem item;
        item.id = u"101"_qs;
        item.name = u"Film"_qs;
        item.type = u"Movie"_qs;
        item.premiereDate = u"2010-03-04T00:00:00.0000000Z"_qs;
        QVariantMap p = detailPluginParams(item);
        QCOMPARE(p.value(u"page"_qs).toString(), u"detail"_qs);
        QCOMPARE(p.value(u"media"_qs).toMap().value(u"year"_qs).toInt(), 2010);
        QCOMPARE(p.value(u"item"_qs).toMap().value(u"name"_qs).toString(), u"Film"_qs);
        item.premiereDate = u"soon"_qs;
        p = detailPluginParams(item);
        QVERIFY(!p.value(u"media"_qs).toMap().contains(u"year"_qs));
    }

    // Each row pairs keys with values by position and lists the links in the expected order: IMDb,
    // TMDB, Trakt. Without a Trakt id, its link becomes a search by IMDb id, or by TMDB id if the
    // IMDb one is blank. The item type picks movie or tv in the path, and the lower-case "series"
    // shows that letter case does not matter.
    void externalLinks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("movie, all three") << u"Movie"_qs << QStringList{u"Imdb"_qs, u"Tmdb"_qs, u"Trakt"_qs}
                                          << QStringList{u"tt1"_qs, u"55"_qs, u"x"_qs}
                                          << QStringList{u"https://www.imdb.com/title/tt1"_qs,
                                                         u"https://www.themoviedb.org/movie/55"_qs,
                                                         u"https://trakt.tv/movies/x"_qs};
        QTest::newRow("series, trakt by imdb") << u"series"_qs << QStringList{u"Imdb"_qs, u"Tmdb"_qs}
                                               << QStringList{u"tt2"_qs, u"7"_qs}
                                               << QStringList{u"https://www.imdb.com/title/tt2"_qs,
                                                              u"https://www.themoviedb.org/tv/7"_qs,
                                                              u"https://trakt.tv/search/imdb/tt2"_qs};
        QTest::newRow("trakt by tmdb, blank imdb skipped") << u"Movie"_qs << QStringList{u"Imdb"_qs, u"Tmdb"_qs}
                                                           << QStringList{u"  "_qs, u"9"_qs}
                                                           << QStringList{u"https://www.themoviedb.org/movie/9"_qs,
                                                                          u"https://trakt.tv/search/tmdb/9"_qs};
        // Ids come from the server's metadata, so the slash, question mark and hash are
        // percent-encoded. Left as they are, "../x?y#z" would change the path and add a query and
        // a fragment.
        QTest::newRow("ids stay one path segment") << u"Movie"_qs << QStringList{u"Imdb"_qs}
                                                   << QStringList{u"../x?y#z"_qs}
                                                   << QStringList{u"https://www.imdb.com/title/..%2Fx%3Fy%23z"_qs,
                                                                  u"https://trakt.tv/search/imdb/..%2Fx%3Fy%23z"_qs};
        QTest::newRow("none") << u"Movie"_qs << QStringList{u"Tvdb"_qs} << QStringList{u"1"_qs} << QStringList{};
    }
    void externalLinks()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        QFETCH(QStringList, urls);
        MediaItem item;
        item.type = type;
        for (int i = 0; i < keys.size(); ++i)
            item.providerIds.insert(keys[i], values[i]);
        QStringList got;
        // The namespace is spelled out because this slot has the same name, and unqualified lookup
        // inside the class would find the slot first.
        for (const ExternalLink &link : detail_format::externalLinks(item))
            got << link.url;
        QCOMPARE(got, urls);
    }

    // The tint depends on the template and takes its colour from the scheme: CandyGlass lays the
    // secondary colour on at 10 percent, NeonHud the primary one at 12 percent. Only the RGB part
    // is compared with the scheme, since the filter sets its own alpha. The alpha is rounded to
    // whole percent because QColor stores it as an integer fraction.
    void headerToneFilter()
    {
        ColorScheme scheme;
        scheme.primary = QColor(10, 20, 30);
        scheme.secondary = QColor(40, 50, 60);
        using Kind = HeaderToneFilter::Kind;
        QCOMPARE(HeaderToneFilter::forTemplate(UiTemplate::MinimalCovers, true, scheme).kind, Kind::None);
        QCOMPARE(HeaderToneFilter::forTemplate(UiTemplate::ProTool, false, scheme).kind, Kind::None);
        const HeaderToneFilter candy = HeaderToneFilter::forTemplate(UiTemplate::CandyGlass, true, scheme);
        QCOMPARE(candy.mode, QPainter::CompositionMode_SoftLight);
        QCOMPARE(candy.color.rgb(), scheme.secondary.rgb());
        QCOMPARE(qRound(candy.color.alphaF() * 100), 10);
        const HeaderToneFilter neon = HeaderToneFilter::forTemplate(UiTemplate::NeonHud, false, scheme);
        QCOMPARE(neon.mode, QPainter::CompositionMode_Overlay);
        QCOMPARE(neon.color.rgb(), scheme.primary.rgb());
        QCOMPARE(qRound(neon.color.alphaF() * 100), 12);
        // Without a tertiary colour the watercolour tint takes the secondary one.
        QCOMPARE(HeaderToneFilter::forTemplate(UiTemplate::WashiWatercolor, true, scheme).color.rgb(),
                 scheme.secondary.rgb());
        QCOMPARE(HeaderToneFilter::forTemplate(UiTemplate::MangaStoryboard, true, scheme).kind, Kind::Greyscale);
        // ARGB32 is not premultiplied, so full red at alpha 128 is a valid pixel and the alpha
        // must come through unchanged. The expected 54 fits a red weight of about 0.21; Qt's
        // qGray(), with 11/32 for red, would give 87.
        QImage red(1, 1, QImage::Format_ARGB32);
        red.setPixel(0, 0, qRgba(255, 0, 0, 128));
        QCOMPARE(HeaderToneFilter::greyscale(red).pixel(0, 0), qRgba(54, 54, 54, 128));
    }

    // A subtitle entry is its label, a newline and its codec, and entries are joined by an empty
    // line. A missing codec leaves its line empty, which explains the run of three newlines after
    // b. The fourth subtitle, d, is dropped because the card stops at three.
    void mediaInfoCardTexts()
    {
        const MediaInfoCards cards = mediaInfoCards(json(R"({"MediaStreams":[
            {"Type":"Video","DisplayTitle":"1080p","Codec":"h264","Width":1920,"Height":1080},
            {"Type":"Audio","DisplayTitle":"AAC"},{"Type":"Audio"},
            {"Type":"Subtitle","Language":"a","Codec":"srt"},{"Type":"Subtitle","DisplayTitle":"b"},
            {"Type":"Subtitle","DisplayTitle":"c"},{"Type":"Subtitle","DisplayTitle":"d"}]})"));
        QCOMPARE(cards.video, u"1080p\nh264\n视频比例：16:9"_qs);
        QCOMPARE(cards.audio, u"AAC\n\n\n"_qs); // the second stream still adds its empty lines
        QCOMPARE(cards.subtitles, u"a\nsrt\n\nb\n\n\nc\n"_qs);
        QCOMPARE(mediaInfoCards(json("{}")).subtitles, u"无"_qs);
    }

    // Entries that are not seasons are removed, with the type compared regardless of case, and the
    // rest are sorted by number. s1 has only a parent number and s0 has none at all, which puts it
    // first. The input order s2, x, s1, s0 makes sure an unsorted result cannot pass.
    void seasonsAndEpisodesOrder()
    {
        QList<MediaItem> items(4);
        items[0].type = u"Season"_qs, items[0].id = u"s2"_qs, items[0].indexNumber = 2;
        items[1].type = u"Folder"_qs, items[1].id = u"x"_qs;
        items[2].type = u"season"_qs, items[2].id = u"s1"_qs, items[2].parentIndexNumber = 1;
        items[3].type = u"Season"_qs, items[3].id = u"s0"_qs;
        const QList<MediaItem> seasons = detail_page::orderedSeasons(items);
        QCOMPARE(seasons.size(), 3);
        QCOMPARE(seasons[0].id, u"s0"_qs);
        QCOMPARE(seasons[2].id, u"s2"_qs);
        // A list without any season gives an empty result; it does not fall back to the folders it
        // was given.
        QVERIFY(detail_page::orderedSeasons({items[1]}).isEmpty());
    }
};

// No GUI application is started. QImage and QColor work without one, but a test that needs a
// QPixmap or a widget cannot live in this program.
QTEST_GUILESS_MAIN(TestDetailChoice)
#include "tst_detail_choice.moc"
