/*
 * Converts the settings to the JSON of a backup and reads them back, along with the playback
 * overrides for each series. toJson and read are mirror images tied together by their key names,
 * so a key changed in one has to change in the other. read works on a copy of the current settings
 * and gives most fields the document's value or a fixed default, clamped or normalised, so a
 * missing key usually means the default and not the current value; secrets are an exception.
 * Nothing is applied or stored here: the functions only return values.
 */
#include "state/backup_settings.h"

#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "state/app_icon_ids.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "state/backup_value_reader.h"

#include <QJsonArray>

#include <algorithm>

namespace tavimo {

namespace {

using R = BackupValueReader;

// Shared by the reader and the writer of the overrides. The writer emits the indexes in this
// order.
constexpr QStringView overrideIndexKeys[] = {u"mediaSourceIndex", u"audioStreamIndex", u"subtitleStreamIndex"};

// A section that is missing or has the wrong type becomes an empty object, so its fields take the
// same fallbacks as single missing keys and read needs no separate branch.
QJsonObject objectOrEmpty(const QJsonValue &value) { return value.isObject() ? value.toObject() : QJsonObject{}; }

// Trims the end only, so leading whitespace survives: " a b \n" becomes " a b". U+FEFF is tested
// separately because isSpace() does not count it as a space. Text made of nothing else ends as an
// empty string.
QString trimEnd(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1].isSpace() || text[end - 1] == QChar(0xFEFF)))
        --end;
    return text.left(end);
}

// The fallback passes through the clamp too, so it has to lie within the range to come out
// unchanged. A uiScaleFactor of 3.5 with the range 0.25 to 2.0 gives 2.0.
double clampedDouble(const QJsonObject &o, QStringView key, double fallback, double lo, double hi)
{
    return std::clamp(R::readDouble(o.value(key), fallback), lo, hi);
}

// Clamps as a 64-bit number and narrows afterwards. An mpvCacheSizeMb of 5000000000 therefore
// becomes the limit 2048; narrowed first, it would turn into an unrelated number.
int clampedInt(const QJsonObject &o, QStringView key, qint64 fallback, qint64 lo, qint64 hi)
{
    return int(std::clamp(R::readInt(o.value(key), fallback), lo, hi));
}

bool boolOf(const QJsonObject &o, QStringView key, bool fallback) { return R::readBool(o.value(key), fallback); }
QString textOf(const QJsonObject &o, QStringView key) { return R::text(o.value(key)); }
QString trimmedOf(const QJsonObject &o, QStringView key) { return trimText(R::text(o.value(key))); }

// Keeps two cases apart: none means that the document says nothing about the secret, while an
// empty string is a value of its own and replaces the current one.
std::optional<QString> secretOf(const QJsonObject &o, QStringView key)
{
    const QJsonValue v = o.value(key);
    if (R::isMissingOrNull(v))
        return std::nullopt;
    return trimText(R::text(v));
}

} // namespace

