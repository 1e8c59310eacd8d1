/*
 * Names the entries under which the application settings are kept, so that the code that reads a
 * setting and the code that writes it use the same text. AppState's loading code looks up each
 * setting through these constants and supplies a fallback where an entry is missing. The texts are
 * the persisted format: changing one makes the value saved under the old text unreachable unless a
 * migration reads it, which is what the legacy constants are for. Constants marked as secret also
 * name entries in the secret store.
 */
#pragma once

#include <QLatin1String>

// Settings-store keys of the persisted application settings.
namespace tavimo::settings_keys {

// Playback, buffer and proxy.
inline constexpr QLatin1String playerCore{"playerCore_v1"};
inline constexpr QLatin1String preferHardwareDecode{"preferHardwareDecode_v1"};
inline constexpr QLatin1String preferredAudioLang{"preferredAudioLang_v1"};
inline constexpr QLatin1String preferredSubtitleLang{"preferredSubtitleLang_v1"};
inline constexpr QLatin1String preferredVideoVersion{"preferredVideoVersion_v1"};
// Loaded as 500 when missing and limited to 200 to 2048. A value outside that range is corrected
// in the store as well, so 4096 becomes 2048 in both places.
inline constexpr QLatin1String mpvCacheSizeMb{"mpvCacheSizeMb_v1"};
inline constexpr QLatin1String playbackBufferPreset{"playbackBufferPreset_v1"};
// The fallback depends on the buffer preset, so the preset has to be read before this key. The
// loaded ratio is kept within 0.0 to 0.3.
inline constexpr QLatin1String playbackBufferBackRatio{"playbackBufferBackRatio_v1"};
inline constexpr QLatin1String flushBufferOnSeek{"flushBufferOnSeek_v1"};
inline constexpr QLatin1String unlimitedStreamCache{"unlimitedStreamCache_v1"};
// Read only when unlimitedStreamCache is missing; its value is then copied to the new key. The
// constant's name and its text differ on purpose of lookup: the text must stay as old stores have
// it.
inline constexpr QLatin1String legacyUnlimitedCoverCache{"unlimitedCoverCache_v1"};
inline constexpr QLatin1String autoSkipIntro{"autoSkipIntro_v1"};
inline constexpr QLatin1String preloadEnabled{"preloadEnabled_v1"};
// A percentage limited to 75 to 100, with 90 for a missing entry. A stored 50 is rewritten as 75
// on load.
inline constexpr QLatin1String markPlayedThresholdPercent{"markPlayedThresholdPercent_v1"};
inline constexpr QLatin1String playbackProxyMode{"playbackProxyMode_v1"};
// Holds the normalized form. An entry that normalizes to nothing is removed on load.
inline constexpr QLatin1String playbackProxyUrl{"playbackProxyUrl_v1"};
inline constexpr QLatin1String externalMpvPath{"externalMpvPath_v1"};
inline constexpr QLatin1String anime4kPreset{"anime4kPreset_v1"};
inline constexpr QLatin1String allowBadCertificates{"allowBadCertificates_v1"};

// Danmaku.
inline constexpr QLatin1String danmakuEnabled{"danmakuEnabled_v1"};
// A missing entry means Online, while an entry that exists goes through the id decoder, even when
// its text is empty.
inline constexpr QLatin1String danmakuLoadMode{"danmakuLoadMode_v1"};
inline constexpr QLatin1String danmakuApiUrls{"danmakuApiUrls_v1"};
// The value belongs in the secret store under this same text. An entry of this name in the
// settings store is a clear-text leftover that loadSecret moves over.
inline constexpr QLatin1String danmakuAppId{"danmakuAppId_v1"};         // secret
inline constexpr QLatin1String danmakuAppSecret{"danmakuAppSecret_v1"}; // secret
inline constexpr QLatin1String danmakuOpacity{"danmakuOpacity_v1"};
inline constexpr QLatin1String danmakuScale{"danmakuScale_v1"};
inline constexpr QLatin1String danmakuSpeed{"danmakuSpeed_v1"};
inline constexpr QLatin1String danmakuBold{"danmakuBold_v1"};
// The three line limits share a fallback of 30 and a range of 10 to 200.
inline constexpr QLatin1String danmakuMaxLines{"danmakuMaxLines_v1"};
inline constexpr QLatin1String danmakuTopMaxLines{"danmakuTopMaxLines_v1"};
inline constexpr QLatin1String danmakuBottomMaxLines{"danmakuBottomMaxLines_v1"};
inline constexpr QLatin1String danmakuRememberSelectedSource{"danmakuRememberSelectedSource_v1"};
inline constexpr QLatin1String danmakuLastSelectedSourceName{"danmakuLastSelectedSourceName_v1"};
inline constexpr QLatin1String danmakuMergeDuplicates{"danmakuMergeDuplicates_v1"};
inline constexpr QLatin1String danmakuMergeRelated{"danmakuMergeRelated_v1"};
inline constexpr QLatin1String danmakuShowHeatmap{"danmakuShowHeatmap_v1"};
inline constexpr QLatin1String danmakuPreventOverlap{"danmakuPreventOverlap_v1"};
inline constexpr QLatin1String danmakuBlockWords{"danmakuBlockWords_v1"};
inline constexpr QLatin1String danmakuMatchMode{"danmakuMatchMode_v1"};
inline constexpr QLatin1String danmakuChConvert{"danmakuChConvert_v1"};

// Appearance and general.
inline constexpr QLatin1String themeMode{"themeMode_v1"};
inline constexpr QLatin1String uiScaleFactor{"uiScaleFactor_v1"};
inline constexpr QLatin1String desktopUiLanguage{"desktopUiLanguage_v1"};
inline constexpr QLatin1String dynamicColor{"dynamicColor_v1"};
inline constexpr QLatin1String compactMode{"compactMode_v1"};
inline constexpr QLatin1String uiTemplate{"uiTemplate_v1"};
// Consulted only while uiTemplate has no entry; the decoded template is then written under the new
// key.
inline constexpr QLatin1String legacyThemeTemplate{"themeTemplate_v1"};
inline constexpr QLatin1String appIconId{"appIconId_v1"};
inline constexpr QLatin1String serverListLayout{"serverListLayout_v1"};
inline constexpr QLatin1String enableBlurEffects{"enableBlurEffects_v1"};
inline constexpr QLatin1String desktopBackgroundImage{"desktopBackgroundImage_v1"};
inline constexpr QLatin1String desktopBackgroundOpacity{"desktopBackgroundOpacity_v1"};
inline constexpr QLatin1String desktopBackgroundBlurSigma{"desktopBackgroundBlurSigma_v1"};
inline constexpr QLatin1String showHomeLibraryQuickAccess{"showHomeLibraryQuickAccess_v1"};
inline constexpr QLatin1String showHomeRandomRecommendations{"showHomeRandomRecommendations_v1"};
inline constexpr QLatin1String libraryFilterPanelPinned{"libraryFilterPanelPinned_v1"};
inline constexpr QLatin1String libraryCustomPrefixFiltersEnabled{"libraryCustomPrefixFiltersEnabled_v1"};
inline constexpr QLatin1String serverIconLibraryUrls{"serverIconLibraryUrls_v1"};
inline constexpr QLatin1String autoUpdateEnabled{"autoUpdateEnabled_v1"};
// This text also serves as a quiet key prefix in AppState, so a new key that begins with it would
// fall under the same rule.
inline constexpr QLatin1String autoUpdateLastCheckedAtMs{"autoUpdateLastCheckedAtMs_v1"};

// Interaction and player controls.
inline constexpr QLatin1String gestureBrightness{"gestureBrightness_v1"};
inline constexpr QLatin1String gestureVolume{"gestureVolume_v1"};
inline constexpr QLatin1String gestureSeek{"gestureSeek_v1"};
inline constexpr QLatin1String gestureLongPressSpeed{"gestureLongPressSpeed_v1"};
inline constexpr QLatin1String longPressSpeedMultiplier{"longPressSpeedMultiplier_v1"};
inline constexpr QLatin1String longPressSlideSpeed{"longPressSlideSpeed_v1"};
inline constexpr QLatin1String doubleTapLeft{"doubleTapLeft_v1"};
inline constexpr QLatin1String doubleTapCenter{"doubleTapCenter_v1"};
inline constexpr QLatin1String doubleTapRight{"doubleTapRight_v1"};
// Without an entry the default depends on the platform, so its absence carries meaning.
inline constexpr QLatin1String returnHomeBehavior{"returnHomeBehavior_v1"};
inline constexpr QLatin1String showSystemTimeInControls{"showSystemTimeInControls_v1"};
inline constexpr QLatin1String showBufferSpeed{"showBufferSpeed_v1"};
// A fraction of a second is allowed: the value is read as a double between 0.2 and 3.0.
inline constexpr QLatin1String bufferSpeedRefreshSeconds{"bufferSpeedRefreshSeconds_v1"};
inline constexpr QLatin1String showBatteryInControls{"showBatteryInControls_v1"};
inline constexpr QLatin1String seekBackwardSeconds{"seekBackwardSeconds_v1"};
inline constexpr QLatin1String seekForwardSeconds{"seekForwardSeconds_v1"};
inline constexpr QLatin1String forceRemoteControlKeys{"forceRemoteControlKeys_v1"};
// Holds JSON text. Text that cannot be parsed is removed on load and the default bindings apply.
inline constexpr QLatin1String desktopShortcutBindings{"desktopShortcutBindings_v1"};
inline constexpr QLatin1String episodePickerShowTitle{"episodePickerShowTitle_v1"};
// A fallback for episodePickerShowTitle that is read but not copied, so it must remain readable
// for stores that have only this entry.
inline constexpr QLatin1String legacyEpisodePickerShowCover{"episodePickerShowCover_v1"};

// TV section.
inline constexpr QLatin1String tvRemoteEnabled{"tvRemoteEnabled_v1"};
inline constexpr QLatin1String tvBuiltInProxyEnabled{"tvBuiltInProxyEnabled_v1"};
inline constexpr QLatin1String tvBackgroundMode{"tvBackgroundMode_v1"};
inline constexpr QLatin1String tvBackgroundColor{"tvBackgroundColor_v1"};
inline constexpr QLatin1String tvBackgroundImage{"tvBackgroundImage_v1"};
inline constexpr QLatin1String tvBackgroundRandomApiUrl{"tvBackgroundRandomApiUrl_v1"};
inline constexpr QLatin1String tvBackgroundRandomNonce{"tvBackgroundRandomNonce_v1"};
inline constexpr QLatin1String tvBackgroundOpacity{"tvBackgroundOpacity_v1"};
inline constexpr QLatin1String tvBackgroundBlurSigma{"tvBackgroundBlurSigma_v1"};
// Handled like the two danmaku credentials: the secret store holds it, under this text.
inline constexpr QLatin1String tmdbApiKey{"tmdbApiKey_v1"}; // secret

} // namespace tavimo::settings_keys
