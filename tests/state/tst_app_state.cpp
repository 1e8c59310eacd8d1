/*
 * Drives AppState over a real settings.json in a temporary folder and checks three things
 * together: the value held in memory, the JSON left on disk and the number of changed
 * notifications. Fixture builds the store, an in-memory secret store and the state, while fields()
 * lets data rows name a setting by its text. A test normally calls loaded(), awaits a setter and
 * then reads the file through Fixture, which flushes the store first because writes may still be
 * pending. The later tests check failed writes, the text normalisers and random ids.
 */
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "state/settings_edits.h"

#include "await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace tavimo;
using test::await;

namespace {

using Getter = std::function<QVariant(const AppState &)>;

// Widens to qint64 so that expected integers have the same variant type as those INT_FIELD reads,
// whatever integer type the field itself has.
QVariant v(qint64 value) { return QVariant::fromValue(value); }

// Every setting by its field name, as a comparable value (enumerations in their text form).
const QHash<QString, Getter> &fields()
{
    // Built once, on the first call, and then shared by reference; the getters take the state as
    // an argument, so one table serves every fixture.
    static const QHash<QString, Getter> table = [] {
        QHash<QString, Getter> t;
        auto add = [&t](const char *name, Getter g) { t.insert(QString::fromLatin1(name), std::move(g)); };
// The field name is used both as the key text and as the member access, so the two can't drift
// apart: renaming a setting stops this table from compiling until its entry follows.
#define FIELD(name) add(#name, [](const AppState &s) { return QVariant::fromValue(s.settings().name); })
// Integer fields pass through v(), so an int and a 64-bit timestamp are both compared as qint64.
#define INT_FIELD(name) add(#name, [](const AppState &s) { return v(s.settings().name); })
// Enumerations become their text, such as "PlayerCore.mpv", which makes rows readable and needs no
// enumeration type inside QVariant.
#define ENUM_FIELD(name) add(#name, [](const AppState &s) { return QVariant(textForm(s.settings().name)); })
        ENUM_FIELD(playerCore); FIELD(preferHardwareDecode); FIELD(preferredAudioLang); FIELD(preferredSubtitleLang);
        ENUM_FIELD(preferredVideoVersion); INT_FIELD(mpvCacheSizeMb); ENUM_FIELD(playbackBufferPreset);
        FIELD(playbackBufferBackRatio); FIELD(flushBufferOnSeek); FIELD(unlimitedStreamCache); FIELD(autoSkipIntro);
        FIELD(preloadEnabled); INT_FIELD(markPlayedThresholdPercent); ENUM_FIELD(playbackProxyMode);
        FIELD(playbackProxyUrl); FIELD(externalMpvPath); ENUM_FIELD(anime4kPreset); FIELD(allowBadCertificates);

        FIELD(danmakuEnabled); ENUM_FIELD(danmakuLoadMode); FIELD(danmakuApiUrls); FIELD(danmakuAppId);
        FIELD(danmakuAppSecret); FIELD(danmakuOpacity); FIELD(danmakuScale); FIELD(danmakuSpeed); FIELD(danmakuBold);
        INT_FIELD(danmakuMaxLines); INT_FIELD(danmakuTopMaxLines); INT_FIELD(danmakuBottomMaxLines);
        FIELD(danmakuRememberSelectedSource); FIELD(danmakuLastSelectedSourceName); FIELD(danmakuMergeDuplicates);
        FIELD(danmakuMergeRelated); FIELD(danmakuShowHeatmap); FIELD(danmakuPreventOverlap); FIELD(danmakuBlockWords);
        ENUM_FIELD(danmakuMatchMode); ENUM_FIELD(danmakuChConvert);

        ENUM_FIELD(themeMode); FIELD(uiScaleFactor); FIELD(desktopUiLanguage); FIELD(useDynamicColor);
        FIELD(compactMode); ENUM_FIELD(uiTemplate); FIELD(appIconId); ENUM_FIELD(serverListLayout);
        FIELD(enableBlurEffects); FIELD(desktopBackgroundImage); FIELD(desktopBackgroundOpacity);
        FIELD(desktopBackgroundBlurSigma); FIELD(showHomeLibraryQuickAccess); FIELD(showHomeRandomRecommendations);
        FIELD(libraryFilterPanelPinned); FIELD(libraryCustomPrefixFiltersEnabled); FIELD(serverIconLibraryUrls);
        FIELD(autoUpdateEnabled); INT_FIELD(autoUpdateLastCheckedAtMs);

        FIELD(gestureBrightness); FIELD(gestureVolume); FIELD(gestureSeek); FIELD(gestureLongPressSpeed);
        FIELD(longPressSpeedMultiplier); FIELD(longPressSlideSpeed); ENUM_FIELD(doubleTapLeft);
        ENUM_FIELD(doubleTapCenter); ENUM_FIELD(doubleTapRight); ENUM_FIELD(returnHomeBehavior);
        FIELD(showSystemTimeInControls); FIELD(showBufferSpeed); FIELD(bufferSpeedRefreshSeconds);
        FIELD(showBatteryInControls); INT_FIELD(seekBackwardSeconds); INT_FIELD(seekForwardSeconds);
        FIELD(forceRemoteControlKeys); FIELD(episodePickerShowTitle);
        // Written out by hand because bindings are compared by their JSON text; the expected
        // values in the data rows are produced with the same toJsonText().
        add("desktopShortcutBindings",
            [](const AppState &s) { return QVariant(s.settings().desktopShortcutBindings.toJsonText()); });

        FIELD(tvRemoteEnabled); FIELD(tvBuiltInProxyEnabled); ENUM_FIELD(tvBackgroundMode);
        INT_FIELD(tvBackgroundColor); FIELD(tvBackgroundImage); FIELD(tvBackgroundRandomApiUrl);
        INT_FIELD(tvBackgroundRandomNonce); FIELD(tvBackgroundOpacity); FIELD(tvBackgroundBlurSigma);
        FIELD(tmdbApiKey);
#undef FIELD
#undef INT_FIELD
#undef ENUM_FIELD
        return t;
    }();
    return table;
}

// Turns a stored value into text for comparison. QJsonDocument takes an array or object at the
// top, so the value is wrapped in an array: 200 gives [200], the text jpn gives ["jpn"], and a
// list gives doubled brackets.
QString jsonText(const QJsonValue &value)
{
    // Handled before the wrapping, since JSON has no form for undefined and a missing key could
    // otherwise look like a stored null.
    if (value.isUndefined())
        return QStringLiteral("<absent>");
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// Stands for a key that isn't in the file, both as the expected outcome after a load and as the
// starting content in systemTheme_data.
const QJsonValue absent(QJsonValue::Undefined);

// A state over a real settings file in a fresh temporary folder.
struct Fixture
{
    // Member order matters here. The path is built from dir, and destruction runs backwards, so
    // the state goes before the secrets and the store it was constructed on, and the folder goes
    // last.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    std::unique_ptr<SettingsStore> store;
    InMemorySecretStore secrets;
    std::unique_ptr<AppState> state;
    // Counts changed signals since construction, or since the last reset by loaded() or by a test.
    int notifications = 0;

    // Writes the given keys to disk before the store is created, so AppState meets them as it
    // would after an earlier run. It doesn't load them; that takes loaded() or a direct
    // loadFromStorage().
    explicit Fixture(const QJsonObject &stored = {})
    {
        // An empty object leaves no file at all, which is what the tests of a first start rely on
        // when they check that the path doesn't exist.
        if (!stored.isEmpty()) {
            // Scoped to this block so that the file is closed, and its buffer written out, before
            // the store is opened on the same path.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(stored).toJson()) < 0)
                qFatal("cannot write fixture");
        }
        store = std::make_unique<SettingsStore>(path);
        state = std::make_unique<AppState>(*store, secrets);
        // The lambda captures this, so a fixture has to stay at the address where it was
        // constructed.
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
    }

    // Loads the file and then clears the counter, so that later counts cover just what the test
    // does itself. A test that counts the load's own notification can't use this.
    Fixture &loaded()
    {
        await(state->loadFromStorage());
        notifications = 0;
        return *this;
    }

    // What is on disk once the store has written what is pending, read past the store.
    QJsonObject file() const
    {
        // Writes can still be pending after a setter has been awaited; without the flush the read
        // below could return the previous content.
        store->flush();
        QFile f(path);
        // A file that was never written reads as an empty object, so stored() then reports each
        // key as absent instead of failing.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // The text form also shows the JSON type: a number reads [1] but a string reads ["1"].
    QString stored(const QString &key) const { return jsonText(file().value(key)); }
    // A name that isn't in fields() yields an empty function, and calling that throws; rows must
    // spell the setting exactly as the table does.
    QVariant field(const QString &name) const { return fields().value(name)(*state); }
};

} // namespace

// Each private slot is a test run by Qt Test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests build their own fixtures, so they share no settings file.
class TestAppState : public QObject
{
    Q_OBJECT
private slots:
    // One row per setting with its built-in default. serverIconLibraryUrls and
    // tvBackgroundRandomApiUrl have no row; emptyStoreLoadWritesNothing checks that they hold
    // https addresses.
    void emptyStoreGivesDefaults_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Integers go through v() to match INT_FIELD. For the colour 0xFF0B0B0B this also keeps
        // the value at the positive 4278913803, which doesn't fit a signed 32-bit int.
        const QList<std::pair<const char *, QVariant>> defaults = {
            {"playerCore", "PlayerCore.mpv"}, {"preferHardwareDecode", true}, {"preferredAudioLang", QString()},
            {"preferredSubtitleLang", QString()}, {"preferredVideoVersion", "VideoVersionPreference.defaultVersion"},
            {"mpvCacheSizeMb", v(500)}, {"playbackBufferPreset", "PlaybackBufferPreset.seekFast"},
            {"playbackBufferBackRatio", 0.05}, {"flushBufferOnSeek", true}, {"unlimitedStreamCache", false},
            {"autoSkipIntro", false}, {"preloadEnabled", false}, {"markPlayedThresholdPercent", v(90)},
            {"playbackProxyMode", "PlaybackProxyMode.system"}, {"playbackProxyUrl", QString()},
            {"externalMpvPath", QString()}, {"anime4kPreset", "Anime4kPreset.off"}, {"allowBadCertificates", false},
            {"danmakuEnabled", true}, {"danmakuLoadMode", "DanmakuLoadMode.online"},
            {"danmakuApiUrls", QStringList{"https://api.dandanplay.net"}}, {"danmakuAppId", QString()},
            {"danmakuAppSecret", QString()}, {"danmakuOpacity", 1.0}, {"danmakuScale", 1.0}, {"danmakuSpeed", 1.0},
            {"danmakuBold", true}, {"danmakuMaxLines", v(30)}, {"danmakuTopMaxLines", v(30)},
            {"danmakuBottomMaxLines", v(30)}, {"danmakuRememberSelectedSource", false},
            {"danmakuLastSelectedSourceName", QString()}, {"danmakuMergeDuplicates", false},
            {"danmakuMergeRelated", true}, {"danmakuShowHeatmap", true}, {"danmakuPreventOverlap", true},
            {"danmakuBlockWords", QString()}, {"danmakuMatchMode", "DanmakuMatchMode.auto"},
            {"danmakuChConvert", "DanmakuChConvert.off"}, {"themeMode", "ThemeMode.system"}, {"uiScaleFactor", 1.0},
            {"desktopUiLanguage", "zhCn"}, {"useDynamicColor", true}, {"compactMode", true},
            {"uiTemplate", "UiTemplate.candyGlass"}, {"appIconId", "default"}, {"serverListLayout", "ServerListLayout.grid"},
            {"enableBlurEffects", true}, {"desktopBackgroundImage", QString()}, {"desktopBackgroundOpacity", 0.65},
            {"desktopBackgroundBlurSigma", 12.0}, {"showHomeLibraryQuickAccess", true},
            {"showHomeRandomRecommendations", true}, {"libraryFilterPanelPinned", false},
            {"libraryCustomPrefixFiltersEnabled", false}, {"autoUpdateEnabled", false},
            {"autoUpdateLastCheckedAtMs", v(0)}, {"gestureBrightness", true}, {"gestureVolume", true},
            {"gestureSeek", true}, {"gestureLongPressSpeed", true}, {"longPressSpeedMultiplier", 2.0},
            {"longPressSlideSpeed", true}, {"doubleTapLeft", "DoubleTapAction.seekBackward"},
            {"doubleTapCenter", "DoubleTapAction.playPause"}, {"doubleTapRight", "DoubleTapAction.seekForward"},
            {"returnHomeBehavior", "ReturnHomeBehavior.keepPlaying"}, {"showSystemTimeInControls", false},
            {"showBufferSpeed", true}, {"bufferSpeedRefreshSeconds", 0.5}, {"showBatteryInControls", false},
            {"seekBackwardSeconds", v(10)}, {"seekForwardSeconds", v(20)}, {"forceRemoteControlKeys", false},
            {"desktopShortcutBindings", DesktopShortcutBindings::defaults().toJsonText()},
            {"episodePickerShowTitle", true}, {"tvRemoteEnabled", false}, {"tvBuiltInProxyEnabled", false},
            {"tvBackgroundMode", "TvBackgroundMode.none"}, {"tvBackgroundColor", v(0xFF0B0B0B)},
            {"tvBackgroundImage", QString()}, {"tvBackgroundRandomNonce", v(0)}, {"tvBackgroundOpacity", 1.0},
            {"tvBackgroundBlurSigma", 0.0}, {"tmdbApiKey", QString()},
        };
        // The setting's name doubles as the row name, so a failure report says at once which
        // default differs.
        for (const auto &[name, value] : defaults)
            QTest::newRow(name) << QString::fromLatin1(name) << value;
    }
    void emptyStoreGivesDefaults()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // Checked before field() is used, because looking up an unknown name there would throw
        // instead of failing with the name.
        QVERIFY2(fields().contains(field), qPrintable(field));
        // Defaults are checked twice: on a state that has never loaded, and below on one that
        // loaded an empty store. Both must agree, so the value doesn't depend on whether loading
        // has happened yet.
        Fixture constructed;
        QCOMPARE(constructed.field(field), expected);
        Fixture f;
        f.loaded();
        QCOMPARE(f.field(field), expected);
    }

