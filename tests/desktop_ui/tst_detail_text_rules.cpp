/*
 * Pins the exact English and Chinese strings, and a few numeric limits and colours, that the
 * detail page's formatting functions give for raw server values. Runtimes, titles and media
 * headers are table-driven: a data slot fills rows, and the slot of the same name fetches each
 * row, builds the input and compares both fields or both languages. The other slots call the
 * formatters directly with small JSON fixtures. No state is shared between slots, so each can run
 * alone. Much of the input is deliberately blank, absent, zero or wrongly typed, because the
 * fallback texts are part of what is being fixed.
 */
#include "app/desktop_ui/pages/detail/detail_media_sources.h"
#include "app/desktop_ui/pages/detail/detail_text_rules.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QJsonDocument>
#include <QTest>

using namespace tavimo;
using namespace tavimo::detail_text;

namespace {
// Parse errors are not reported: malformed JSON, or JSON whose root is not an object, yields an
// empty object. A typo in a fixture therefore shows up as missing values in the compared text, not
// as a parse failure.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Flattens a card's label/value pairs to "label=value" strings in row order, so one list
// comparison checks the labels, the values and their order together.
QStringList values(const MediaInfoCard &card)
{
    QStringList out;
    for (const auto &[label, value] : card.rows)
        out.append(label + u'=' + value);
    return out;
}
} // namespace