// Without secrets, the keys "appId", "appSecret" and "tmdbApiKey" are left out altogether. Writing
// them empty would not do, because read takes an empty string as the new value and would clear
// what the importing installation holds.
OrderedJsonObject BackupSettings::toJson(const AppSettings &s, bool withSecrets)
{
    OrderedJsonObject data;
    data.insert(u"themeMode"_qs, toId(s.themeMode));
    data.insert(u"uiScaleFactor"_qs, s.uiScaleFactor);
    data.insert(u"desktopUiLanguage"_qs, s.desktopUiLanguage);
    data.insert(u"useDynamicColor"_qs, s.useDynamicColor);
    data.insert(u"compactMode"_qs, s.compactMode);
    data.insert(u"uiTemplate"_qs, toId(s.uiTemplate));
    // The same value under a second key. read looks at "themeTemplate" only when "uiTemplate" is
    // missing or null.
    data.insert(u"themeTemplate"_qs, toId(s.uiTemplate));
    data.insert(u"preferHardwareDecode"_qs, s.preferHardwareDecode);
    data.insert(u"playerCore"_qs, toId(s.playerCore));
    data.insert(u"preferredAudioLang"_qs, s.preferredAudioLang);
    data.insert(u"preferredSubtitleLang"_qs, s.preferredSubtitleLang);
    data.insert(u"preferredVideoVersion"_qs, toId(s.preferredVideoVersion));
    data.insert(u"appIconId"_qs, s.appIconId);
    data.insert(u"serverListLayout"_qs, toId(s.serverListLayout));
    data.insert(u"mpvCacheSizeMb"_qs, s.mpvCacheSizeMb);
    data.insert(u"playbackBufferPreset"_qs, toId(s.playbackBufferPreset));
    data.insert(u"playbackBufferBackRatio"_qs, s.playbackBufferBackRatio);
    data.insert(u"flushBufferOnSeek"_qs, s.flushBufferOnSeek);
    data.insert(u"unlimitedStreamCache"_qs, s.unlimitedStreamCache);
    data.insert(u"autoSkipIntro"_qs, s.autoSkipIntro);
    data.insert(u"preloadEnabled"_qs, s.preloadEnabled);
    data.insert(u"markPlayedThresholdPercent"_qs, s.markPlayedThresholdPercent);
    data.insert(u"playbackProxyMode"_qs, toId(s.playbackProxyMode));
    data.insert(u"playbackProxyUrl"_qs, s.playbackProxyUrl);
    data.insert(u"enableBlurEffects"_qs, s.enableBlurEffects);
    data.insert(u"desktopBackgroundImage"_qs, s.desktopBackgroundImage);
    data.insert(u"desktopBackgroundOpacity"_qs, s.desktopBackgroundOpacity);
    data.insert(u"desktopBackgroundBlurSigma"_qs, s.desktopBackgroundBlurSigma);
    data.insert(u"showHomeLibraryQuickAccess"_qs, s.showHomeLibraryQuickAccess);
    data.insert(u"showHomeRandomRecommendations"_qs, s.showHomeRandomRecommendations);
    data.insert(u"libraryFilterPanelPinned"_qs, s.libraryFilterPanelPinned);
    data.insert(u"libraryCustomPrefixFiltersEnabled"_qs, s.libraryCustomPrefixFiltersEnabled);
    data.insert(u"autoUpdateEnabled"_qs, s.autoUpdateEnabled);
    data.insert(u"externalMpvPath"_qs, s.externalMpvPath);
    data.insert(u"anime4kPreset"_qs, toId(s.anime4kPreset));
    data.insert(u"serverIconLibraryUrls"_qs, QJsonArray::fromStringList(s.serverIconLibraryUrls));

    // Inside the nested objects many keys drop the prefix of their field: danmakuOpacity is stored
    // as "opacity" here, tvBackgroundOpacity as "backgroundOpacity" under "tv". The same short key
    // can thus occur in several sections, and read must look it up in the right one.
    OrderedJsonObject danmaku;
    danmaku.insert(u"enabled"_qs, s.danmakuEnabled);
    danmaku.insert(u"loadMode"_qs, toId(s.danmakuLoadMode));
    danmaku.insert(u"apiUrls"_qs, QJsonArray::fromStringList(s.danmakuApiUrls));
    if (withSecrets) {
        danmaku.insert(u"appId"_qs, s.danmakuAppId);
        danmaku.insert(u"appSecret"_qs, s.danmakuAppSecret);
    }
    danmaku.insert(u"opacity"_qs, s.danmakuOpacity);
    danmaku.insert(u"scale"_qs, s.danmakuScale);
    danmaku.insert(u"speed"_qs, s.danmakuSpeed);
    danmaku.insert(u"bold"_qs, s.danmakuBold);
    danmaku.insert(u"maxLines"_qs, s.danmakuMaxLines);
    danmaku.insert(u"topMaxLines"_qs, s.danmakuTopMaxLines);
    danmaku.insert(u"bottomMaxLines"_qs, s.danmakuBottomMaxLines);
    danmaku.insert(u"rememberSelectedSource"_qs, s.danmakuRememberSelectedSource);
    danmaku.insert(u"lastSelectedSourceName"_qs, s.danmakuLastSelectedSourceName);
    danmaku.insert(u"mergeDuplicates"_qs, s.danmakuMergeDuplicates);
    danmaku.insert(u"mergeRelated"_qs, s.danmakuMergeRelated);
    danmaku.insert(u"showHeatmap"_qs, s.danmakuShowHeatmap);
    danmaku.insert(u"preventOverlap"_qs, s.danmakuPreventOverlap);
    danmaku.insert(u"blockWords"_qs, s.danmakuBlockWords);
    danmaku.insert(u"matchMode"_qs, toId(s.danmakuMatchMode));
    danmaku.insert(u"chConvert"_qs, toId(s.danmakuChConvert));
    data.insert(u"danmaku"_qs, danmaku);

    OrderedJsonObject doubleTap;
    doubleTap.insert(u"left"_qs, toId(s.doubleTapLeft));
    doubleTap.insert(u"center"_qs, toId(s.doubleTapCenter));
    doubleTap.insert(u"right"_qs, toId(s.doubleTapRight));
    OrderedJsonObject interaction;
    interaction.insert(u"gestureBrightness"_qs, s.gestureBrightness);
    interaction.insert(u"gestureVolume"_qs, s.gestureVolume);
    interaction.insert(u"gestureSeek"_qs, s.gestureSeek);
    interaction.insert(u"gestureLongPressSpeed"_qs, s.gestureLongPressSpeed);
    interaction.insert(u"longPressSpeedMultiplier"_qs, s.longPressSpeedMultiplier);
    interaction.insert(u"longPressSlideSpeed"_qs, s.longPressSlideSpeed);
    interaction.insert(u"doubleTap"_qs, doubleTap);
    interaction.insert(u"returnHomeBehavior"_qs, toId(s.returnHomeBehavior));
    interaction.insert(u"showSystemTimeInControls"_qs, s.showSystemTimeInControls);
    interaction.insert(u"showBufferSpeed"_qs, s.showBufferSpeed);
    interaction.insert(u"bufferSpeedRefreshSeconds"_qs, s.bufferSpeedRefreshSeconds);
    interaction.insert(u"showBatteryInControls"_qs, s.showBatteryInControls);
    interaction.insert(u"seekBackwardSeconds"_qs, s.seekBackwardSeconds);
    interaction.insert(u"seekForwardSeconds"_qs, s.seekForwardSeconds);
    interaction.insert(u"forceRemoteControlKeys"_qs, s.forceRemoteControlKeys);
    // toJsonText() already yields JSON, so it goes in as raw JSON. A plain insert would store it
    // as a quoted string, and read, which accepts only an object here, would fall back to the
    // default shortcuts.
    interaction.insertJsonText(u"desktopShortcuts"_qs, s.desktopShortcutBindings.toJsonText());
    interaction.insert(u"episodePickerShowTitle"_qs, s.episodePickerShowTitle);
    interaction.insert(u"episodePickerShowCover"_qs, s.episodePickerShowTitle);
    data.insert(u"interaction"_qs, interaction);

    OrderedJsonObject tv;
    tv.insert(u"remoteEnabled"_qs, s.tvRemoteEnabled);
    tv.insert(u"builtInProxyEnabled"_qs, s.tvBuiltInProxyEnabled);
    if (withSecrets)
        tv.insert(u"tmdbApiKey"_qs, s.tmdbApiKey);
    tv.insert(u"backgroundMode"_qs, toId(s.tvBackgroundMode));
    tv.insert(u"backgroundColor"_qs, s.tvBackgroundColor);
    tv.insert(u"backgroundImage"_qs, s.tvBackgroundImage);
    tv.insert(u"backgroundRandomApiUrl"_qs, s.tvBackgroundRandomApiUrl);
    tv.insert(u"backgroundRandomNonce"_qs, s.tvBackgroundRandomNonce);
    tv.insert(u"backgroundOpacity"_qs, s.tvBackgroundOpacity);
    tv.insert(u"backgroundBlurSigma"_qs, s.tvBackgroundBlurSigma);
    data.insert(u"tv"_qs, tv);
    return data;
}