    // Loading without a file must notify once yet create nothing on disk; defaults stay in memory
    // until something is changed.
    void emptyStoreLoadWritesNothing()
    {
        Fixture f;
        int notified = 0;
        // Counted separately and without loaded(), which would reset the fixture's counter and
        // hide the notification sent by the load itself.
        connect(f.state.get(), &AppState::changed, this, [&notified] { ++notified; });
        await(f.state->loadFromStorage());
        QCOMPARE(notified, 1);
        QVERIFY(!QFile::exists(f.path));
        QCOMPARE(f.state->settings().serverIconLibraryUrls.size(), 1);
        QVERIFY(f.state->settings().serverIconLibraryUrls.first().startsWith(u"https://"));
        QVERIFY(f.state->settings().tvBackgroundRandomApiUrl.startsWith(u"https://"));
        // The stored default is 0 milliseconds, and that reads as no check having happened rather
        // than as a moment in 1970.
        QVERIFY(!f.state->autoUpdateLastCheckedAt());
        QVERIFY(!f.state->hasTmdbApiKeyOverride());
        QVERIFY(!f.state->hasTmdbApiKeyFromEnv());
        await(f.state->applyDesktopThemeFromSystemIfNeeded(SystemBrightness::Dark));
        // Compares the whole file, not one key: applying the system theme must write themeMode_v1
        // and leave the other defaults unwritten.
        QCOMPARE(f.file(), (QJsonObject{{"themeMode_v1", "dark"}}));
        QCOMPARE(notified, 2);
    }

