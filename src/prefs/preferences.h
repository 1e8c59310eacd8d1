#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Stored enumerations of the general, playback, appearance and TV settings. Each has its stored
// id (toId), its settings-page label (label), its text form ("Type.value") and a tolerant reader
// that maps anything unknown, a null view included, onto the type's fallback value.
namespace tavimo {

enum class ThemeMode { System, Light, Dark };
QString toId(ThemeMode mode);
QString textForm(ThemeMode mode);

enum class PlayerCore { Mpv, Exo };
QString toId(PlayerCore core);
QString label(PlayerCore core);
QString textForm(PlayerCore core);
// Exactly "exo" gives Exo; anything else Mpv.
PlayerCore playerCoreFromId(QStringView id);

enum class VideoVersionPreference { DefaultVersion, HighestResolution, LowestBitrate, PreferHevc, PreferAvc };
QString toId(VideoVersionPreference preference);
QString label(VideoVersionPreference preference);
QString textForm(VideoVersionPreference preference);
// Exact match; anything else DefaultVersion.
VideoVersionPreference videoVersionPreferenceFromId(QStringView id);

enum class PlaybackBufferPreset { SeekFast, Balanced, Stable, Custom };
QString toId(PlaybackBufferPreset preset);
QString label(PlaybackBufferPreset preset);
QString textForm(PlaybackBufferPreset preset);
// The back share of the cache that the preset stands for; none for Custom.
std::optional<double> suggestedBackRatio(PlaybackBufferPreset preset);
// Trimmed, then exact; anything else SeekFast.
PlaybackBufferPreset playbackBufferPresetFromId(QStringView id);

enum class PlaybackProxyMode { System, Custom };
QString toId(PlaybackProxyMode mode);
// Custom shows its URL, or that none was filled in.
QString label(PlaybackProxyMode mode, QStringView proxyUrl);
QString textForm(PlaybackProxyMode mode);
// Trimmed; exactly "custom" gives Custom, anything else System.
PlaybackProxyMode playbackProxyModeFromId(QStringView id);

enum class UiTemplate {
    CandyGlass, StickerJournal, NeonHud, MinimalCovers, WashiWatercolor, PixelArcade, MangaStoryboard, ProTool
};
QString toId(UiTemplate uiTemplate);
QString label(UiTemplate uiTemplate);
QString textForm(UiTemplate uiTemplate);
// Exact; the ids of earlier versions ("default", "warm", "cool", "kawaii") still read; anything
// else CandyGlass.
UiTemplate uiTemplateFromId(QStringView id);

enum class ServerListLayout { Grid, List };
QString toId(ServerListLayout layout);
QString textForm(ServerListLayout layout);
// Exactly "list" gives List; anything else Grid.
ServerListLayout serverListLayoutFromId(QStringView id);

enum class TvBackgroundMode { None, SolidColor, Image, RandomApi };
QString toId(TvBackgroundMode mode);
QString label(TvBackgroundMode mode);
QString textForm(TvBackgroundMode mode);
// Trimmed and lower-cased; anything else None.
TvBackgroundMode tvBackgroundModeFromId(QStringView id);

} // namespace tavimo