// Computes the settings an import would lead to without changing the current ones. The secrets
// come back twice: merged into the settings, and as optionals that tell the caller whether the
// document carried them.
BackupSettingsRead BackupSettings::read(const QJsonObject &d, const AppSettings &current)
{
    // Starting from a copy lets the few fields that are not assigned below keep their current
    // value. The reference s points into the result, so each assignment to it lands in what is
    // returned.
    BackupSettingsRead out{current, std::nullopt, std::nullopt, std::nullopt};
    AppSettings &s = out.settings;

    s.themeMode = settings_edits::decodeThemeMode(textOf(d, u"themeMode"));
    s.uiScaleFactor = clampedDouble(d, u"uiScaleFactor", 1.0, 0.25, 2.0);
    s.desktopUiLanguage = settings_edits::normalizeDesktopUiLanguage(textOf(d, u"desktopUiLanguage"));
    s.useDynamicColor = boolOf(d, u"useDynamicColor", true);
    s.compactMode = boolOf(d, u"compactMode", true);
    const QJsonValue uiTemplate = d.value(u"uiTemplate");
    // A null counts as missing here, so a document with a null "uiTemplate" still gets its
    // "themeTemplate" honoured.
    s.uiTemplate = uiTemplateFromId(R::text(R::isMissingOrNull(uiTemplate) ? d.value(u"themeTemplate") : uiTemplate));
    s.preferHardwareDecode = boolOf(d, u"preferHardwareDecode", true);
    s.playerCore = playerCoreFromId(textOf(d, u"playerCore"));
    s.preferredAudioLang = trimmedOf(d, u"preferredAudioLang");
    s.preferredSubtitleLang = trimmedOf(d, u"preferredSubtitleLang");
    s.preferredVideoVersion = videoVersionPreferenceFromId(textOf(d, u"preferredVideoVersion"));
    const QString iconId = trimmedOf(d, u"appIconId");
    // The id must match an allowed one exactly, including case. Anything else, a missing key
    // included, selects "default" and not the icon currently in use.
    const bool knownIcon = std::find(std::begin(allowedAppIconIds), std::end(allowedAppIconIds), QStringView(iconId))
        != std::end(allowedAppIconIds);
    s.appIconId = knownIcon ? iconId : QStringLiteral("default");
    s.serverListLayout = serverListLayoutFromId(textOf(d, u"serverListLayout"));
    s.mpvCacheSizeMb = clampedInt(d, u"mpvCacheSizeMb", 500, 200, 2048);
    s.playbackBufferPreset = playbackBufferPresetFromId(textOf(d, u"playbackBufferPreset"));
    // The preset has to be read first, because the fallback is the ratio suggested for it, or 0.05
    // when it suggests none. A ratio in the document takes precedence and is clamped to 0.0 to
    // 0.3, so 0.5 becomes 0.3.
    s.playbackBufferBackRatio = clampedDouble(d, u"playbackBufferBackRatio",
                                              suggestedBackRatio(s.playbackBufferPreset).value_or(0.05), 0.0, 0.3);
    s.flushBufferOnSeek = boolOf(d, u"flushBufferOnSeek", true);
    // This choice goes by presence alone: a null "unlimitedStreamCache" still hides
    // "unlimitedCoverCache", unlike the "uiTemplate" pair above, where null gives way to the other
    // key.
    s.unlimitedStreamCache = R::readBool(
        d.contains(u"unlimitedStreamCache") ? d.value(u"unlimitedStreamCache") : d.value(u"unlimitedCoverCache"), false);
    s.autoSkipIntro = boolOf(d, u"autoSkipIntro", false);
    s.preloadEnabled = boolOf(d, u"preloadEnabled", false);
    // A missing value gives 90, while 50 is raised to 75.
    s.markPlayedThresholdPercent = clampedInt(d, u"markPlayedThresholdPercent", 90, 75, 100);
    s.playbackProxyMode = playbackProxyModeFromId(textOf(d, u"playbackProxyMode"));
    s.playbackProxyUrl = settings_edits::normalizePlaybackProxyUrl(textOf(d, u"playbackProxyUrl"));
    s.enableBlurEffects = boolOf(d, u"enableBlurEffects", true);
    s.desktopBackgroundImage = trimmedOf(d, u"desktopBackgroundImage");
    s.desktopBackgroundOpacity = clampedDouble(d, u"desktopBackgroundOpacity", 0.65, 0.0, 1.0);
    s.desktopBackgroundBlurSigma = clampedDouble(d, u"desktopBackgroundBlurSigma", 12.0, 0.0, 30.0);
    s.showHomeLibraryQuickAccess = boolOf(d, u"showHomeLibraryQuickAccess", true);
    s.showHomeRandomRecommendations = boolOf(d, u"showHomeRandomRecommendations", true);
    s.libraryFilterPanelPinned = boolOf(d, u"libraryFilterPanelPinned", false);
    s.libraryCustomPrefixFiltersEnabled = boolOf(d, u"libraryCustomPrefixFiltersEnabled", false);
    s.autoUpdateEnabled = boolOf(d, u"autoUpdateEnabled", false);
    // Returned as the document gives it, like the proxy mode and the normalised proxy URL above.
    // Whether a value that differs from this installation is applied or only offered (see
    // BackupImportResult) is not decided here.
    s.externalMpvPath = trimmedOf(d, u"externalMpvPath");
    s.anime4kPreset = anime4kPresetFromId(textOf(d, u"anime4kPreset"));
    // The list still holds the current URLs from the copy, so it is cleared first; the document's
    // list replaces it and is not merged. A document without usable entries leaves it empty.
    s.serverIconLibraryUrls.clear();
    for (const QString &url : settings_edits::readStringList(d.value(u"serverIconLibraryUrls"))) {
        const QString normalized = settings_edits::normalizeServerIconLibraryUrl(url);
        // Entries that normalise to nothing are dropped. Of entries that differ only in case the
        // first is kept, with its spelling and position.
        if (!normalized.isEmpty() && !s.serverIconLibraryUrls.contains(normalized, Qt::CaseInsensitive))
            s.serverIconLibraryUrls.append(normalized);
    }

    const QJsonObject dm = objectOrEmpty(d.value(u"danmaku"));
    s.danmakuEnabled = boolOf(dm, u"enabled", true);
    s.danmakuLoadMode = danmakuLoadModeFromId(textOf(dm, u"loadMode"));
    // Replaced like the icon URLs, but duplicates are kept here, and the list may not end up
    // empty.
    s.danmakuApiUrls.clear();
    for (const QString &url : settings_edits::readStringList(dm.value(u"apiUrls"))) {
        const QString normalized = settings_edits::normalizeDanmakuApiUrl(url);
        if (!normalized.isEmpty())
            s.danmakuApiUrls.append(normalized);
    }
    // Reached when the key is missing as well as when each entry was dropped: the default URL then
    // stands alone, and the current list is not brought back.
    if (s.danmakuApiUrls.isEmpty())
        s.danmakuApiUrls = QStringList{defaultDanmakuApiUrl.toString()};
    // The optional records what the document said, the setting what results from it. With a
    // current id "abc", a document without "appId" gives none and "abc"; one with an empty "appId"
    // gives an empty string for both.
    out.danmakuAppId = secretOf(dm, u"appId");
    out.danmakuAppSecret = secretOf(dm, u"appSecret");
    s.danmakuAppId = out.danmakuAppId.value_or(current.danmakuAppId);
    s.danmakuAppSecret = out.danmakuAppSecret.value_or(current.danmakuAppSecret);
    s.danmakuOpacity = clampedDouble(dm, u"opacity", 1.0, 0.0, 1.0);
    s.danmakuScale = clampedDouble(dm, u"scale", 1.0, 0.1, 3.0);
    s.danmakuSpeed = clampedDouble(dm, u"speed", 1.0, 0.1, 3.0);
    s.danmakuBold = boolOf(dm, u"bold", true);
    // The three line limits share one rule: 30 when missing, otherwise held within 10 to 200, so 5
    // becomes 10.
    s.danmakuMaxLines = clampedInt(dm, u"maxLines", 30, 10, 200);
    s.danmakuTopMaxLines = clampedInt(dm, u"topMaxLines", 30, 10, 200);
    s.danmakuBottomMaxLines = clampedInt(dm, u"bottomMaxLines", 30, 10, 200);
    s.danmakuRememberSelectedSource = boolOf(dm, u"rememberSelectedSource", false);
    s.danmakuLastSelectedSourceName = trimmedOf(dm, u"lastSelectedSourceName");
    s.danmakuMergeDuplicates = boolOf(dm, u"mergeDuplicates", false);
    s.danmakuMergeRelated = boolOf(dm, u"mergeRelated", true);
    s.danmakuShowHeatmap = boolOf(dm, u"showHeatmap", true);
    s.danmakuPreventOverlap = boolOf(dm, u"preventOverlap", true);
    // Only the end is trimmed, so whitespace and line breaks before or between the words stay as
    // written.
    s.danmakuBlockWords = trimEnd(textOf(dm, u"blockWords"));
    s.danmakuMatchMode = danmakuMatchModeFromId(textOf(dm, u"matchMode"));
    s.danmakuChConvert = danmakuChConvertFromId(textOf(dm, u"chConvert"));

    const QJsonObject in = objectOrEmpty(d.value(u"interaction"));
    s.gestureBrightness = boolOf(in, u"gestureBrightness", true);
    s.gestureVolume = boolOf(in, u"gestureVolume", true);
    s.gestureSeek = boolOf(in, u"gestureSeek", true);
    s.gestureLongPressSpeed = boolOf(in, u"gestureLongPressSpeed", true);
    s.longPressSpeedMultiplier = clampedDouble(in, u"longPressSpeedMultiplier", 2.0, 0.25, 5.0);
    s.longPressSlideSpeed = boolOf(in, u"longPressSlideSpeed", true);
    const QJsonObject taps = objectOrEmpty(in.value(u"doubleTap"));
    // Each zone has its own fallback, used only when its key is absent. A key that is present goes
    // to doubleTapActionFromId even with a null or unknown value, and that function then decides.
    // The lambda holds a reference to taps and must not outlive it.
    auto tap = [&taps](QStringView zone, DoubleTapAction fallback) {
        return taps.contains(zone) ? doubleTapActionFromId(R::text(taps.value(zone))) : fallback;
    };
    s.doubleTapLeft = tap(u"left", DoubleTapAction::SeekBackward);
    s.doubleTapCenter = tap(u"center", DoubleTapAction::PlayPause);
    s.doubleTapRight = tap(u"right", DoubleTapAction::SeekForward);
    s.returnHomeBehavior = returnHomeBehaviorFromId(textOf(in, u"returnHomeBehavior"));
    s.showSystemTimeInControls = boolOf(in, u"showSystemTimeInControls", false);
    s.showBufferSpeed = boolOf(in, u"showBufferSpeed", true);
    // The lower bound keeps the refresh interval above zero: 0 becomes 0.2.
    s.bufferSpeedRefreshSeconds = clampedDouble(in, u"bufferSpeedRefreshSeconds", 0.5, 0.2, 3.0);
    s.showBatteryInControls = boolOf(in, u"showBatteryInControls", false);
    // Back and forward differ in their defaults, 10 and 20, but share the range 1 to 120. A step
    // of 0 becomes 1, so a seek always moves.
    s.seekBackwardSeconds = clampedInt(in, u"seekBackwardSeconds", 10, 1, 120);
    s.seekForwardSeconds = clampedInt(in, u"seekForwardSeconds", 20, 1, 120);
    s.forceRemoteControlKeys = boolOf(in, u"forceRemoteControlKeys", false);
    const QJsonValue shortcuts = in.value(u"desktopShortcuts");
    // Anything but an object yields the default shortcuts, so importing a document without them
    // also replaces shortcuts that were changed on this installation.
    s.desktopShortcutBindings =
        shortcuts.isObject() ? DesktopShortcutBindings::fromJson(shortcuts) : DesktopShortcutBindings::defaults();
    const QJsonValue showTitle = in.value(u"episodePickerShowTitle");
    // "episodePickerShowCover" is consulted only when the title key is missing or null; if that
    // gives no value either, the fallback is true.
    s.episodePickerShowTitle =
        R::readBool(R::isMissingOrNull(showTitle) ? in.value(u"episodePickerShowCover") : showTitle, true);

    const QJsonObject tv = objectOrEmpty(d.value(u"tv"));
    s.tvRemoteEnabled = boolOf(tv, u"remoteEnabled", false);
    s.tvBuiltInProxyEnabled = boolOf(tv, u"builtInProxyEnabled", false);
    out.tmdbApiKey = secretOf(tv, u"tmdbApiKey");
    // Same rule as for the danmaku secrets: the current key stays unless the document carries one.
    s.tmdbApiKey = out.tmdbApiKey.value_or(current.tmdbApiKey);
    // A missing key selects None here directly and does not leave the choice to
    // tvBackgroundModeFromId, which would otherwise be given the text of a missing value.
    s.tvBackgroundMode =
        tv.contains(u"backgroundMode") ? tvBackgroundModeFromId(textOf(tv, u"backgroundMode")) : TvBackgroundMode::None;
    // Read as a 64-bit number and not through clampedInt: the fallback, 4278913803 in decimal, is
    // above the largest 32-bit int of 2147483647 and would not survive the narrowing.
    s.tvBackgroundColor = R::readInt(tv.value(u"backgroundColor"), 0xFF0B0B0B);
    s.tvBackgroundImage = textOf(tv, u"backgroundImage");
    const QString randomUrl = trimmedOf(tv, u"backgroundRandomApiUrl");
    // Unlike the other texts, an empty or missing URL leaves the current one in place, which s
    // still holds from the copy. A document can replace this URL but not clear it.
    if (!randomUrl.isEmpty())
        s.tvBackgroundRandomApiUrl = randomUrl;
    s.tvBackgroundRandomNonce = R::readInt(tv.value(u"backgroundRandomNonce"), 0);
    s.tvBackgroundOpacity = clampedDouble(tv, u"backgroundOpacity", 1.0, 0.0, 1.0);
    s.tvBackgroundBlurSigma = clampedDouble(tv, u"backgroundBlurSigma", 0.0, 0.0, 30.0);
    return out;
}

