/*
 * Maps the stored enumerations of the settings to text and back through constant tables. toId,
 * label and textForm pick a row by the enum value's index, whereas the readers compare the
 * incoming id with the id column or with a single literal. A reader falls back to a fixed value
 * when nothing matches, so callers get a valid enum value from any text. The readers differ in
 * what they tolerate: some trim, one also ignores case, and the rest demand the exact id.
 */
#include "prefs/preferences.h"

#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "prefs/enum_table.h"

namespace tavimo {

using detail::EnumRow;
using detail::findById;
using detail::rowOf;
using detail::textFormOf;

namespace {

// A row's position must equal its enum value, here as in the other tables read through rowOf; a
// value beyond the table gets the first row.
constexpr EnumRow<ThemeMode> themeModes[] = {
    {ThemeMode::System, u"system", u"system", u"system"},
    {ThemeMode::Light, u"light", u"light", u"light"},
    {ThemeMode::Dark, u"dark", u"dark", u"dark"},
};

constexpr EnumRow<PlayerCore> playerCores[] = {
    {PlayerCore::Mpv, u"mpv", u"mpv", u"内核：mpv"},
    {PlayerCore::Exo, u"exo", u"exo", u"内核：Exo"},
};

// Name and id differ in the first row: textForm gives "VideoVersionPreference.defaultVersion", but
// toId gives "default". If an id is changed, settings stored under the old one read as the
// fallback.
constexpr EnumRow<VideoVersionPreference> videoVersionPreferences[] = {
    {VideoVersionPreference::DefaultVersion, u"defaultVersion", u"default", u"默认"},
    {VideoVersionPreference::HighestResolution, u"highestResolution", u"highestResolution", u"最高分辨率"},
    {VideoVersionPreference::LowestBitrate, u"lowestBitrate", u"lowestBitrate", u"最低码率"},
    {VideoVersionPreference::PreferHevc, u"preferHevc", u"preferHevc", u"优先 HEVC"},
    {VideoVersionPreference::PreferAvc, u"preferAvc", u"preferAvc", u"优先 AVC"},
};

constexpr EnumRow<PlaybackBufferPreset> playbackBufferPresets[] = {
    {PlaybackBufferPreset::SeekFast, u"seekFast", u"seekFast", u"拖动秒开"},
    {PlaybackBufferPreset::Balanced, u"balanced", u"balanced", u"均衡"},
    {PlaybackBufferPreset::Stable, u"stable", u"stable", u"稳定优先"},
    {PlaybackBufferPreset::Custom, u"custom", u"custom", u"自定义"},
};

constexpr EnumRow<PlaybackProxyMode> playbackProxyModes[] = {
    {PlaybackProxyMode::System, u"system", u"system", u"系统代理"},
    {PlaybackProxyMode::Custom, u"custom", u"custom", u"自定义："},
};

// The ids are not the names here: NeonHud is "neonHud" in its text form and "hud" in storage.
constexpr EnumRow<UiTemplate> uiTemplates[] = {
    {UiTemplate::CandyGlass, u"candyGlass", u"candy", u"可爱二次元｜糖果玻璃"},
    {UiTemplate::StickerJournal, u"stickerJournal", u"sticker", u"可爱二次元｜贴纸手帐"},
    {UiTemplate::NeonHud, u"neonHud", u"hud", u"赛博霓虹｜HUD 控制台"},
    {UiTemplate::MinimalCovers, u"minimalCovers", u"minimal", u"极简高级｜纯净封面墙"},
    {UiTemplate::WashiWatercolor, u"washiWatercolor", u"washi", u"日系清淡｜和纸水彩"},
    {UiTemplate::PixelArcade, u"pixelArcade", u"pixel", u"复古像素｜街机风"},
    {UiTemplate::MangaStoryboard, u"mangaStoryboard", u"manga", u"漫画分镜｜黑白网点"},
    {UiTemplate::ProTool, u"proTool", u"pro", u"专业工具｜桌面优先"},
};

// Template ids written by earlier versions.
constexpr EnumRow<UiTemplate> legacyUiTemplates[] = {
    {UiTemplate::MinimalCovers, u"minimalCovers", u"default", u""},
    {UiTemplate::WashiWatercolor, u"washiWatercolor", u"warm", u""},
    {UiTemplate::NeonHud, u"neonHud", u"cool", u""},
    {UiTemplate::CandyGlass, u"candyGlass", u"kawaii", u""},
};

constexpr EnumRow<ServerListLayout> serverListLayouts[] = {
    {ServerListLayout::Grid, u"grid", u"grid", u"grid"},
    {ServerListLayout::List, u"list", u"list", u"list"},
};

// Ids must stay lower-case, because the reader lower-cases its input before it searches this
// table.
constexpr EnumRow<TvBackgroundMode> tvBackgroundModes[] = {
    {TvBackgroundMode::None, u"none", u"none", u"无"},
    {TvBackgroundMode::SolidColor, u"solidColor", u"solid", u"纯色"},
    {TvBackgroundMode::Image, u"image", u"image", u"图片"},
    {TvBackgroundMode::RandomApi, u"randomApi", u"random", u"随机 API"},
};

} // namespace

QString toId(ThemeMode mode) { return rowOf(themeModes, mode).id.toString(); }
QString textForm(ThemeMode mode) { return textFormOf(u"ThemeMode", themeModes, mode); }

QString toId(PlayerCore core) { return rowOf(playerCores, core).id.toString(); }
QString label(PlayerCore core) { return rowOf(playerCores, core).label.toString(); }
QString textForm(PlayerCore core) { return textFormOf(u"PlayerCore", playerCores, core); }
// Nothing is trimmed, so "exo" with a blank in front reads as Mpv.
PlayerCore playerCoreFromId(QStringView id) { return id == u"exo" ? PlayerCore::Exo : PlayerCore::Mpv; }

QString toId(VideoVersionPreference preference) { return rowOf(videoVersionPreferences, preference).id.toString(); }
QString label(VideoVersionPreference preference)
{
    return rowOf(videoVersionPreferences, preference).label.toString();
}
QString textForm(VideoVersionPreference preference)
{
    return textFormOf(u"VideoVersionPreference", videoVersionPreferences, preference);
}
VideoVersionPreference videoVersionPreferenceFromId(QStringView id)
{
    return findById(videoVersionPreferences, id).value_or(VideoVersionPreference::DefaultVersion);
}

QString toId(PlaybackBufferPreset preset) { return rowOf(playbackBufferPresets, preset).id.toString(); }
QString label(PlaybackBufferPreset preset) { return rowOf(playbackBufferPresets, preset).label.toString(); }
QString textForm(PlaybackBufferPreset preset)
{
    return textFormOf(u"PlaybackBufferPreset", playbackBufferPresets, preset);
}
std::optional<double> suggestedBackRatio(PlaybackBufferPreset preset)
{
    // These shares lie within the 0 to 0.3 that PlaybackBufferSplit::from accepts, so it takes
    // them unchanged: Balanced with 500 MB gives 75 MB back and 425 MB forward.
    switch (preset) {
    case PlaybackBufferPreset::SeekFast: return 0.05;
    case PlaybackBufferPreset::Balanced: return 0.15;
    case PlaybackBufferPreset::Stable: return 0.25;
    case PlaybackBufferPreset::Custom: return std::nullopt;
    }
    // Reached only by a value outside the enum, such as one cast from a stray integer.
    return std::nullopt;
}
PlaybackBufferPreset playbackBufferPresetFromId(QStringView id)
{
    const QString trimmed = trimText(id);
    return findById(playbackBufferPresets, trimmed).value_or(PlaybackBufferPreset::SeekFast);
}

QString toId(PlaybackProxyMode mode) { return rowOf(playbackProxyModes, mode).id.toString(); }
QString label(PlaybackProxyMode mode, QStringView proxyUrl)
{
    if (mode == PlaybackProxyMode::System)
        return rowOf(playbackProxyModes, mode).label.toString();
    // Only an empty URL counts as not filled in; one made of blanks is shown as it is.
    return u"自定义：" + (proxyUrl.isEmpty() ? QStringLiteral("未填写") : proxyUrl.toString());
}
QString textForm(PlaybackProxyMode mode) { return textFormOf(u"PlaybackProxyMode", playbackProxyModes, mode); }
PlaybackProxyMode playbackProxyModeFromId(QStringView id)
{
    // Case counts, so "Custom" reads as System.
    return trimText(id) == u"custom" ? PlaybackProxyMode::Custom : PlaybackProxyMode::System;
}

QString toId(UiTemplate uiTemplate) { return rowOf(uiTemplates, uiTemplate).id.toString(); }
QString label(UiTemplate uiTemplate) { return rowOf(uiTemplates, uiTemplate).label.toString(); }
QString textForm(UiTemplate uiTemplate) { return textFormOf(u"UiTemplate", uiTemplates, uiTemplate); }
UiTemplate uiTemplateFromId(QStringView id)
{
    // No id stands in both tables, so the order of the two searches changes no result now, but a
    // new template given the id "warm" would read as WashiWatercolor. Since toId knows only the
    // current ids, an old "warm" is written back as "washi".
    if (const auto legacy = findById(legacyUiTemplates, id))
        return *legacy;
    return findById(uiTemplates, id).value_or(UiTemplate::CandyGlass);
}

QString toId(ServerListLayout layout) { return rowOf(serverListLayouts, layout).id.toString(); }
QString textForm(ServerListLayout layout) { return textFormOf(u"ServerListLayout", serverListLayouts, layout); }
ServerListLayout serverListLayoutFromId(QStringView id)
{
    return id == u"list" ? ServerListLayout::List : ServerListLayout::Grid;
}

QString toId(TvBackgroundMode mode) { return rowOf(tvBackgroundModes, mode).id.toString(); }
QString label(TvBackgroundMode mode) { return rowOf(tvBackgroundModes, mode).label.toString(); }
QString textForm(TvBackgroundMode mode) { return textFormOf(u"TvBackgroundMode", tvBackgroundModes, mode); }
TvBackgroundMode tvBackgroundModeFromId(QStringView id)
{
    // " Solid " becomes "solid" and gives SolidColor, while the name "solidColor" becomes
    // "solidcolor", matches no id and gives None.
    const QString normalized = trimText(id).toLower();
    return findById(tvBackgroundModes, normalized).value_or(TvBackgroundMode::None);
}

} // namespace tavimo