    // Each row gives the file before loading, the value expected in memory, and what one key must
    // hold on disk afterwards. The last two are separate because some settings are corrected on
    // disk while others are corrected in memory alone.
    void loading_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("storedAfter");
        using O = QJsonObject;
        using L = QJsonArray;
        // The range for this setting is 200 to 2048, and a value outside it is replaced on disk
        // too: 5000 becomes 2048 in both places.
        QTest::newRow("cache size clamped and written back")
            << O{{"mpvCacheSizeMb_v1", 5000}} << "mpvCacheSizeMb" << v(2048) << "mpvCacheSizeMb_v1" << QJsonValue(2048);
        // Converting a double this large straight to an integer is undefined in C++, so it has to
        // be limited first; the result must be the upper bound, not a wrapped number.
        QTest::newRow("cache size beyond 64 bits saturates")
            << O{{"mpvCacheSizeMb_v1", 1e300}} << "mpvCacheSizeMb" << v(2048) << "mpvCacheSizeMb_v1" << QJsonValue(2048);
        QTest::newRow("cache size below 64 bits saturates")
            << O{{"mpvCacheSizeMb_v1", -1e300}} << "mpvCacheSizeMb" << v(200) << "mpvCacheSizeMb_v1" << QJsonValue(200);
        QTest::newRow("cache size raised") << O{{"mpvCacheSizeMb_v1", 100}} << "mpvCacheSizeMb" << v(200)
                                           << "mpvCacheSizeMb_v1" << QJsonValue(200);
        // Text in a numeric key counts as missing, so the default 500 applies, and the stored text
        // isn't overwritten.
        QTest::newRow("cache size of another type is missing")
            << O{{"mpvCacheSizeMb_v1", "big"}} << "mpvCacheSizeMb" << v(500) << "mpvCacheSizeMb_v1" << QJsonValue("big");
        // Unlike the cache size, line counts are clamped in memory while the file keeps its 5. A
        // change that unified the two would alter users' files during a load.
        QTest::newRow("max lines clamped, not written")
            << O{{"danmakuMaxLines_v1", 5}} << "danmakuMaxLines" << v(10) << "danmakuMaxLines_v1" << QJsonValue(5);
        // The lower bound is 75, so 50 is raised and the raised value is saved; the next row shows
        // that 80 passes through untouched.
        QTest::newRow("played threshold written back")
            << O{{"markPlayedThresholdPercent_v1", 50}} << "markPlayedThresholdPercent" << v(75)
            << "markPlayedThresholdPercent_v1" << QJsonValue(75);
        QTest::newRow("played threshold in range stays")
            << O{{"markPlayedThresholdPercent_v1", 80}} << "markPlayedThresholdPercent" << v(80)
            << "markPlayedThresholdPercent_v1" << QJsonValue(80);
        // The older key's "warm" maps to the washi template and is saved under the new key with
        // the new name. The row after this one checks that the older key is left in place.
        QTest::newRow("legacy template migrated")
            << O{{"themeTemplate_v1", "warm"}} << "uiTemplate" << QVariant("UiTemplate.washiWatercolor")
            << "uiTemplate_v1" << QJsonValue("washi");
        QTest::newRow("legacy template stays")
            << O{{"themeTemplate_v1", "warm"}} << "uiTemplate" << QVariant("UiTemplate.washiWatercolor")
            << "themeTemplate_v1" << QJsonValue("warm");
        // With both keys present the new one decides, so a leftover older key can't undo a later
        // choice.
        QTest::newRow("new template wins over legacy")
            << O{{"uiTemplate_v1", "hud"}, {"themeTemplate_v1", "warm"}} << "uiTemplate" << QVariant("UiTemplate.neonHud")
            << "uiTemplate_v1" << QJsonValue("hud");
        // The text is matched exactly, and a text that doesn't match reads as local, although a
        // missing key gives online. The two fallbacks differ and must stay apart.
        QTest::newRow("load mode Online reads local")
            << O{{"danmakuLoadMode_v1", "Online"}} << "danmakuLoadMode" << QVariant("DanmakuLoadMode.local")
            << "danmakuLoadMode_v1" << QJsonValue("Online");
        // An icon id outside the allowed set is replaced by "default" in memory and on disk;
        // "miku" in the next row is allowed and stays.
        QTest::newRow("unknown icon replaced")
            << O{{"appIconId_v1", "blue"}} << "appIconId" << QVariant("default") << "appIconId_v1" << QJsonValue("default");
        QTest::newRow("allowed icon kept")
            << O{{"appIconId_v1", "miku"}} << "appIconId" << QVariant("miku") << "appIconId_v1" << QJsonValue("miku");
        // Spaces are trimmed, scheme and host are lowered, the path is cut off, and the cleaned
        // form is saved back.
        QTest::newRow("proxy normalised and written back")
            << O{{"playbackProxyUrl_v1", "  HTTP://Proxy.Example.COM:8080/path "}} << "playbackProxyUrl"
            << QVariant("http://proxy.example.com:8080") << "playbackProxyUrl_v1"
            << QJsonValue("http://proxy.example.com:8080");
        // A proxy that can't be normalised isn't kept as blank text: its key is removed.
        QTest::newRow("ftp proxy removed") << O{{"playbackProxyUrl_v1", "ftp://proxy.example.com:21"}}
                                           << "playbackProxyUrl" << QVariant(QString()) << "playbackProxyUrl_v1" << absent;
        // Text that doesn't parse is dropped from the file and the default bindings apply. The
        // next row differs: "42" parses as JSON, so it stays on disk even though it yields the
        // defaults as well.
        QTest::newRow("bindings that are not JSON removed")
            << O{{"desktopShortcutBindings_v1", "{not json"}} << "desktopShortcutBindings"
            << QVariant(DesktopShortcutBindings::defaults().toJsonText()) << "desktopShortcutBindings_v1" << absent;
        QTest::newRow("bindings that are JSON but no object kept")
            << O{{"desktopShortcutBindings_v1", "42"}} << "desktopShortcutBindings"
            << QVariant(DesktopShortcutBindings::defaults().toJsonText()) << "desktopShortcutBindings_v1"
            << QJsonValue("42");
        // The stored mouse object names just the back button. The forward button then reads as
        // None, which is why the expected value sets it explicitly.
        QTest::newRow("bindings read")
            << O{{"desktopShortcutBindings_v1", "{\"mouse\":{\"back\":\"appBack\"}}"}} << "desktopShortcutBindings"
            << QVariant(DesktopShortcutBindings::defaults()
                            .copyWithMouseBackButtonAction(DesktopMouseSideButtonAction::AppBack)
                            .copyWithMouseForwardButtonAction(DesktopMouseSideButtonAction::None)
                            .toJsonText())
            << "desktopShortcutBindings_v1" << QJsonValue("{\"mouse\":{\"back\":\"appBack\"}}");
        // The older stream cache key is copied to its new key during the load, in contrast to the
        // episode picker row below, where the older key is read but nothing is written.
        QTest::newRow("legacy stream cache migrated")
            << O{{"unlimitedCoverCache_v1", true}} << "unlimitedStreamCache" << QVariant(true)
            << "unlimitedStreamCache_v1" << QJsonValue(true);
        QTest::newRow("legacy episode picker read, not migrated")
            << O{{"episodePickerShowCover_v1", false}} << "episodePickerShowTitle" << QVariant(false)
            << "episodePickerShowTitle_v1" << absent;
        // An unknown text gives none, not the default seekBackward; a missing key and an
        // unreadable one are different cases.
        QTest::newRow("unknown double tap reads none")
            << O{{"doubleTapLeft_v1", "jump"}} << "doubleTapLeft" << QVariant("DoubleTapAction.none")
            << "doubleTapLeft_v1" << QJsonValue("jump");
        QTest::newRow("stored pause") << O{{"returnHomeBehavior_v1", "pause"}} << "returnHomeBehavior"
                                      << QVariant("ReturnHomeBehavior.pause") << "returnHomeBehavior_v1"
                                      << QJsonValue("pause");
        // As with double taps, the fallback for unknown text (pause) isn't the default for a
        // missing key (keepPlaying).
        QTest::newRow("other return-home text pauses")
            << O{{"returnHomeBehavior_v1", "resume"}} << "returnHomeBehavior" << QVariant("ReturnHomeBehavior.pause")
            << "returnHomeBehavior_v1" << QJsonValue("resume");
        // Without a stored ratio, the preset supplies it: stable means 0.25. The derived number
        // isn't written to the file.
        QTest::newRow("preset ratio when none stored")
            << O{{"playbackBufferPreset_v1", "stable"}} << "playbackBufferBackRatio" << QVariant(0.25)
            << "playbackBufferBackRatio_v1" << absent;
        // The custom preset has no ratio of its own, so the general default of 0.05 is used.
        QTest::newRow("custom preset without ratio")
            << O{{"playbackBufferPreset_v1", "custom"}} << "playbackBufferBackRatio" << QVariant(0.05)
            << "playbackBufferBackRatio_v1" << absent;
        // A stored ratio takes precedence over the preset's own 0.15 and is then limited to 0.3,
        // while the file keeps 0.9.
        QTest::newRow("stored ratio clamped")
            << O{{"playbackBufferPreset_v1", "balanced"}, {"playbackBufferBackRatio_v1", 0.9}}
            << "playbackBufferBackRatio" << QVariant(0.3) << "playbackBufferBackRatio_v1" << QJsonValue(0.9);
        QTest::newRow("scale of another type is missing")
            << O{{"uiScaleFactor_v1", "2"}} << "uiScaleFactor" << QVariant(1.0) << "uiScaleFactor_v1" << QJsonValue("2");
        // Theme names are case-sensitive, so "Dark" falls back to system. Languages and the TV
        // background mode, in rows below, ignore case and outer spaces.
        QTest::newRow("theme mode compared exactly")
            << O{{"themeMode_v1", "Dark"}} << "themeMode" << QVariant("ThemeMode.system") << "themeMode_v1"
            << QJsonValue("Dark");
        QTest::newRow("language normalised")
            << O{{"desktopUiLanguage_v1", " EN-us "}} << "desktopUiLanguage" << QVariant("enUs")
            << "desktopUiLanguage_v1" << QJsonValue(" EN-us ");
        // Blank entries go and the rest are normalised, which makes the first two identical.
        // Loading keeps both, whereas addDanmakuApiUrl refuses a duplicate.
        QTest::newRow("api urls keep duplicates")
            << O{{"danmakuApiUrls_v1", L{"https://a.example/", "a.example", " "}}} << "danmakuApiUrls"
            << QVariant(QStringList{"https://a.example", "https://a.example"}) << "danmakuApiUrls_v1"
            << QJsonValue(L{"https://a.example/", "a.example", " "});
        // An empty list is a choice of its own; it must not be mistaken for a missing key, which
        // would bring back the default address.
        QTest::newRow("stored empty api list stays empty")
            << O{{"danmakuApiUrls_v1", L{}}} << "danmakuApiUrls" << QVariant(QStringList{}) << "danmakuApiUrls_v1"
            << QJsonValue(L{});
        // Entries that differ just in letter case collapse into the first one, whose path keeps
        // its capitals while the host is lowered. The ftp entry is dropped, and the file stays as
        // it was.
        QTest::newRow("icon urls drop case duplicates")
            << O{{"serverIconLibraryUrls_v1", L{"https://Icons.example/A.json", "https://icons.example/a.json",
                                                "ftp://icons.example/b.json"}}}
            << "serverIconLibraryUrls" << QVariant(QStringList{"https://icons.example/A.json"})
            << "serverIconLibraryUrls_v1"
            << QJsonValue(L{"https://Icons.example/A.json", "https://icons.example/a.json", "ftp://icons.example/b.json"});
        QTest::newRow("tv mode trimmed")
            << O{{"tvBackgroundMode_v1", " Random "}} << "tvBackgroundMode" << QVariant("TvBackgroundMode.randomApi")
            << "tvBackgroundMode_v1" << QJsonValue(" Random ");
        QTest::newRow("tv blur clamped")
            << O{{"tvBackgroundBlurSigma_v1", 45}} << "tvBackgroundBlurSigma" << QVariant(30.0)
            << "tvBackgroundBlurSigma_v1" << QJsonValue(45);
    }
    void loading()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        QFETCH(QString, key);
        QFETCH(QJsonValue, storedAfter);
        Fixture f(stored);
        f.loaded();
        QCOMPARE(f.field(field), expected);
        // stored() flushes before reading, so corrections that the load has queued are included in
        // the comparison.
        QCOMPARE(f.stored(key), jsonText(storedAfter));
    }

    // The system brightness applies when the stored theme is missing, "system", blank or unknown.
    // A stored "light" or "dark" wins over it, and then nothing is written.
    void systemTheme_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("osDark");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("written");
        QTest::newRow("missing, dark OS") << absent << true << "dark" << true;
        QTest::newRow("system, dark OS") << QJsonValue("system") << true << "dark" << true;
        QTest::newRow("blank, light OS") << QJsonValue("  ") << false << "light" << true;
        QTest::newRow("unknown, light OS") << QJsonValue("sepia") << false << "light" << true;
        QTest::newRow("light stays") << QJsonValue("light") << true << "light" << false;
        QTest::newRow("dark stays") << QJsonValue("dark") << false << "dark" << false;
    }
    void systemTheme()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, osDark);
        QFETCH(QString, expected);
        QFETCH(bool, written);
        // An unrelated key makes sure a settings file exists in each row, including the one
        // without a stored theme.
        QJsonObject initial{{"seekForwardSeconds_v1", 30}};
        if (!stored.isUndefined())
            initial.insert("themeMode_v1", stored);
        Fixture f(initial);
        f.loaded();
        await(f.state->applyDesktopThemeFromSystemIfNeeded(osDark ? SystemBrightness::Dark : SystemBrightness::Light));
        QCOMPARE(toId(f.state->settings().themeMode), expected);
        // Holds for each row: the expected text was either written just now or was there from the
        // start. The notification count below tells the two apart.
        QCOMPARE(f.stored("themeMode_v1"), jsonText(QJsonValue(expected)));
        QCOMPARE(f.notifications, written ? 1 : 0);
    }

    // The certificate choice must reach the HTTP factory both when it is loaded and when it is
    // changed, not merely be stored.
    void certificateSettingReachesTheHttpFactory()
    {
        // The factory's setting is static and shared by the whole process, so it is put into the
        // opposite state first; otherwise a value left over from elsewhere could make the check
        // below pass.
        TavimoHttpClientFactory::setAllowBadCertificates(false);
        Fixture f(QJsonObject{{"allowBadCertificates_v1", true}});
        f.loaded();
        QVERIFY(TavimoHttpClientFactory::config().allowBadCertificates);
        await(f.state->playbackSettings().setAllowBadCertificates(false));
        QVERIFY(!TavimoHttpClientFactory::config().allowBadCertificates);
        QCOMPARE(f.stored("allowBadCertificates_v1"), u"[false]");
    }

    // Covers clamping, the link between buffer preset and ratio, proxy addresses and key removal,
    // then reopens the file with a second state to confirm that it all loads back.
    void playbackSetters()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        await(s.playbackSettings().setMpvCacheSizeMb(100));
        QCOMPARE(f.stored("mpvCacheSizeMb_v1"), u"[200]");
        // The earlier 100 was raised to 200, so this call changes nothing and the count stays at
        // one. The comparison is made with the value held, not with the one first asked for.
        await(s.playbackSettings().setMpvCacheSizeMb(200));
        QCOMPARE(f.notifications, 1);
        await(s.playbackSettings().setMarkPlayedThresholdPercent(101));
        QCOMPARE(f.stored("markPlayedThresholdPercent_v1"), u"[100]");

        // Presets and the ratio.
        await(s.playbackSettings().setPlaybackBufferPreset(PlaybackBufferPreset::Balanced));
        // Choosing a preset writes its ratio as well, here 0.15 for balanced, so the pair on disk
        // stays consistent.
        QCOMPARE(f.stored("playbackBufferPreset_v1"), u"[\"balanced\"]");
        QCOMPARE(f.stored("playbackBufferBackRatio_v1"), u"[0.15]");
        // Setting a ratio by hand switches the preset to custom, and 0.5 is limited to 0.3.
        await(s.playbackSettings().setPlaybackBufferBackRatio(0.5));
        QCOMPARE(s.settings().playbackBufferPreset, PlaybackBufferPreset::Custom);
        QCOMPARE(f.stored("playbackBufferBackRatio_v1"), u"[0.3]");
        f.notifications = 0;
        // Custom is already active after the manual ratio, so this is no change.
        await(s.playbackSettings().setPlaybackBufferPreset(PlaybackBufferPreset::Custom));
        QCOMPARE(f.notifications, 0);
        await(s.playbackSettings().setPlaybackBufferPreset(PlaybackBufferPreset::Stable));
        // The stable preset already holds 0.25, yet setting that same number still switches to
        // custom. Each of the two calls notifies once, hence the count of two.
        await(s.playbackSettings().setPlaybackBufferBackRatio(0.25));
        QCOMPARE(f.stored("playbackBufferPreset_v1"), u"[\"custom\"]");
        QCOMPARE(f.notifications, 2);

        // Proxy URLs.
        await(s.playbackSettings().setPlaybackProxyUrl(QStringLiteral("socks5://127.0.0.1:1080")));
        QCOMPARE(f.stored("playbackProxyUrl_v1"), u"[\"socks5://127.0.0.1:1080\"]");
        // A SOCKS address needs an explicit port; without one it is refused, and the earlier
        // address is removed rather than kept.
        await(s.playbackSettings().setPlaybackProxyUrl(QStringLiteral("socks5://127.0.0.1")));
        QCOMPARE(f.stored("playbackProxyUrl_v1"), u"<absent>");
        await(s.playbackSettings().setPlaybackProxyUrl(QStringLiteral("https://proxy.example:443/")));
        // Port 443 is the default for https and is dropped together with the trailing slash.
        QCOMPARE(f.stored("playbackProxyUrl_v1"), u"[\"https://proxy.example\"]");

        // Blank and off remove their keys.
        await(s.playbackSettings().setExternalMpvPath(QStringLiteral(" /usr/bin/mpv ")));
        QCOMPARE(f.stored("externalMpvPath_v1"), u"[\"/usr/bin/mpv\"]");
        await(s.playbackSettings().setExternalMpvPath(QStringLiteral("  ")));
        QCOMPARE(f.stored("externalMpvPath_v1"), u"<absent>");
        await(s.playbackSettings().setAnime4kPreset(Anime4kPreset::BB));
        QCOMPARE(f.stored("anime4kPreset_v1"), u"[\"bb\"]");
        // Off is also what a missing key reads as, so it is stored by removing the key; the reload
        // below confirms this.
        await(s.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
        QCOMPARE(f.stored("anime4kPreset_v1"), u"<absent>");

        // "Always" setters write even without a change.
        await(s.playbackSettings().setPreferredAudioLang(QStringLiteral(" jpn ")));
        f.notifications = 0;
        // Trimming had already stored "jpn", so the value is the same, but this setter still sends
        // a notification.
        await(s.playbackSettings().setPreferredAudioLang(QStringLiteral("jpn")));
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.stored("preferredAudioLang_v1"), u"[\"jpn\"]");
        await(s.playbackSettings().setPreferredSubtitleLang(QString()));
        // An empty language is written as empty text, unlike the blank mpv path above, which
        // removes its key.
        QCOMPARE(f.stored("preferredSubtitleLang_v1"), u"[\"\"]");

        // What was written loads back.
        SettingsStore store(f.path);
        InMemorySecretStore secrets;
        // A second state over the same path sees just what is on disk. This works because the last
        // stored() call flushed the first store.
        AppState again(store, secrets);
        await(again.loadFromStorage());
        QCOMPARE(again.settings().mpvCacheSizeMb, 200);
        QCOMPARE(again.settings().playbackBufferPreset, PlaybackBufferPreset::Custom);
        QCOMPARE(again.settings().playbackBufferBackRatio, 0.25);
        QCOMPARE(again.settings().playbackProxyUrl, u"https://proxy.example");
        QCOMPARE(again.settings().anime4kPreset, Anime4kPreset::Off);
        QCOMPARE(again.settings().preferredAudioLang, u"jpn");
    }

    // Numbers that are not numbers change nothing; infinities clamp like any other value.
    void nonFiniteNumbers()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Pairs each setting's field name with its setter so that the loop can read the value back
        // through field(); a new floating-point setter belongs here too.
        const QList<std::pair<QString, std::function<QCoro::Task<>(double)>>> setters{
            {"danmakuOpacity", [&s](double x) { return s.danmakuSettings().setDanmakuOpacity(x); }},
            {"danmakuScale", [&s](double x) { return s.danmakuSettings().setDanmakuScale(x); }},
            {"danmakuSpeed", [&s](double x) { return s.danmakuSettings().setDanmakuSpeed(x); }},
            {"uiScaleFactor", [&s](double x) { return s.appearanceSettings().setUiScaleFactor(x); }},
            {"playbackBufferBackRatio", [&s](double x) { return s.playbackSettings().setPlaybackBufferBackRatio(x); }},
            {"desktopBackgroundOpacity", [&s](double x) { return s.appearanceSettings().setDesktopBackgroundOpacity(x); }},
            {"desktopBackgroundBlurSigma", [&s](double x) { return s.appearanceSettings().setDesktopBackgroundBlurSigma(x); }},
            {"longPressSpeedMultiplier", [&s](double x) { return s.interactionSettings().setLongPressSpeedMultiplier(x); }},
            {"bufferSpeedRefreshSeconds", [&s](double x) { return s.interactionSettings().setBufferSpeedRefreshSeconds(x); }},
            {"tvBackgroundOpacity", [&s](double x) { return s.tvSettings().setTvBackgroundOpacity(x); }},
            {"tvBackgroundBlurSigma", [&s](double x) { return s.tvSettings().setTvBackgroundBlurSigma(x); }},
        };
        for (const auto &[name, set] : setters) {
            const QVariant before = f.field(name);
            await(set(nan));
            QVERIFY2(f.field(name) == before, qPrintable(name));
            // Not a number has to be ignored before it gets as far as saving, so no error may show
            // either.
            QVERIFY2(s.error().isEmpty(), qPrintable(name + u": " + s.error()));
            await(set(inf));
            // Infinity is clamped to one end of the range, and the value held must be an ordinary
            // number again.
            QVERIFY2(std::isfinite(f.field(name).toDouble()), qPrintable(name));
            await(set(-inf));
            QVERIFY2(std::isfinite(f.field(name).toDouble()), qPrintable(name));
        }
        // The loop ends with negative infinity, so the scale rests at its lower bound of 0.1.
        QCOMPARE(f.stored("danmakuScale_v1"), u"[0.1]");
        // Read as raw text, since a parsed value would not show a stray null elsewhere in the
        // file. The stored() call above has already flushed it.
        const QString file = [&f] {
            QFile settings(f.path);
            return settings.open(QIODevice::ReadOnly) ? QString::fromUtf8(settings.readAll()) : QString();
        }();
        // Qt writes a double that isn't finite as null, so the word anywhere in the file would
        // reveal one that slipped through.
        QVERIFY2(!file.contains(u"null"), qPrintable(file));

        // The store itself refuses what JSON cannot hold.
        QVERIFY(!f.store->setDouble(QStringLiteral("x"), nan));
        QVERIFY(!f.store->setDouble(QStringLiteral("x"), inf));
        // A refused value must leave no key behind, not even one with a substitute value.
        QVERIFY(!f.store->contains(QStringLiteral("x")));
    }

    void danmakuSetters()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        // The value differs from the current 1.0 by 0.0005, which falls within the tolerance and
        // counts as no change.
        await(s.danmakuSettings().setDanmakuOpacity(0.9995));
        QCOMPARE(f.notifications, 0);
        // Moves away from 1.0 first, so that clamping 1.5 back to 1.0 in the next call is a real
        // change.
        await(s.danmakuSettings().setDanmakuOpacity(0.9));
        await(s.danmakuSettings().setDanmakuOpacity(1.5));
        QCOMPARE(s.settings().danmakuOpacity, 1.0);
        await(s.danmakuSettings().setDanmakuMaxLines(5));
        await(s.danmakuSettings().setDanmakuTopMaxLines(500));
        QCOMPARE(f.stored("danmakuMaxLines_v1"), u"[10]");
        QCOMPARE(f.stored("danmakuTopMaxLines_v1"), u"[200]");

        await(s.danmakuSettings().setDanmakuBlockWords(QStringLiteral("  spoiler\r\nads \r\n  \t")));
        // Line endings become a single newline and trailing blanks are cut, but the leading spaces
        // remain, because they may belong to the first word.
        QCOMPARE(s.settings().danmakuBlockWords, u"  spoiler\nads");
        await(s.danmakuSettings().setDanmakuBlockWords(QStringLiteral(" \r\n ")));
        // Text made of blanks alone leaves nothing after trimming, and the key is removed.
        QCOMPARE(f.stored("danmakuBlockWords_v1"), u"<absent>");

        // The API URL list.
        await(s.danmakuSettings().setDanmakuApiUrls({QStringLiteral("a.example/"), QStringLiteral("https://b.example"),
                                   QStringLiteral("https://c.example")}));
        QCOMPARE(s.settings().danmakuApiUrls,
                 (QStringList{"https://a.example", "https://b.example", "https://c.example"}));
        f.notifications = 0;
        // Normalising lowers scheme and host, which makes this equal to the second entry, so it
        // isn't added. The blank address, the index past the end and the negative index below are
        // ignored without a notification as well.
        await(s.danmakuSettings().addDanmakuApiUrl(QStringLiteral("HTTPS://B.example")));
        await(s.danmakuSettings().addDanmakuApiUrl(QStringLiteral("   ")));
        await(s.danmakuSettings().removeDanmakuApiUrlAt(3));
        await(s.danmakuSettings().reorderDanmakuApiUrls(-1, 0));
        QCOMPARE(f.notifications, 0);
        // The target index counts positions before the item is taken out. Moving a from 0 to 2 in
        // a, b, c removes it, shifts the target to 1 and gives b, a, c, not b, c, a.
        await(s.danmakuSettings().reorderDanmakuApiUrls(0, 2));
        QCOMPARE(s.settings().danmakuApiUrls, (QStringList{"https://b.example", "https://a.example", "https://c.example"}));
        // Moving towards the front needs no shift: c goes from 2 to 0 and the result is c, b, a.
        await(s.danmakuSettings().reorderDanmakuApiUrls(2, 0));
        QCOMPARE(s.settings().danmakuApiUrls, (QStringList{"https://c.example", "https://b.example", "https://a.example"}));
        // A target beyond the end is limited to it, so c lands last and the list is b, a, c.
        await(s.danmakuSettings().reorderDanmakuApiUrls(0, 9));
        QCOMPARE(s.settings().danmakuApiUrls, (QStringList{"https://b.example", "https://a.example", "https://c.example"}));
        await(s.danmakuSettings().removeDanmakuApiUrlAt(1));
        QCOMPARE(f.stored("danmakuApiUrls_v1"), u"[[\"https://b.example\",\"https://c.example\"]]");
        await(s.danmakuSettings().setDanmakuApiUrls({}));
        // Clearing the list stores an empty array instead of removing the key, so the default
        // address doesn't return on the next load.
        QCOMPARE(f.stored("danmakuApiUrls_v1"), u"[[]]");
    }

    void appearanceSetters()
    {
        // Compact mode is on by default; it starts as false here so that the template change below
        // can be seen switching it on.
        Fixture f(QJsonObject{{"compactMode_v1", false}});
        f.loaded();
        AppState &s = *f.state;
        await(s.appearanceSettings().setDesktopUiLanguage(QStringLiteral(" En-US ")));
        QCOMPARE(f.stored("desktopUiLanguage_v1"), u"[\"enUs\"]");
        await(s.appearanceSettings().setDesktopUiLanguage(QStringLiteral("ja")));
        // A language that isn't supported becomes zhCn rather than leaving the previous enUs in
        // place.
        QCOMPARE(s.settings().desktopUiLanguage, u"zhCn");
        await(s.appearanceSettings().setUiScaleFactor(3));
        QCOMPARE(s.settings().uiScaleFactor, 2.0);
        await(s.appearanceSettings().setUiScaleFactor(0.1));
        QCOMPARE(f.stored("uiScaleFactor_v1"), u"[0.25]");

        f.notifications = 0;
        // Differs by 0.000005, which is within the tolerance for opacity, so nothing is sent.
        await(s.appearanceSettings().setDesktopBackgroundOpacity(0.65 + 0.000005));
        QCOMPARE(f.notifications, 0);
        // The theme is already system, yet this setter writes and notifies anyway. That puts the
        // choice into the file, where there was no key before.
        await(s.appearanceSettings().setThemeMode(ThemeMode::System));
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.stored("themeMode_v1"), u"[\"system\"]");

        // The pro template switches compact mode on and saves it; moving on to another template
        // below doesn't switch it off again.
        await(s.appearanceSettings().setUiTemplate(UiTemplate::ProTool));
        QVERIFY(s.settings().compactMode);
        QCOMPARE(f.stored("compactMode_v1"), u"[true]");
        QCOMPARE(f.stored("uiTemplate_v1"), u"[\"pro\"]");
        await(s.appearanceSettings().setUiTemplate(UiTemplate::NeonHud));
        QVERIFY(s.settings().compactMode);

        // Icon library list.
        QVERIFY(await(s.appearanceSettings().addServerIconLibraryUrl(QStringLiteral("icons.example/list.json#top"))));
        // The missing scheme is added and the part after # is dropped before the address is
        // stored.
        QCOMPARE(s.settings().serverIconLibraryUrls.last(), u"https://icons.example/list.json");
        // Letter case is ignored for the whole address, path included, so this is a duplicate; the
        // result false tells the caller that nothing was added.
        QVERIFY(!await(s.appearanceSettings().addServerIconLibraryUrl(QStringLiteral("HTTPS://ICONS.example/LIST.json"))));
        QVERIFY(!await(s.appearanceSettings().addServerIconLibraryUrl(QStringLiteral("ftp://icons.example/x.json"))));
        // The list holds the default and the new address; the move puts the new one first, so
        // removing index 1 afterwards drops the default.
        await(s.appearanceSettings().reorderServerIconLibraryUrls(1, 0));
        QCOMPARE(s.settings().serverIconLibraryUrls.first(), u"https://icons.example/list.json");
        await(s.appearanceSettings().removeServerIconLibraryUrlAt(1));
        QCOMPARE(f.stored("serverIconLibraryUrls_v1"), u"[[\"https://icons.example/list.json\"]]");

        // The last update check is stored silently.
        f.notifications = 0;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123);
        await(s.appearanceSettings().setAutoUpdateLastCheckedAt(at));
        QCOMPARE(f.notifications, 0);
        QCOMPARE(f.stored("autoUpdateLastCheckedAtMs_v1"), u"[1700000000123]");
        // Milliseconds survive the round trip: the 123 at the end is stored and comes back.
        QCOMPARE(s.autoUpdateLastCheckedAt(), std::optional<QDateTime>(at));
    }

    // Starts with just the older episode picker key in the file, to follow it from reading to
    // saving; the numeric setters before that check both ends of their ranges.
    void interactionSetters()
    {
        Fixture f(QJsonObject{{"episodePickerShowCover_v1", false}});
        f.loaded();
        AppState &s = *f.state;
        await(s.interactionSettings().setSeekForwardSeconds(0));
        await(s.interactionSettings().setSeekBackwardSeconds(300));
        QCOMPARE(f.stored("seekForwardSeconds_v1"), u"[1]");
        QCOMPARE(f.stored("seekBackwardSeconds_v1"), u"[120]");
        await(s.interactionSettings().setLongPressSpeedMultiplier(10));
        QCOMPARE(s.settings().longPressSpeedMultiplier, 5.0);
        await(s.interactionSettings().setLongPressSpeedMultiplier(0.1));
        QCOMPARE(s.settings().longPressSpeedMultiplier, 0.25);
        f.notifications = 0;
        // The tolerance here covers 0.00005 of a second, so the call counts as no change.
        await(s.interactionSettings().setBufferSpeedRefreshSeconds(0.5 + 0.00005));
        QCOMPARE(f.notifications, 0);
        await(s.interactionSettings().setBufferSpeedRefreshSeconds(5.0));
        // The upper limit is 3 seconds; JSON prints the whole double without a decimal part.
        QCOMPARE(f.stored("bufferSpeedRefreshSeconds_v1"), u"[3]");

        QVERIFY(!s.settings().episodePickerShowTitle);
        await(s.interactionSettings().setEpisodePickerShowTitle(true));
        QCOMPARE(f.stored("episodePickerShowTitle_v1"), u"[true]");
        // Both keys are written, so the older one no longer holds the false it started with and
        // can't contradict the new one.
        QCOMPARE(f.stored("episodePickerShowCover_v1"), u"[true]");
    }

    // Bindings are in the file just as long as they differ from the defaults; returning to the
    // defaults, by any route, removes the key.
    void desktopBindingsPersistOnlyWhileChanged()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        using A = DesktopShortcutAction;
        // Space for play/pause and no key for volume up are already the defaults, so these calls
        // and the reset change nothing and no file appears.
        await(s.interactionSettings().setDesktopShortcutKeyBinding(A::PlayPause, DesktopKeyBinding(desktop_keys::space)));
        await(s.interactionSettings().setDesktopShortcutKeyBinding(A::VolumeUp, std::nullopt));
        await(s.interactionSettings().resetDesktopShortcutBindings());
        QCOMPARE(f.notifications, 0);
        QVERIFY(!QFile::exists(f.path));

        const DesktopKeyBinding ctrlK('k', true);
        await(s.interactionSettings().setDesktopShortcutKeyBinding(A::VolumeUp, ctrlK));
        // The bindings are stored as JSON text inside a JSON string, so the value has to be parsed
        // a second time.
        const QJsonObject stored =
            QJsonDocument::fromJson(f.file().value("desktopShortcutBindings_v1").toString().toUtf8()).object();
        QCOMPARE(stored.value("keys").toObject().value("volumeUp").toObject(), ctrlK.toJson());
        // Clearing the one changed key makes the bindings equal the defaults again, which removes
        // the entry without a reset.
        await(s.interactionSettings().setDesktopShortcutKeyBinding(A::VolumeUp, std::nullopt));
        QCOMPARE(f.stored("desktopShortcutBindings_v1"), u"<absent>");

        await(s.interactionSettings().setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction::AppBack));
        QVERIFY(f.file().contains("desktopShortcutBindings_v1"));
        f.notifications = 0;
        await(s.interactionSettings().setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction::AppBack));
        QCOMPARE(f.notifications, 0);
        await(s.interactionSettings().resetDesktopShortcutBindings());
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.stored("desktopShortcutBindings_v1"), u"<absent>");
    }

    void tvSetters()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        const QString url = s.settings().tvBackgroundRandomApiUrl;
        // A blank address is ignored and the current one stays, so there is no way to end up with
        // an empty address through this call.
        await(s.tvSettings().setTvBackgroundRandomApiUrl(QStringLiteral("   ")));
        QCOMPARE(s.settings().tvBackgroundRandomApiUrl, url);
        QCOMPARE(f.notifications, 0);

        // Uses its own fixture because the counter must start at its highest value: 999999999
        // wraps to 0 instead of growing further.
        Fixture high(QJsonObject{{"tvBackgroundRandomNonce_v1", 999999999}});
        high.loaded();
        await(high.state->tvSettings().bumpTvBackgroundRandomNonce());
        QCOMPARE(high.stored("tvBackgroundRandomNonce_v1"), u"[0]");

        await(s.tvSettings().setTvBackgroundOpacity(1.0000001));
        QCOMPARE(f.notifications, 0);
        await(s.tvSettings().setTvBackgroundBlurSigma(45));
        QCOMPARE(f.stored("tvBackgroundBlurSigma_v1"), u"[30]");
        await(s.tvSettings().setTvRemoteEnabled(true));
        await(s.tvSettings().setTvRemoteEnabled(true));
        // Counts two: one for the blur and one for the first remote call. The opacity is
        // effectively 1.0 already, and the repeated remote call changes nothing.
        QCOMPARE(f.notifications, 2);

        // The TMDB key never reaches the settings file.
        await(s.tvSettings().setTmdbApiKey(QStringLiteral("  key-1  ")));
        QCOMPARE(s.tmdbApiKey(), u"key-1");
        QVERIFY(s.hasTmdbApiKeyOverride());
        // The trimmed key goes to the secret store, under its own entry name, while the settings
        // file must not contain it.
        QCOMPARE(f.secrets.entries().value("tmdbApiKey_v1"), u"key-1");
        QVERIFY(!f.file().contains("tmdbApiKey_v1"));
        // Blank text clears the override and deletes the secret entry instead of storing an empty
        // one.
        await(s.tvSettings().setTmdbApiKey(QStringLiteral("   ")));
        QCOMPARE(s.tmdbApiKey(), QString());
        QVERIFY(!f.secrets.entries().contains("tmdbApiKey_v1"));
    }

    // The file is written off the interface thread: a failed write keeps the new value in memory
    // and reports itself in error() with one more notification.
    void failedWriteIsReported()
    {
        Fixture f;
        f.loaded();
        AppState &s = *f.state;
        // A file where the settings folder should be makes every write fail, even for root.
        QVERIFY(QDir(f.dir.path()).removeRecursively());
        QDir().mkpath(QFileInfo(f.dir.path()).absolutePath());
        QFile blocker(f.dir.path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // Leaves an ordinary file where the folder was, so settings.json beneath it can't be
        // created.
        blocker.close();

        await(s.danmakuSettings().setDanmakuSpeed(2.0));
        QCOMPARE(s.settings().danmakuSpeed, 2.0);
        // One notification for the change itself; the failure hasn't been reported yet at this
        // point.
        QCOMPARE(f.notifications, 1);
        // Forces the pending write and returns false because it failed; after this the error text
        // is set and the second notification has been sent.
        QVERIFY(!f.store->flush());
        // Told in the interface's words; the key stays in the log.
        QVERIFY2(s.error().startsWith(u"设置未能保存："), qPrintable(s.error()));
        QVERIFY(!s.error().contains(u"danmakuSpeed_v1"));
        QCOMPARE(f.notifications, 2);
        // The store keeps the unsaved value, which is what allows a later write to carry it along.
        QCOMPARE(f.store->getDouble("danmakuSpeed_v1"), 2.0);

        // Once writing works again, the next change clears the failure and takes the kept value along.
        QVERIFY(QFile::remove(f.dir.path()));
        QVERIFY(QDir().mkpath(f.dir.path()));
        await(s.danmakuSettings().setDanmakuBold(false));
        QVERIFY(s.error().isEmpty());
        // The speed was set while writing failed and wasn't set again, so finding it here shows
        // that the write includes earlier unsaved values.
        QCOMPARE(f.stored("danmakuSpeed_v1"), u"[2]");
        QCOMPARE(f.stored("danmakuBold_v1"), u"[false]");
    }

    // The kind column selects the function to run, and an empty expected text means that the input
    // is refused.
    void normalisers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("proxy full") << "proxy" << "  HTTP://Proxy.Example.COM:8080/path?q#f " << "http://proxy.example.com:8080";
        // Port 80 is implied by http, so it disappears, whereas 3128 in the next row is kept and
        // the user name and password are dropped.
        QTest::newRow("proxy default port dropped") << "proxy" << "http://h.example:80/x" << "http://h.example";
        QTest::newRow("proxy credentials dropped") << "proxy" << "http://user:pw@h.example:3128" << "http://h.example:3128";
        QTest::newRow("proxy socks4") << "proxy" << "socks4://10.0.0.2:1080" << "socks4://10.0.0.2:1080";
        QTest::newRow("proxy socks without port") << "proxy" << "socks5://10.0.0.2" << "";
        QTest::newRow("proxy port zero") << "proxy" << "http://h.example:0" << "";
        // A proxy needs its scheme spelled out; API and icon addresses without one get https in
        // the rows below.
        QTest::newRow("proxy no scheme") << "proxy" << "h.example:8080" << "";
        QTest::newRow("proxy blank") << "proxy" << "   " << "";
        QTest::newRow("api no scheme") << "api" << "api.example.com/" << "https://api.example.com";
        // The path is kept because it can be part of the address that the service expects; the
        // query, the fragment and the final slash go.
        QTest::newRow("api keeps token path") << "api" << "https://relay.example/token123/?x=1#y" << "https://relay.example/token123";
        QTest::newRow("api any scheme") << "api" << "custom://relay.example//" << "custom://relay.example";
        QTest::newRow("api blank") << "api" << " " << "";
        QTest::newRow("icons no scheme") << "icons" << "icons.example/list.json" << "https://icons.example/list.json";
        // Icon addresses keep their query but lose the fragment; a lone question mark with nothing
        // after it is removed as well.
        QTest::newRow("icons keep query") << "icons" << "https://icons.example/l.json?v=1#top" << "https://icons.example/l.json?v=1";
        QTest::newRow("icons empty query") << "icons" << "https://icons.example/l.json?" << "https://icons.example/l.json";
        QTest::newRow("icons ftp") << "icons" << "ftp://icons.example/l.json" << "";
        QTest::newRow("language en_us") << "language" << "en_US" << "enUs";
        QTest::newRow("language en") << "language" << " EN " << "enUs";
        QTest::newRow("language other") << "language" << "ja-JP" << "zhCn";
    }
    void normalisers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString actual;
        // A kind that isn't listed falls through to the language function, so a mistyped kind
        // would give a puzzling result rather than an error.
        if (kind == u"proxy")
            actual = settings_edits::normalizePlaybackProxyUrl(input);
        else if (kind == u"api")
            actual = settings_edits::normalizeDanmakuApiUrl(input);
        else if (kind == u"icons")
            actual = settings_edits::normalizeServerIconLibraryUrl(input);
        else
            actual = settings_edits::normalizeDesktopUiLanguage(input);
        QCOMPARE(actual, expected);
    }

    void readStringList()
    {
        // Null and blank items are dropped, while numbers and booleans are turned into text.
        QCOMPARE(settings_edits::readStringList(QJsonArray{" a ", QJsonValue(), "", 3, true}), (QStringList{"a", "3", "true"}));
        // A single string is accepted as a list of one; a bare number, two lines down, isn't and
        // gives an empty list.
        QCOMPARE(settings_edits::readStringList(QJsonValue(" one ")), QStringList{"one"});
        QCOMPARE(settings_edits::readStringList(QJsonValue("  ")), QStringList{});
        QCOMPARE(settings_edits::readStringList(QJsonValue(5)), QStringList{});
    }

    // Checks length, alphabet and uniqueness. With 36 characters in 16 places there are about 8e24
    // ids, so a repeat among 2000 proper draws is practically impossible and a failure here isn't
    // chance.
    void randomIdsAreSecureDraws()
    {
        QSet<QString> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString id = AppState::randomId();
            QCOMPARE(id.size(), 16);
            for (QChar c : id)
                QVERIFY((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
            seen.insert(id);
        }
        // A generator driven by the clock alone repeats within a burst like this one.
        QCOMPARE(seen.size(), 2000);

        Fixture f;
        // Asked for twice, the id must be the same within one state, and it isn't stored under
        // deviceId in the settings file.
        const QString device = f.state->deviceId();
        QCOMPARE(f.state->deviceId(), device);
        QVERIFY(!f.file().contains("deviceId"));
    }
};

// Generates main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