// Normalises a document's overrides, nested as server id, series id, indexes. Levels of the wrong
// type and empty ids are skipped without an error, so one bad entry does not cost the rest. Each
// kept override has all three index keys: from an entry with only "audioStreamIndex" 2 comes an
// override with 2 there and null for the other two.
QJsonObject BackupSettings::readSeriesPlaybackOverrides(const QJsonValue &value)
{
    QJsonObject out;
    if (!value.isObject())
        return out;
    const QJsonObject servers = value.toObject();
    for (auto server = servers.begin(); server != servers.end(); ++server) {
        const QString serverId = trimText(server.key());
        if (serverId.isEmpty() || !server.value().isObject())
            continue;
        // Ids are trimmed, so two keys such as "a" and " a" can mean the same server. Starting
        // from what was already collected merges their series; starting empty would lose the
        // earlier ones. If both name the same series, the one read later wins.
        QJsonObject series = out.value(serverId).toObject();
        const QJsonObject entries = server.value().toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            const QString seriesId = trimText(entry.key());
            if (seriesId.isEmpty() || !entry.value().isObject())
                continue;
            const QJsonObject raw = entry.value().toObject();
            QJsonObject override;
            bool any = false;
            for (QStringView key : overrideIndexKeys) {
                const std::optional<qint64> index = R::optionalInt(raw.value(key));
                // The test is whether a number is present, not whether it is nonzero, so index 0
                // is kept. Null marks an index that was not given.
                override.insert(key, index ? QJsonValue(*index) : QJsonValue());
                any = any || index.has_value();
            }
            // An override with three nulls would say nothing, so it is dropped.
            if (any)
                series.insert(seriesId, override);
        }
        // Servers left without any series are dropped too, so the result has no empty objects.
        if (!series.isEmpty())
            out.insert(serverId, series);
    }
    return out;
}

// Writes overrides that already have the nested shape built above, and filters nothing. The copy
// is there for the order: QJsonObject keeps its keys sorted, which would put "audioStreamIndex"
// first, while the ordered object keeps the sequence of overrideIndexKeys. Server and series ids
// still come out in sorted order.
OrderedJsonObject BackupSettings::seriesPlaybackOverridesJson(const QJsonObject &overrides)
{
    OrderedJsonObject out;
    for (auto server = overrides.begin(); server != overrides.end(); ++server) {
        OrderedJsonObject series;
        const QJsonObject entries = server.value().toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            OrderedJsonObject override;
            for (QStringView key : overrideIndexKeys)
                override.insert(key.toString(), entry.value().toObject().value(key));
            series.insert(entry.key(), override);
        }
        out.insert(server.key(), series);
    }
    return out;
}

} // namespace tavimo