// The texts of the detail hero and the media information section, from raw server values.
class TestDetailTextRules : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds this slot by its _data suffix and runs it before runtimes(). Column names and
    // types must match the QFETCH calls there, and values must be streamed in column order; hence
    // the qint64 casts on literals that would otherwise be int.
    void runtimes_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // A tick is 100 ns, so 10,000,000 make a second. This value is one tick short of that and
        // counts as unknown.
        QTest::newRow("under a second") << qint64(9999999) << u"--"_qs << u"--"_qs;
        // 30 seconds is a known runtime, so it gives zero minutes rather than the "--"
        // placeholder.
        QTest::newRow("30 s") << qint64(300000000) << u"0 min"_qs << u"0分钟"_qs;
        QTest::newRow("59 min") << qint64(35400000000) << u"59 min"_qs << u"59分钟"_qs;
        QTest::newRow("1 h") << qint64(36000000000) << u"1h 0m"_qs << u"1小时0分钟"_qs;
        // 74,100,000,000 ticks are 7410 seconds, or 2 h 3 min 30 s; the leftover seconds are
        // dropped, not rounded up.
        QTest::newRow("2 h 3 min") << qint64(74100000000) << u"2h 3m"_qs << u"2小时3分钟"_qs;
    }
    void runtimes()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(formatRuntime(ticks, DesktopUiLanguage::enUs), english);
        QCOMPARE(formatRuntime(ticks, DesktopUiLanguage::zhCn), chinese);
    }

    void dates()
    {
        // Month and day carry no leading zero, whereas the hour and minute of formatDateTime below
        // keep theirs. The seven fractional digits must not stop the parse.
        QCOMPARE(formatDate(u"2023-05-07T00:00:00.0000000Z"_qs), u"2023/5/7"_qs);
        // Converting to UTC would give 04:30 on 8 May and so the wrong day.
        QCOMPARE(formatDate(u"2023-05-07T23:30:00-05:00"_qs), u"2023/5/7"_qs); // its own zone
        // Text that is not a date is shown trimmed rather than replaced; only blank or absent
        // input becomes "--".
        QCOMPARE(formatDate(u" TBA "_qs), u"TBA"_qs);
        QCOMPARE(formatDate(u"  "_qs), u"--"_qs);
        QCOMPARE(formatDate(std::nullopt), u"--"_qs);
        QCOMPARE(formatDateTime(u"2023-05-07T09:05:00Z"_qs), u"2023/5/7 09:05"_qs);
    }

    void titlesAndSubtitles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("season");
        QTest::addColumn<int>("parentIndex"); // -1: absent
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("episode") << u"Episode"_qs << u"Pilot"_qs << u"Show"_qs << u"Season 1"_qs << 1 << 1 << false
                                 << u"Pilot"_qs << u"S1:E1 - Show · Season 1"_qs;
        // Season number 0 suppresses the "S:E" prefix even though the episode index is 3.
        QTest::newRow("special") << u"Episode"_qs << u"Extra"_qs << u"Show"_qs << u"Specials"_qs << 0 << 3 << false
                                 << u"Extra"_qs << u"Show · Specials"_qs;
        // For a season the series name becomes the title and the season's own name moves to the
        // subtitle.
        QTest::newRow("season, English") << u"Season"_qs << u"Season 2"_qs << u"Show"_qs << QString() << -1 << 2
                                         << false << u"Show"_qs << u"Season 2"_qs;
        // In Chinese the numbered label comes first and the server's name is kept after it, since
        // the two differ.
        QTest::newRow("season, Chinese") << u"Season"_qs << u"Season 2"_qs << u"Show"_qs << QString() << -1 << 2
                                         << true << u"Show"_qs << u"第2季 · Season 2"_qs;
        // A season name equal to the series name would only repeat the title, so the subtitle is
        // built from index 1 instead.
        QTest::newRow("season named as its series") << u"Season"_qs << u"Show"_qs << u"Show"_qs << QString() << -1 << 1
                                                     << false << u"Show"_qs << u"Season 1"_qs;
        // Index 0 must not produce "Season 0"; the server's name stands.
        QTest::newRow("specials season") << u"Season"_qs << u"Specials"_qs << u"Show"_qs << QString() << -1 << 0
                                         << false << u"Show"_qs << u"Specials"_qs;
        QTest::newRow("movie") << u"Movie"_qs << u"Film"_qs << QString() << QString() << -1 << -1 << false << u"Film"_qs
                               << QString();
        // A name of only whitespace counts as missing and gives a localized placeholder that
        // depends on the item type.
        QTest::newRow("blank name") << u"Series"_qs << u" "_qs << QString() << QString() << -1 << -1 << true
                                    << u"未命名剧集"_qs << QString();
    }
    void titlesAndSubtitles()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, series);
        QFETCH(QString, season);
        QFETCH(int, parentIndex);
        QFETCH(int, index);
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        MediaItem item;
        item.type = type;
        item.name = name;
        item.seriesName = series;
        item.seasonName = season;
        // Zero has to pass this test, because season 0 marks specials and differs from an absent
        // number.
        if (parentIndex >= 0)
            item.parentIndexNumber = parentIndex;
        if (index >= 0)
            item.indexNumber = index;
        const DesktopUiLanguage language = chinese ? DesktopUiLanguage::zhCn : DesktopUiLanguage::enUs;
        QCOMPARE(heroTitle(item, language), title);
        QCOMPARE(heroSubtitle(item, language), subtitle);
    }

    void overviewToggleThreshold()
    {
        MediaItem item;
        item.overview = QString(90, u'a');
        // Ninety characters sit exactly on the limit, so changing the constant or altering the
        // text on its way through breaks this check.
        QCOMPARE(overviewText(item, DesktopUiLanguage::enUs).size(), overviewToggleLength);
        item.overview = u"  "_qs;
        QCOMPARE(overviewText(item, DesktopUiLanguage::enUs), u"No overview available."_qs);
    }

    void mediaInfoHeaders_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("container");
        QTest::addColumn<qint64>("size"); // the item's; -1: absent
        QTest::addColumn<QString>("premiere");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // 1610612736 is 1.5 × 1024³, hence "1.5 GB". The item has no size or container here, so
        // both come from the source.
        QTest::newRow("container, size and date") << QByteArray(R"({"Container":"mkv","Size":1610612736})") << QString()
                                         << qint64(-1) << u"2023-05-07T09:05:00Z"_qs
                                         << u"MKV · 1.5 GB · Added on 2023/5/7 09:05"_qs
                                         << u"MKV · 1.5 GB · 媒体于 2023/5/7 09:05 添加"_qs;
        // The source's container beats the item's, while the size, absent from the source, falls
        // back to the item's 1023 bytes, one short of the KB unit.
        QTest::newRow("source format wins") << QByteArray(R"({"Container":"mp4"})") << u"mkv"_qs << qint64(1023)
                                            << QString() << u"MP4 · 1023 B · Added time unknown"_qs
                                            << u"MP4 · 1023 B · 媒体添加时间未知"_qs;
        // With no container anywhere the header still says MKV, while an unknown size shows "--".
        QTest::newRow("nothing known") << QByteArray() << QString() << qint64(-1) << QString()
                                       << u"MKV · -- · Added time unknown"_qs << u"MKV · -- · 媒体添加时间未知"_qs;
    }
    void mediaInfoHeaders()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, container);
        QFETCH(qint64, size);
        QFETCH(QString, premiere);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        MediaItem item;
        if (!container.isEmpty())
            item.container = container;
        if (size >= 0)
            item.size = size;
        if (!premiere.isEmpty())
            item.premiereDate = premiere;
        // An empty byte array stands for no source at all, which is a different input from a
        // source that is an empty object.
        const std::optional<QJsonObject> s = source.isEmpty() ? std::nullopt : std::optional(obj(source.constData()));
        QCOMPARE(mediaInfoHeader(item, s, DesktopUiLanguage::enUs), english);
        QCOMPARE(mediaInfoHeader(item, s, DesktopUiLanguage::zhCn), chinese);
    }

    void numbers()
    {
        QCOMPARE(formatFileSize(1024), u"1.0 KB"_qs);
        // The unit is chosen before rounding: 1048575 is below 1024², so it stays in KB, and
        // 1023.999 then rounds to 1024.0. Bit rates behave alike with steps of 1000, as 999999
        // shows.
        QCOMPARE(formatFileSize(1048575), u"1024.0 KB"_qs);
        QCOMPARE(formatFileSize(1048576), u"1.0 MB"_qs);
        QCOMPARE(formatBitRate(999), u"999 bps"_qs);
        QCOMPARE(formatBitRate(1000), u"1 Kbps"_qs);
        QCOMPARE(formatBitRate(999999), u"1000 Kbps"_qs);
        QCOMPARE(formatBitRate(1000000), u"1.0 Mbps"_qs);
        QCOMPARE(formatBitRate(25123456), u"25.1 Mbps"_qs);
        // Numbers sent as JSON strings must be read as numbers too.
        QCOMPARE(formatBitRate(detail_media::asInt(QJsonValue(u"8000000"_qs))), u"8.0 Mbps"_qs);
        QCOMPARE(formatBitRate(0), u"--"_qs);
        QCOMPARE(formatFrameRate(obj(R"({"RealFrameRate":23.976023})")), u"23.976"_qs);
        QCOMPARE(formatFrameRate(obj(R"({"RealFrameRate":25})")), u"25.000"_qs);
        // This high rate is rounded to a whole number, while the lower ones above keep three
        // decimals.
        QCOMPARE(formatFrameRate(obj(R"({"RealFrameRate":119.88})")), u"120"_qs);
        // A RealFrameRate that is present but zero blocks the fallback; AverageFrameRate is used
        // only when the first key is missing, as in the next check.
        QCOMPARE(formatFrameRate(obj(R"({"RealFrameRate":0,"AverageFrameRate":25})")), u"--"_qs);
        QCOMPARE(formatFrameRate(obj(R"({"AverageFrameRate":25})")), u"25.000"_qs);
        QCOMPARE(formatFrameRate(obj(R"({"RealFrameRate":"NaN"})")), u"--"_qs);
        QCOMPARE(formatResolution(3840, 2160), u"3840x2160"_qs);
        QCOMPARE(formatResolution(3840, 0), u"--"_qs);
        QCOMPARE(formatSampleRate(48000), u"48000 Hz"_qs);
        QCOMPARE(formatSampleRate(0), u"--"_qs);
    }

    void videoFormats()
    {
        // Without a video stream the label comes from the source, and only the first entry of a
        // comma-separated container list is used.
        QCOMPARE(videoFormatLabel(std::nullopt, obj(R"({"Container":"mov,mp4,m4a,3gp,3g2,mj2"})")), u"MOV"_qs);
        QCOMPARE(videoFormatLabel(obj(R"({"Codec":"hevc"})"), obj("{}")), u"HEVC"_qs);
        // A blank codec and a name holding nothing but separators both count as empty, which
        // leaves the placeholder.
        QCOMPARE(videoFormatLabel(obj(R"({"Codec":" "})"), obj(R"({"Name":" / "})")), u"--"_qs);
        // The name is cut at its first separator, here a space, and upper-cased.
        QCOMPARE(videoFormatLabel(std::nullopt, obj(R"({"Name":"Dolby vision · HDR"})")), u"DOLBY"_qs);
    }

    void cards()
    {
        const QJsonObject source = obj(R"({"MediaStreams":[
            {"Type":"Video","Codec":"hevc","Profile":"Main 10","Width":3840,"Height":2160,"AspectRatio":"16:9",
             "RealFrameRate":23.976023,"BitRate":25123456},
            {"Type":"Audio","Index":1}]})");
        // IsDefault is the string "true", not a boolean. The card below reads it as No, while the
        // real boolean in IsForced gives Yes.
        const QJsonObject sub = obj(R"({"Type":"Subtitle","Language":"chi","Codec":"ass","IsDefault":"true","IsForced":true})");
        const QList<MediaInfoCard> cards = mediaInfoCards(source, std::nullopt, {sub}, DesktopUiLanguage::enUs);
        // QCOMPARE returns from the slot on failure, so checking the count first keeps the
        // indexing below within range.
        QCOMPARE(cards.size(), 4);
        // The extra parentheses are needed because braces do not shield commas from the
        // preprocessor, which would split the list into several macro arguments.
        QCOMPARE(values(cards[0]), (QStringList{u"Format=HEVC"_qs, u"Codec=HEVC"_qs, u"Profile=Main 10"_qs,
                                               u"Level=--"_qs, u"Resolution=3840x2160"_qs, u"Aspect=16:9"_qs,
                                               u"Frame Rate=23.976"_qs, u"Bitrate=25.1 Mbps"_qs}));
        QCOMPARE(values(cards[1]).first(), u"Title=--"_qs);
        // The subtitle has no title of its own, so one is made from its language and upper-cased
        // codec.
        QCOMPARE(values(cards[2]), (QStringList{u"Title=chi ASS"_qs, u"Language=chi"_qs, u"Codec=ASS"_qs,
                                               u"Default=No"_qs, u"Forced=Yes"_qs}));
        // One subtitle was passed, yet a second subtitle card exists, filled with placeholders.
        QCOMPARE(values(cards[3]), (QStringList{u"Title=No subtitle"_qs, u"Language=--"_qs, u"Codec=--"_qs,
                                               u"Default=--"_qs, u"Forced=--"_qs}));
        // With neither a source nor subtitles the cards are still created, so the layout does not
        // depend on the data.
        const QList<MediaInfoCard> zh = mediaInfoCards(std::nullopt, std::nullopt, {}, DesktopUiLanguage::zhCn);
        QCOMPARE(zh[3].title, u"字幕 2"_qs);
        QCOMPARE(zh[2].rows.first().second, u"无字幕"_qs);
        QCOMPARE(zh[0].rows.first().second, u"--"_qs);
    }

    void gridColumns()
    {
        // 1200 is the last width with two columns; one more gives four.
        QCOMPARE(mediaInfoColumns(1200), 2);
        QCOMPARE(mediaInfoColumns(1201), 4);
    }

    void paletteColumns()
    {
        // rgba() packs a colour as 0xAARRGGBB, so the leading byte checks opacity: FF is opaque
        // and the shadow's 55 is 85/255, one third.
        QCOMPARE(EpisodeDetailColors::dark().pageBackground.rgba(), 0xFF0E1116u);
        QCOMPARE(EpisodeDetailColors::dark().shadow.rgba(), 0x55000000u);
        QCOMPARE(EpisodeDetailColors::light().successFill.rgba(), 0x124CAF50u);
        QCOMPARE(EpisodeDetailColors::light().border.rgba(), 0xFFE0E0E0u);
    }
};

// Supplies main() and runs the slots. The moc include after it is needed because a Q_OBJECT class
// declared in a .cpp file has its meta-object code compiled here, after the class definition.
QTEST_MAIN(TestDetailTextRules)
#include "tst_detail_text_rules.moc"
