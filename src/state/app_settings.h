/*
 * Holds the user's settings as plain values, each with its default beside it, so a
 * default-constructed AppSettings is complete before anything is loaded. Most defaults are
 * constants, but the icon-library address and the return-home behaviour come from function calls
 * made at each construction. No range is enforced here, so whoever assigns a field has to keep its
 * value sensible.
 */
#pragma once

#include "prefs/anime4k_preferences.h"
#include "prefs/danmaku_preferences.h"
#include "prefs/desktop_shortcuts.h"
#include "prefs/interaction_preferences.h"
#include "prefs/preferences.h"

#include <QString>
#include <QStringList>

namespace tavimo {

// A view on a literal, which owns nothing; the fields that start from it take their own QString
// through toString().
inline constexpr QStringView defaultDanmakuApiUrl = u"https://api.dandanplay.net";
inline constexpr QStringView defaultTvBackgroundRandomApiUrl = u"https://picsum.photos/1920/1080";
// The icon-library list published with the edition's own repository.
QString defaultServerIconLibraryUrl();

// Every persisted user setting, initialised to its construction default. AppState owns the one
// live copy; the secrets among them (danmakuAppId, danmakuAppSecret, tmdbApiKey) are held here in
// memory only.
struct AppSettings
{
    // Playback, buffer and proxy.
    PlayerCore playerCore = PlayerCore::Mpv;
    bool preferHardwareDecode = true;
    QString preferredAudioLang;
    QString preferredSubtitleLang;
    VideoVersionPreference preferredVideoVersion = VideoVersionPreference::DefaultVersion;
    int mpvCacheSizeMb = 500;
    PlaybackBufferPreset playbackBufferPreset = PlaybackBufferPreset::SeekFast;
    // A fraction, 0.05 being five per cent, unlike markPlayedThresholdPercent, which counts whole
    // per cents.
    double playbackBufferBackRatio = 0.05;
    bool flushBufferOnSeek = true;
    bool unlimitedStreamCache = false;
    bool autoSkipIntro = false;
    bool preloadEnabled = false;
    int markPlayedThresholdPercent = 90;
    PlaybackProxyMode playbackProxyMode = PlaybackProxyMode::System;
    QString playbackProxyUrl;
    QString externalMpvPath;
    Anime4kPreset anime4kPreset = Anime4kPreset::Off;
    bool allowBadCertificates = false;

    // Danmaku.
    bool danmakuEnabled = true;
    DanmakuLoadMode danmakuLoadMode = DanmakuLoadMode::Online;
    QStringList danmakuApiUrls{defaultDanmakuApiUrl.toString()};
    // Code that writes settings out must leave this field, danmakuAppSecret and tmdbApiKey aside,
    // and a copy of the struct carries all three with it.
    QString danmakuAppId;
    QString danmakuAppSecret;
    double danmakuOpacity = 1.0;
    double danmakuScale = 1.0;
    double danmakuSpeed = 1.0;
    bool danmakuBold = true;
    int danmakuMaxLines = 30;
    int danmakuTopMaxLines = 30;
    int danmakuBottomMaxLines = 30;
    bool danmakuRememberSelectedSource = false;
    QString danmakuLastSelectedSourceName;
    bool danmakuMergeDuplicates = false;
    bool danmakuMergeRelated = true;
    bool danmakuShowHeatmap = true;
    bool danmakuPreventOverlap = true;
    QString danmakuBlockWords;
    DanmakuMatchMode danmakuMatchMode = DanmakuMatchMode::Auto;
    DanmakuChConvert danmakuChConvert = DanmakuChConvert::Off;

    // Appearance and general.
    ThemeMode themeMode = ThemeMode::System;
    double uiScaleFactor = 1.0;
    QString desktopUiLanguage = QStringLiteral("zhCn");
    bool useDynamicColor = true;
    bool compactMode = true;
    UiTemplate uiTemplate = UiTemplate::CandyGlass;
    // Kept as text and expected to be one of allowedAppIconIds; renaming "default" there means
    // changing it here too.
    QString appIconId = QStringLiteral("default");
    ServerListLayout serverListLayout = ServerListLayout::Grid;
    bool enableBlurEffects = true;
    QString desktopBackgroundImage;
    double desktopBackgroundOpacity = 0.65;
    double desktopBackgroundBlurSigma = 12.0;
    bool showHomeLibraryQuickAccess = true;
    bool showHomeRandomRecommendations = true;
    bool libraryFilterPanelPinned = false;
    bool libraryCustomPrefixFiltersEnabled = false;
    // Reads AppConfig::current(), so the configuration has to be usable before the first
    // AppSettings is constructed.
    QStringList serverIconLibraryUrls{defaultServerIconLibraryUrl()};
    bool autoUpdateEnabled = false;
    // Milliseconds need 64 bits: a 32-bit signed count would run out after about 24.8 days.
    qint64 autoUpdateLastCheckedAtMs = 0; // 0: never

    // Interaction and player controls.
    bool gestureBrightness = true;
    bool gestureVolume = true;
    bool gestureSeek = true;
    bool gestureLongPressSpeed = true;
    double longPressSpeedMultiplier = 2.0;
    bool longPressSlideSpeed = true;
    DoubleTapAction doubleTapLeft = DoubleTapAction::SeekBackward;
    DoubleTapAction doubleTapCenter = DoubleTapAction::PlayPause;
    DoubleTapAction doubleTapRight = DoubleTapAction::SeekForward;
    // Chosen by a function for the platform, so this default can differ between builds, and tests
    // should not assume one value.
    ReturnHomeBehavior returnHomeBehavior = defaultReturnHomeBehaviorForPlatform();
    bool showSystemTimeInControls = false;
    bool showBufferSpeed = true;
    // Fractional, so that 0.5 can mean half a second; the seek steps below are whole seconds.
    double bufferSpeedRefreshSeconds = 0.5;
    bool showBatteryInControls = false;
    int seekBackwardSeconds = 10;
    int seekForwardSeconds = 20;
    bool forceRemoteControlKeys = false;
    DesktopShortcutBindings desktopShortcutBindings = DesktopShortcutBindings::defaults();
    bool episodePickerShowTitle = true;

    // TV section.
    bool tvRemoteEnabled = false;
    bool tvBuiltInProxyEnabled = false;
    TvBackgroundMode tvBackgroundMode = TvBackgroundMode::None;
    // Alpha 0xFF is opaque, and red, green and blue are 11 each. The value is 4278913803, above
    // the largest signed 32-bit number, hence qint64; narrowing it to int would turn it negative.
    qint64 tvBackgroundColor = 0xFF0B0B0B; // ARGB
    QString tvBackgroundImage;
    QString tvBackgroundRandomApiUrl = defaultTvBackgroundRandomApiUrl.toString();
    qint64 tvBackgroundRandomNonce = 0;
    double tvBackgroundOpacity = 1.0;
    double tvBackgroundBlurSigma = 0.0;
    QString tmdbApiKey;
};

} // namespace tavimo
