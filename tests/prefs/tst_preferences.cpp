/*
 * Pins how stored preference ids are read into enum values, written back and shown to the user.
 * The idRules rows go through readWith, which picks a parser by name and compares text forms, so
 * parsers of different enum types share one table. The round trip test covers the other direction
 * with toId, and the last two tests fix labels, some written ids and the back ratio that goes with
 * each buffer preset.
 */
#include "prefs/anime4k_preferences.h"
#include "prefs/danmaku_preferences.h"
#include "prefs/interaction_preferences.h"
#include "prefs/preferences.h"

#include <QTest>

#include <functional>

using namespace tavimo;

namespace {

// Reads an id with the named rule and answers the value's text form.
QString readWith(const QString &rule, const QString &id)
{
    // Built on the first call and kept for the later rows. The lambdas hide the different enum
    // types behind one signature, from id to text; a new parser needs an entry here before a row
    // can name it.
    static const QHash<QString, std::function<QString(QStringView)>> rules = {
        {"playerCore", [](QStringView v) { return textForm(playerCoreFromId(v)); }},
        {"videoVersion", [](QStringView v) { return textForm(videoVersionPreferenceFromId(v)); }},
        {"bufferPreset", [](QStringView v) { return textForm(playbackBufferPresetFromId(v)); }},
        {"proxyMode", [](QStringView v) { return textForm(playbackProxyModeFromId(v)); }},
        {"uiTemplate", [](QStringView v) { return textForm(uiTemplateFromId(v)); }},
        {"serverListLayout", [](QStringView v) { return textForm(serverListLayoutFromId(v)); }},
        {"tvBackground", [](QStringView v) { return textForm(tvBackgroundModeFromId(v)); }},
        {"anime4k", [](QStringView v) { return textForm(anime4kPresetFromId(v)); }},
        {"loadMode", [](QStringView v) { return textForm(danmakuLoadModeFromId(v)); }},
        {"matchMode", [](QStringView v) { return textForm(danmakuMatchModeFromId(v)); }},
        {"chConvert", [](QStringView v) { return textForm(danmakuChConvertFromId(v)); }},
        {"doubleTap", [](QStringView v) { return textForm(doubleTapActionFromId(v)); }},
        {"returnHome", [](QStringView v) { return textForm(returnHomeBehaviorFromId(v)); }},
    };
    // A rule name that is not in the table yields an empty std::function, and calling that throws
    // std::bad_function_call, so the names in the rows must match the keys exactly.
    return rules.value(rule)(id);
}

// Both arguments deduce E, so the list and the parser must belong to the same enum or the call
// does not compile. The same E also selects the toId overload.
template<typename E>
void checkIdsRoundTrip(std::initializer_list<E> values, E (*fromId)(QStringView))
{
    // A failing QCOMPARE returns from this helper, not from the test that called it: the rest of
    // this list is skipped, but the lists after it are still checked.
    for (E value : values)
        QCOMPARE(fromId(toId(value)), value);
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT
private slots:
    void idRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("core exo") << "playerCore" << "exo" << "PlayerCore.exo";
        // Blanks count for this rule: " exo" is not "exo" and falls back to mpv, whereas the
        // buffer preset and proxy rows below accept ids with blanks around them.
        QTest::newRow("core exo not trimmed") << "playerCore" << " exo" << "PlayerCore.mpv";
        QTest::newRow("version hevc") << "videoVersion" << "preferHevc" << "VideoVersionPreference.preferHevc";
        QTest::newRow("version unknown") << "videoVersion" << "hevc" << "VideoVersionPreference.defaultVersion";
        // A null string stands for a preference with no stored value and must give the default
        // instead of failing.
        QTest::newRow("preset none") << "bufferPreset" << QString() << "PlaybackBufferPreset.seekFast";
        QTest::newRow("preset trimmed") << "bufferPreset" << " stable " << "PlaybackBufferPreset.stable";
        QTest::newRow("proxy trimmed") << "proxyMode" << " custom " << "PlaybackProxyMode.custom";
        // This rule trims blanks but still compares case, so "Custom" is unknown and ends at the
        // system proxy.
        QTest::newRow("proxy case") << "proxyMode" << "Custom" << "PlaybackProxyMode.system";
        QTest::newRow("template kawaii") << "uiTemplate" << "kawaii" << "UiTemplate.candyGlass";
        QTest::newRow("template cool") << "uiTemplate" << "cool" << "UiTemplate.neonHud";
        // Reading accepts more than what is written: "warm" gives WashiWatercolor here, while toId
        // writes "washi" for it, and the round trip test needs that id to be read as well.
        // Dropping either one would lose a stored choice.
        QTest::newRow("template warm") << "uiTemplate" << "warm" << "UiTemplate.washiWatercolor";
        // The id "default" is a template of its own, MinimalCovers; it is not the fallback, which
        // is CandyGlass as the "Pixel" and empty rows show.
        QTest::newRow("template default") << "uiTemplate" << "default" << "UiTemplate.minimalCovers";
        QTest::newRow("template pixel") << "uiTemplate" << "pixel" << "UiTemplate.pixelArcade";
        QTest::newRow("template Pixel") << "uiTemplate" << "Pixel" << "UiTemplate.candyGlass";
        QTest::newRow("template none") << "uiTemplate" << QString() << "UiTemplate.candyGlass";
        QTest::newRow("layout list") << "serverListLayout" << "list" << "ServerListLayout.list";
        QTest::newRow("layout List") << "serverListLayout" << "List" << "ServerListLayout.grid";
        // Here both blanks and case are ignored, so "  RANDOM " is read as "random".
        QTest::newRow("tv RANDOM blanks") << "tvBackground" << "  RANDOM " << "TvBackgroundMode.randomApi";
        QTest::newRow("tv unknown") << "tvBackground" << "video" << "TvBackgroundMode.none";
        // Case matters for this rule although blanks do not: "AA" turns the preset off, while " aa
        // " in the next row selects it.
        QTest::newRow("anime4k AA") << "anime4k" << "AA" << "Anime4kPreset.off";
        QTest::newRow("anime4k aa trimmed") << "anime4k" << " aa " << "Anime4kPreset.aa";
        QTest::newRow("load Online") << "loadMode" << "Online" << "DanmakuLoadMode.local";
        QTest::newRow("load online") << "loadMode" << "online" << "DanmakuLoadMode.online";
        QTest::newRow("load none") << "loadMode" << QString() << "DanmakuLoadMode.local";
        // The leading blank makes the id unknown, so the result is auto and not fileNameOnly.
        QTest::newRow("match not trimmed") << "matchMode" << " fileNameOnly" << "DanmakuMatchMode.auto";
        QTest::newRow("match hash") << "matchMode" << "hashAndFileName" << "DanmakuMatchMode.hashAndFileName";
        QTest::newRow("convert capitals") << "chConvert" << "TOSIMPLIFIED" << "DanmakuChConvert.off";
        QTest::newRow("convert traditional") << "chConvert" << "toTraditional" << "DanmakuChConvert.toTraditional";
        QTest::newRow("double tap trimmed") << "doubleTap" << " playPause " << "DoubleTapAction.playPause";
        QTest::newRow("double tap unknown") << "doubleTap" << "skip" << "DoubleTapAction.none";
        QTest::newRow("return home trimmed") << "returnHome" << " keepPlaying " << "ReturnHomeBehavior.keepPlaying";
        QTest::newRow("return home other") << "returnHome" << "resume" << "ReturnHomeBehavior.pause";
    }
    void idRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(readWith(rule, id), expected);
    }

    void storedIdsReadBack()
    {
        // Each list is written out by hand, so a value added to an enum is not checked until it is
        // added here too. Two values sharing one written id would fail, since the parser can
        // return just one of them.
        checkIdsRoundTrip({PlayerCore::Mpv, PlayerCore::Exo}, playerCoreFromId);
        checkIdsRoundTrip({VideoVersionPreference::DefaultVersion, VideoVersionPreference::HighestResolution,
                           VideoVersionPreference::LowestBitrate, VideoVersionPreference::PreferHevc,
                           VideoVersionPreference::PreferAvc},
                          videoVersionPreferenceFromId);
        checkIdsRoundTrip({PlaybackBufferPreset::SeekFast, PlaybackBufferPreset::Balanced, PlaybackBufferPreset::Stable,
                           PlaybackBufferPreset::Custom},
                          playbackBufferPresetFromId);
        checkIdsRoundTrip({UiTemplate::CandyGlass, UiTemplate::StickerJournal, UiTemplate::NeonHud,
                           UiTemplate::MinimalCovers, UiTemplate::WashiWatercolor, UiTemplate::PixelArcade,
                           UiTemplate::MangaStoryboard, UiTemplate::ProTool},
                          uiTemplateFromId);
        checkIdsRoundTrip({TvBackgroundMode::None, TvBackgroundMode::SolidColor, TvBackgroundMode::Image,
                           TvBackgroundMode::RandomApi},
                          tvBackgroundModeFromId);
        checkIdsRoundTrip({Anime4kPreset::Off, Anime4kPreset::A, Anime4kPreset::B, Anime4kPreset::C, Anime4kPreset::AA,
                           Anime4kPreset::BB, Anime4kPreset::CA},
                          anime4kPresetFromId);
        checkIdsRoundTrip({DanmakuMatchMode::Auto, DanmakuMatchMode::FileNameOnly, DanmakuMatchMode::HashAndFileName},
                          danmakuMatchModeFromId);
        checkIdsRoundTrip({DanmakuChConvert::Off, DanmakuChConvert::ToSimplified, DanmakuChConvert::ToTraditional},
                          danmakuChConvertFromId);
        checkIdsRoundTrip({DoubleTapAction::None, DoubleTapAction::PlayPause, DoubleTapAction::SeekBackward,
                           DoubleTapAction::SeekForward},
                          doubleTapActionFromId);
    }

    void labels()
    {
        // In system mode the given address is left out of the label; in custom mode it is
        // appended, or replaced by a "not filled in" text when empty.
        QCOMPARE(label(PlaybackProxyMode::System, u"http://p:1"), u"系统代理");
        QCOMPARE(label(PlaybackProxyMode::Custom, u""), u"自定义：未填写");
        QCOMPARE(label(PlaybackProxyMode::Custom, u"socks5://127.0.0.1:1080"), u"自定义：socks5://127.0.0.1:1080");
        QCOMPARE(label(UiTemplate::ProTool), u"专业工具｜桌面优先");
        QCOMPARE(label(DanmakuMatchMode::HashAndFileName), u"哈希值 + 文件名");
        QCOMPARE(label(Anime4kPreset::CA), u"C+A");
        QCOMPARE(toId(UiTemplate::WashiWatercolor), u"washi");
        QCOMPARE(toId(VideoVersionPreference::DefaultVersion), u"default");
    }

    void suggestedRatios()
    {
        // The three ratios lie within the 0 to 0.3 that PlaybackBufferSplit keeps, so it passes
        // them on unchanged: 0.05 of 500 MB is 25 MB back.
        QCOMPARE(suggestedBackRatio(PlaybackBufferPreset::SeekFast), std::optional<double>(0.05));
        QCOMPARE(suggestedBackRatio(PlaybackBufferPreset::Balanced), std::optional<double>(0.15));
        QCOMPARE(suggestedBackRatio(PlaybackBufferPreset::Stable), std::optional<double>(0.25));
        // Custom has no ratio to suggest, and a caller must handle the empty optional instead of
        // reading it as 0.
        QCOMPARE(suggestedBackRatio(PlaybackBufferPreset::Custom), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
