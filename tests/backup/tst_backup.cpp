/*
 * Drives backup export and import end to end against a real settings file and the real Secret
 * Service. A test builds a Fixture, changes settings through its AppState, and passes JSON
 * documents through backup(). Results are mostly compared through everything(), which flattens the
 * settings to one compact JSON string so that a single comparison covers them together. Import is
 * checked by its effect on four places: settings in memory, the file on disk, the stored secrets
 * and the count of change notifications. document() and sealed() wrap a payload as a version 1 or
 * version 2 document, so tests can feed input that the exporter would not write.
 */
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "state/backup_crypto.h"
#include "state/backup_settings.h"
#include "core/ordered_json_object.h"

#include "await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

// JSON fixtures written as tokens: moc cannot read raw string literals in this file.
#define J(...) QStringLiteral(#__VA_ARGS__)

using namespace tavimo;
using test::await;

namespace {

// A state over a real settings file and its own collection in the real Secret Service.
struct Fixture
{
    // Declaration order matters: path needs dir, secrets needs service, and state needs both store
    // and secrets. Destruction runs the other way, so the state goes before the store and secrets
    // it was built on, and the folder goes after them.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    // A random name per fixture keeps two fixtures in one test, such as source and target in the
    // round trip, from seeing each other's secrets.
    QString service = u"tavimo-backup-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainSecretStore secrets{service};
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(path);
    // Held by pointer so that a test can destroy the state early while the store and the secrets
    // live on.
    std::unique_ptr<AppState> state = std::make_unique<AppState>(*store, secrets);
    int notifications = 0;

    Fixture()
    {
        // Loading finishes before the signal is connected, so changes announced by the load itself
        // are not counted.
        await(state->loadFromStorage());
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
    }
    ~Fixture()
    {
        // Secrets live outside the temporary folder and would outlast the process, so they are
        // removed by hand. This uses only secrets, not state, because a test may already have
        // reset the state.
        for (const char *key : {"danmakuAppId_v1", "danmakuAppSecret_v1", "tmdbApiKey_v1"})
            await(secrets.remove(QString::fromLatin1(key)));
    }

    // A second state reading what this one left in the file and the Secret Service.
    std::unique_ptr<AppState> reloaded()
    {
        // Pending writes must reach the file first, otherwise the second store would read older
        // contents.
        store->flush();
        auto freshStore = std::make_unique<SettingsStore>(path);
        auto fresh = std::make_unique<AppState>(*freshStore, secrets);
        await(fresh->loadFromStorage());
        // The caller receives only the state, which was built on a reference to this store, so the
        // fixture keeps the store alive until its own end.
        m_reloadedStores.push_back(std::move(freshStore));
        return fresh;
    }
    // What is on disk once the store has written what is pending.
    QByteArray fileBytes() const
    {
        store->flush();
        QFile f(path);
        // A file that cannot be opened gives empty bytes, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Missing or unparsable contents give an empty object, in which every key counts as absent.
    QJsonObject file() const { return QJsonDocument::fromJson(fileBytes()).object(); }
    // A secret that is not stored comes back as nullopt, which tests can tell apart from an empty
    // string.
    std::optional<QString> secret(const char *key) { return await(secrets.read(QString::fromLatin1(key))); }

    std::vector<std::unique_ptr<SettingsStore>> m_reloadedStores;
};

// Every setting in backup form, secrets included.
QString everything(const AppState &s) { return BackupSettings::toJson(s.settings(), true).toCompactJson(); }

// Moves every setting away from its default.
void changeEverything(AppState &s)
{
    // A value equal to the default would hide a setting that the backup drops, because a fresh
    // target already holds the default. A new setting therefore needs a line here with a different
    // value, or the round trip does not cover it.
    await(s.playbackSettings().setPlayerCore(PlayerCore::Exo));
    await(s.playbackSettings().setPreferredAudioLang("jpn"));
    await(s.playbackSettings().setPreferredSubtitleLang("chi"));
    await(s.playbackSettings().setPreferredVideoVersion(VideoVersionPreference::PreferHevc));
    await(s.playbackSettings().setMpvCacheSizeMb(1024));
    // A named preset can supply the ratio by itself (readingRules has "stable" giving 0.25), so
    // the separate ratio of 0.2 is paired with Custom.
    await(s.playbackSettings().setPlaybackBufferPreset(PlaybackBufferPreset::Custom));
    await(s.playbackSettings().setPlaybackBufferBackRatio(0.2));
    await(s.playbackSettings().setFlushBufferOnSeek(false));
    await(s.playbackSettings().setUnlimitedStreamCache(true));
    await(s.playbackSettings().setAutoSkipIntro(true));
    await(s.playbackSettings().setPreloadEnabled(true));
    await(s.playbackSettings().setMarkPlayedThresholdPercent(80));
    await(s.playbackSettings().setAnime4kPreset(Anime4kPreset::BB));
    await(s.danmakuSettings().setDanmakuEnabled(false));
    await(s.danmakuSettings().setDanmakuLoadMode(DanmakuLoadMode::Local));
    await(s.danmakuSettings().setDanmakuApiUrls({"https://danmaku.example/api", "https://second.example"}));
    await(s.danmakuSettings().setDanmakuOpacity(0.5));
    await(s.danmakuSettings().setDanmakuScale(1.5));
    await(s.danmakuSettings().setDanmakuSpeed(2.0));
    await(s.danmakuSettings().setDanmakuBold(false));
    await(s.danmakuSettings().setDanmakuMaxLines(50));
    await(s.danmakuSettings().setDanmakuTopMaxLines(12));
    await(s.danmakuSettings().setDanmakuBottomMaxLines(15));
    await(s.danmakuSettings().setDanmakuRememberSelectedSource(true));
    await(s.danmakuSettings().setDanmakuLastSelectedSourceName("源 A"));
    await(s.danmakuSettings().setDanmakuMergeDuplicates(true));
    await(s.danmakuSettings().setDanmakuMergeRelated(false));
    await(s.danmakuSettings().setDanmakuShowHeatmap(false));
    await(s.danmakuSettings().setDanmakuPreventOverlap(false));
    // The two leading blanks are deliberate: they must survive the round trip, as only the end of
    // this text is trimmed on import.
    await(s.danmakuSettings().setDanmakuBlockWords("  spoiler\n剧透"));
    await(s.danmakuSettings().setDanmakuMatchMode(DanmakuMatchMode::HashAndFileName));
    await(s.danmakuSettings().setDanmakuChConvert(DanmakuChConvert::ToTraditional));
    await(s.appearanceSettings().setThemeMode(ThemeMode::Dark));
    await(s.appearanceSettings().setUiScaleFactor(1.25));
    await(s.appearanceSettings().setDesktopUiLanguage("enUs"));
    await(s.appearanceSettings().setUseDynamicColor(false));
    await(s.appearanceSettings().setUiTemplate(UiTemplate::WashiWatercolor));
    await(s.appearanceSettings().setServerListLayout(ServerListLayout::List));
    await(s.appearanceSettings().setDesktopBackgroundImage("C:/pictures/bg.png"));
    await(s.appearanceSettings().setDesktopBackgroundOpacity(0.4));
    await(s.appearanceSettings().setDesktopBackgroundBlurSigma(20));
    await(s.appearanceSettings().setShowHomeLibraryQuickAccess(false));
    await(s.appearanceSettings().setLibraryFilterPanelPinned(true));
    await(s.appearanceSettings().setLibraryCustomPrefixFiltersEnabled(true));
    await(s.appearanceSettings().setServerIconLibraryUrls({"https://icons.example/list.json"}));
    await(s.appearanceSettings().setAutoUpdateEnabled(true));
    await(s.interactionSettings().setGestureLongPressSpeed(false));
    await(s.interactionSettings().setLongPressSpeedMultiplier(3.0));
    await(s.interactionSettings().setLongPressSlideSpeed(false));
    await(s.interactionSettings().setDoubleTapLeft(DoubleTapAction::None));
    await(s.interactionSettings().setDoubleTapCenter(DoubleTapAction::SeekForward));
    await(s.interactionSettings().setDoubleTapRight(DoubleTapAction::PlayPause));
    await(s.interactionSettings().setReturnHomeBehavior(ReturnHomeBehavior::Pause));
    await(s.interactionSettings().setShowSystemTimeInControls(true));
    await(s.interactionSettings().setShowBufferSpeed(false));
    await(s.interactionSettings().setBufferSpeedRefreshSeconds(1.5));
    await(s.interactionSettings().setShowBatteryInControls(true));
    await(s.interactionSettings().setSeekBackwardSeconds(5));
    await(s.interactionSettings().setSeekForwardSeconds(30));
    await(s.interactionSettings().setForceRemoteControlKeys(true));
    await(s.interactionSettings().setEpisodePickerShowTitle(false));
    await(s.interactionSettings().setDesktopShortcutKeyBinding(DesktopShortcutAction(0), DesktopKeyBinding(0x100070000, true)));
    await(s.interactionSettings().setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction::None));
    await(s.tvSettings().setTvRemoteEnabled(true));
    await(s.tvSettings().setTvBuiltInProxyEnabled(true));
    await(s.tvSettings().setTvBackgroundMode(TvBackgroundMode::RandomApi));
    // As an unsigned number this is 4279383126, above the signed 32-bit limit of 2147483647, so
    // the round trip also shows that the colour is not narrowed on its way through JSON.
    await(s.tvSettings().setTvBackgroundColor(0xFF123456));
    await(s.tvSettings().setTvBackgroundImage("/srv/tv.jpg"));
    await(s.tvSettings().setTvBackgroundRandomApiUrl("https://random.example/img"));
    await(s.tvSettings().bumpTvBackgroundRandomNonce());
    await(s.tvSettings().setTvBackgroundOpacity(0.3));
    await(s.tvSettings().setTvBackgroundBlurSigma(4));
    // Tests search for this exact text: it must be missing from a plain export and present again
    // after an encrypted round trip.
    await(s.tvSettings().setTmdbApiKey("tmdb-key-123"));
    // An import does not apply this path or the two proxy values below. Tests that compare all
    // settings after an import must therefore expect the target's own values for them.
    await(s.playbackSettings().setExternalMpvPath("/opt/mpv/bin/mpv"));
    await(s.playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom));
    await(s.playbackSettings().setPlaybackProxyUrl("socks5://127.0.0.1:1080"));
}

// Pastes data in as raw JSON text, so it has to be valid JSON itself: {"themeMode":"light"}
// becomes the value of "data". There is no createdAt, and imports of these documents succeed
// without it.
QString document(const QString &data) { return u"{\"type\":\"tavimo_backup\",\"version\":1,\"data\":" + data + u'}'; }

// Waits for the import and turns its exception into text for comparison. An import that succeeds
// returns a marker that matches none of the expected messages, so an unexpected success fails the
// test.
QString failureOf(QCoro::Task<BackupImportResult> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// A version-2 document around any payload text.
QString sealed(const QString &payload, const QString &passphrase = QStringLiteral("pass"))
{
    // The payload is encrypted as plain text without being parsed, so even "mode=token" can be
    // sealed. That lets a test get past decryption and reach the checks that follow it.
    const OrderedJsonObject envelope = await(BackupCrypto::encryptJson(passphrase, payload));
    OrderedJsonObject doc;
    doc.insert("type", QStringLiteral("tavimo_backup"));
    doc.insert("version", 2);
    doc.insert("crypto", envelope);
    return doc.toCompactJson();
}

// The keys at one nesting depth of a pretty-printed document, in written order.
QStringList keysAtDepth(const QString &text, int depth)
{
    QStringList keys;
    // The indent is two spaces per level and a quote must follow it directly, so depth 2 matches
    // exactly four spaces and skips deeper lines. MultilineOption lets ^ match at each line start.
    // The text is searched because a QJsonObject sorts its keys and would lose the written order.
    const QRegularExpression line(u"^" + QString(depth * 2, u' ') + u"\"([^\"]+)\": ",
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        keys.append(it.next().captured(1));
    return keys;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data supplies
// rows for the slot it is named after, which then runs once per row with new fixtures.
class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before the tests and runs none of them if it fails, so a missing bus
    // gives one clear message instead of a failure in each test.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
    }

    void plainExportHoldsEverySettingInOrderAndNoSecret()
    {
        Fixture f;
        changeEverything(*f.state);
        await(f.state->danmakuSettings().setDanmakuApiUrls({"https://d.example"}));
        const QString text = f.state->backup().exportBackupJson();

        // Compared as literal text because the two-space indentation matters too: keysAtDepth()
        // counts on it.
        QVERIFY(text.startsWith(u"{\n  \"type\": \"tavimo_backup\",\n  \"version\": 1,\n  \"createdAt\": \""));
        QCOMPARE(keysAtDepth(text, 1), (QStringList{"type", "version", "createdAt", "data"}));
        const QStringList dataKeys = keysAtDepth(text, 2);
        QCOMPARE(dataKeys.first(), u"themeMode");
        // Only the first key and the tail from serverIconLibraryUrls on are fixed, so a setting
        // added between them does not break this test.
        QCOMPARE(dataKeys.mid(dataKeys.indexOf("serverIconLibraryUrls")),
                 (QStringList{"serverIconLibraryUrls", "danmaku", "interaction", "tv", "seriesPlaybackOverrides",
                              "activeServerId", "servers"}));
        // This is a second export with its own createdAt, so the time is checked for its form
        // only: exactly three fraction digits and a closing Z.
        const QJsonObject doc = f.state->backup().exportBackupMap();
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_qs)
                    .match(doc.value("createdAt").toString())
                    .hasMatch());
        const QJsonObject data = doc.value("data").toObject();
        QCOMPARE(data.value("uiTemplate"), QJsonValue("washi"));
        // The same value is written under the older key as well; on import the older key is used
        // when uiTemplate is null, as readingRules shows.
        QCOMPARE(data.value("themeTemplate"), data.value("uiTemplate"));
        const QJsonObject interaction = data.value("interaction").toObject();
        QCOMPARE(interaction.value("episodePickerShowCover"), interaction.value("episodePickerShowTitle"));
        // QJsonValue() is null, while a missing key reads as undefined and does not compare equal.
        // This therefore demands that the key is present and holds null.
        QCOMPARE(data.value("activeServerId"), QJsonValue());
        QCOMPARE(data.value("servers"), QJsonValue(QJsonArray{}));
        // The field names are searched as well as the value. A plain backup must not even carry an
        // empty secret field, because importing an empty one removes the secret that the target
        // has.
        for (const char *secret : {"appId", "appSecret", "tmdbApiKey", "token", "tmdb-key-123"})
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), secret);
        QVERIFY(!data.contains("allowBadCertificates"));
    }

    void roundTripRestoresEverySetting_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted, token mode") << true;
    }
    void roundTripRestoresEverySetting()
    {
        QFETCH(bool, encrypted);
        Fixture source;
        changeEverything(*source.state);
        await(source.state->danmakuSettings().setDanmakuApiUrls({"https://d.example"}));
        // Exported with blanks around the passphrase and imported below with "pass", so the
        // encrypted row passes only if the export trims the passphrase.
        const QString text = encrypted
            ? await(source.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Token, "  pass  "))
            : source.state->backup().exportBackupJson();

        Fixture target;
        // The external player and the proxy are this installation's own choice; see heldBack below.
        await(target.state->playbackSettings().setExternalMpvPath("/opt/mpv/bin/mpv"));
        // With the same proxy and player already in place, the import has nothing to hold back,
        // and the full comparison below can include these settings.
        await(target.state->playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom));
        await(target.state->playbackSettings().setPlaybackProxyUrl("socks5://127.0.0.1:1080"));
        // Drops the notifications raised by the three setters above, so that only those of the
        // import are counted.
        target.notifications = 0;
        const BackupImportResult result = await(target.state->backup().importBackupJson(text, "pass"));
        QVERIFY(result.heldBackSettings.isEmpty());
        // One notification for the whole import: observers see the finished settings once, not a
        // series of half-applied ones.
        QCOMPARE(target.notifications, 1);

        AppSettings expected = source.state->settings();
        if (!encrypted) {
            // A plain backup carries no secret: the target keeps its own (none).
            expected.tmdbApiKey.clear();
        }
        QCOMPARE(everything(*target.state), BackupSettings::toJson(expected, true).toCompactJson());
        // The import switches auto-update on, as changeEverything() did in the source, but the
        // time of the last check stays at 0.
        QCOMPARE(target.state->settings().autoUpdateLastCheckedAtMs, 0);
        // What was written reads back the same in a new state.
        QCOMPARE(everything(*target.reloaded()), everything(*target.state));
        // The encrypted row must put the key into the Secret Service. The plain row must leave no
        // entry at all, not an empty one.
        QCOMPARE(target.secret("tmdbApiKey_v1"), encrypted ? std::optional<QString>("tmdb-key-123") : std::nullopt);
    }

    void encryptedDocumentShape()
    {
        Fixture f;
        await(f.state->tvSettings().setTmdbApiKey("tmdb-key-123"));
        for (BackupServerSecretMode mode : {BackupServerSecretMode::Token, BackupServerSecretMode::Password}) {
            const QString text = await(f.state->backup().exportEncryptedBackupJson(mode, "pass"));
            QCOMPARE(keysAtDepth(text, 1), (QStringList{"type", "version", "createdAt", "crypto"}));
            // These names stay readable because decryption needs them. The payload itself appears
            // only inside cipherText, which is why the setting's name must not be found below.
            QCOMPARE(keysAtDepth(text, 2),
                     (QStringList{"kdf", "iterations", "salt", "cipher", "nonce", "cipherText", "mac"}));
            // The setting's name and value; four letters alone turn up in the cipher text's base64 now and then.
            QVERIFY(!text.contains(u"tmdbApiKey"));
            QVERIFY(!text.contains(u"tmdb-key-123"));
            const QJsonObject doc = QJsonDocument::fromJson(text.toUtf8()).object();
            QCOMPARE(doc.value("version").toInt(), 2);
            // Decrypts directly instead of importing, so that the payload text can be checked with
            // its key order.
            const QString payload = await(BackupCrypto::decryptJson(doc.value("crypto").toObject(), "pass"));
            QVERIFY2(payload.startsWith(u"{\"mode\":\"" + toId(mode) + u"\",\"data\":{\"themeMode\":"), qPrintable(payload));
            QVERIFY(payload.contains(u"\"tmdbApiKey\":\"tmdb-key-123\""));
            // Inside the encrypted payload, unset secrets are written as empty strings, whereas a
            // plain export leaves their names out.
            QVERIFY(payload.contains(u"\"appId\":\"\",\"appSecret\":\"\""));
            // The servers array is written even when it is empty. In password mode an import
            // without an array there fails with "missing servers".
            QVERIFY(payload.contains(u"\"servers\":[]}}"));
        }
    }

    // Key derivation takes seconds; a state torn down meanwhile (the app closing) must not be
    // read once it ends.
    void stateGoneDuringKeyDerivation()
    {
        Fixture f;
        // This local name hides the sealed() helper within this test.
        const QString sealed = await(f.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Token, "pass"));

        // QCoro tasks start when called and run to their first suspension, so this export and the
        // import below are both under way when the state is destroyed.
        QCoro::Task<QString> exporting = f.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Token, "pass");
        QCoro::Task<BackupImportResult> importing = f.state->backup().importBackupJson(sealed, "pass");
        f.state.reset();

        // The export still finishes with a complete document, which it can do only from data
        // collected before it was suspended.
        const QString exported = await(std::move(exporting));
        QCOMPARE(QJsonDocument::fromJson(exported.toUtf8()).object().value("version").toInt(), 2);
        try {
            await(std::move(importing));
            // The import has to write into the state after decrypting, so unlike the export it
            // cannot finish. It must notice that the state is gone and stop with an AppError.
            QFAIL("the import went on without its state");
        } catch (const AppError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"Backup import stopped: the app closed"_qs);
        }
    }

    void importFailuresChangeNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        // A trailing * means that only the text before it has to match, because the JSON parser's
        // own message follows.
        QTest::addColumn<QString>("expected");
        QTest::newRow("array") << "[]" << "" << "Invalid backup JSON";
        QTest::newRow("number") << "5" << "" << "Invalid backup JSON";
        QTest::newRow("not JSON") << "{\"type\":" << "" << "Invalid JSON: *";
        // The type is wrong here too, yet the passphrase is what gets reported: for version 2 a
        // blank passphrase is rejected before the type is looked at.
        QTest::newRow("v2, blank passphrase") << J({"type":"x","version":2}) << "   " << "Missing passphrase";
        // Type and version are both wrong, which fixes their order: type comes first. The message
        // also shows the type with its blanks trimmed.
        QTest::newRow("wrong type before version") << J({"type":" x ","version":3}) << "" << "Invalid backup type: x";
        QTest::newRow("no type") << J({"version":1,"data":{}}) << "" << "Invalid backup type: ";
        QTest::newRow("version 3") << J({"type":"tavimo_backup","version":3}) << "" << "Unsupported backup version: 3";
        // A missing version reads as 0 and is reported that way.
        QTest::newRow("no version") << J({"type":"tavimo_backup","data":{}}) << "" << "Unsupported backup version: 0";
        QTest::newRow("no data") << J({"type":"tavimo_backup","version":1}) << "" << "Invalid backup payload: missing data";
        // The version given as the text "1" is accepted as 1, since the import gets as far as
        // checking data.
        QTest::newRow("data not an object") << J({"type":"tavimo_backup","version":"1","data":[]}) << "p"
                                            << "Invalid backup payload: missing data";
        // A passphrase is supplied so that the row gets past the passphrase check and fails on the
        // missing crypto object.
        QTest::newRow("v2 as text, no crypto") << J({"type":"tavimo_backup","version":"2"}) << "p"
                                               << "Missing crypto payload";
        QTest::newRow("v2.0, crypto not an object") << J({"type":"tavimo_backup","version":2.0,"crypto":5}) << "p"
                                                    << "Missing crypto payload";
        // The expected text comes from the exception class itself, so rewording the message does
        // not break this row.
        QTest::newRow("wrong passphrase") << sealed(J({"mode":"token","data":{}})) << "nope"
                                          << BackupAuthenticationError().message();
        QTest::newRow("payload not JSON") << sealed("mode=token") << "pass" << "Invalid JSON: *";
        QTest::newRow("payload an array") << sealed("[]") << "pass" << "Invalid backup payload";
        QTest::newRow("payload without data") << sealed(J({"mode":"token"})) << "pass" << "Invalid backup payload";
        // The servers value is an object where password mode needs an array, so it counts as
        // missing.
        QTest::newRow("password mode without servers") << sealed(J({"mode":"password","data":{"servers":{}}}))
                                                       << "pass" << "Invalid backup payload: missing servers";
        // Changes the iteration count in the finished document. If the encryption stopped writing
        // 200000, the replacement would find nothing and the row would fail with another message,
        // not pass unnoticed.
        QTest::newRow("iterations below the floor") << QString(sealed("{}")).replace("200000", "9999") << "pass"
                                                    << "Invalid iterations: 9999";
    }
    void importFailuresChangeNothing()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, expected);
        Fixture f;
        // One secret and one ordinary setting are moved off their defaults, so a reset of either
        // would show up in the comparisons below.
        await(f.state->tvSettings().setTmdbApiKey("mine"));
        await(f.state->danmakuSettings().setDanmakuSpeed(1.5));
        // Reading through fileBytes() flushes first, so the two changes above are already part of
        // the reference copy.
        const QByteArray fileBefore = f.fileBytes();
        const QString before = everything(*f.state);
        f.notifications = 0;

        const QString failure = failureOf(f.state->backup().importBackupJson(text, passphrase));
        if (expected.endsWith(u'*'))
            QVERIFY2(failure.startsWith(expected.chopped(1)), qPrintable(failure));
        else
            QCOMPARE(failure, expected);
        // Settings, file, secret and notification count must all be unchanged, so a document has
        // to be checked in full before any of it is applied.
        QCOMPARE(everything(*f.state), before);
        QCOMPARE(f.fileBytes(), fileBefore);
        QCOMPARE(f.secret("tmdbApiKey_v1"), std::optional<QString>("mine"));
        QCOMPARE(f.notifications, 0);
    }

    void versionOneWithPassphraseImportsAsPlain()
    {
        Fixture f;
        // The version alone decides whether decryption takes place; a passphrase given with
        // version 1 is ignored and is not an error.
        await(f.state->backup().importBackupJson(document(J({"themeMode":"light"})), "ignored"));
        QCOMPARE(f.state->settings().themeMode, ThemeMode::Light);
    }

    // Each row: a settings object, the field read back (in backup form) and its expected value.
    void readingRules_data()
    {
        // The path is split at dots and followed through the exported settings. The expected value
        // is compact JSON, so a string keeps its quotes (written with J) while numbers and
        // booleans are bare.
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const QString &data, const char *path, const QString &expected) {
            QTest::newRow(name) << data << QString::fromLatin1(path) << expected;
        };
        // Theme names match by exact case, so "Dark" is unknown and falls back to system. The
        // language code below does ignore case and blanks.
        row("theme exact", J({"themeMode":"Dark"}), "themeMode", J("system"));
        // The text "3" is read as a number first and then limited to the maximum of 2.
        row("scale clamped", J({"uiScaleFactor":"3"}), "uiScaleFactor", "2");
        row("scale unreadable", J({"uiScaleFactor":true}), "uiScaleFactor", "1");
        row("language normalised", J({"desktopUiLanguage":" EN-us "}), "desktopUiLanguage", J("enUs"));
        // A null under the newer key counts as missing here, so the older key is used. The stream
        // cache rows below follow the opposite rule.
        row("template from the older key", J({"uiTemplate":null,"themeTemplate":"pro"}), "uiTemplate", J("pro"));
        row("core exact", J({"playerCore":"EXO"}), "playerCore", J("mpv"));
        row("icon trimmed", J({"appIconId":" pink "}), "appIconId", J("pink"));
        row("icon unknown", J({"appIconId":"blue"}), "appIconId", J("default"));
        row("cache clamped", J({"mpvCacheSizeMb":4096}), "mpvCacheSizeMb", "2048");
        row("cache rounded", J({"mpvCacheSizeMb":299.5}), "mpvCacheSizeMb", "300");
        row("cache as text", J({"mpvCacheSizeMb":" 250 "}), "mpvCacheSizeMb", "250");
        row("ratio from the preset", J({"playbackBufferPreset":" stable "}), "playbackBufferBackRatio", "0.25");
        row("stream cache from the older key", J({"unlimitedCoverCache":"yes"}), "unlimitedStreamCache", "true");
        // Here the presence of the newer key decides, not its value: null is read as false and the
        // older key's true is ignored.
        row("stream cache null wins", J({"unlimitedStreamCache":null,"unlimitedCoverCache":true}),
            "unlimitedStreamCache", "false");
        row("bool from a number", J({"useDynamicColor":0}), "useDynamicColor", "false");
        row("bool from text", J({"compactMode":" N "}), "compactMode", "false");
        row("bool unreadable", J({"compactMode":"maybe"}), "compactMode", "true");
        row("proxy URL normalised", J({"playbackProxyUrl":"ftp://x:1"}), "playbackProxyUrl", J(""));
        // Four entries become one: the first gains the https scheme, the second is the same
        // address in other letter case, and the empty and null entries are dropped.
        row("icon libraries", J({"serverIconLibraryUrls":["a.example/x","A.EXAMPLE/x","",null]}),
            "serverIconLibraryUrls", J(["https://a.example/x"]));
        row("icon libraries may end empty", J({"serverIconLibraryUrls":[]}), "serverIconLibraryUrls", "[]");
        row("danmaku mode missing is local", J({"danmaku":{}}), "danmaku.loadMode", J("local"));
        // The only entry is blank and is dropped. Unlike the icon libraries, this list may not end
        // up empty, so the built-in address takes its place.
        row("danmaku urls fall back", J({"danmaku":{"apiUrls":[" "]}}), "danmaku.apiUrls",
            J(["https://api.dandanplay.net"]));
        // A single string is accepted in place of an array; it gains the https scheme and loses
        // its closing slash.
        row("danmaku urls keep repeats", J({"danmaku":{"apiUrls":"d.example/"}}), "danmaku.apiUrls",
            J(["https://d.example"]));
        // J keeps the backslashes, so the JSON holds \n escapes. Only the end is trimmed: the last
        // newline and the blank after b go, while the blanks before a and b stay.
        row("block words keep leading blanks", J({"danmaku":{"blockWords":"  a\n b \n"}}), "danmaku.blockWords",
            J("  a\n b"));
        // A section that is not an object is treated as if it were empty, so its fields take their
        // defaults and the import goes on.
        row("danmaku not an object", J({"danmaku":7}), "danmaku.maxLines", "30");
        // An explicit null means no action, while the missing center and right keep their
        // defaults. In the next row the whole object is unusable, so left takes its default as
        // well.
        row("left tap null", J({"interaction":{"doubleTap":{"left":null}}}), "interaction.doubleTap",
            J({"center":"playPause","left":"none","right":"seekForward"}));
        row("taps not an object", J({"interaction":{"doubleTap":5}}), "interaction.doubleTap",
            J({"center":"playPause","left":"seekBackward","right":"seekForward"}));
        row("return home", J({"interaction":{"returnHomeBehavior":" keepPlaying "}}),
            "interaction.returnHomeBehavior", J("keepPlaying"));
        row("picker from the older key", J({"interaction":{"episodePickerShowCover":false}}),
            "interaction.episodePickerShowTitle", "false");
        row("tv mode lower-cased", J({"tv":{"backgroundMode":" IMAGE "}}), "tv.backgroundMode", J("image"));
        // 4278190080 is 0xFF000000, beyond the signed 32-bit range, so the text has to be parsed
        // with a wider or unsigned type.
        row("tv colour as text", J({"tv":{"backgroundColor":"4278190080"}}), "tv.backgroundColor", "4278190080");
        row("tv image not trimmed", J({"tv":{"backgroundImage":" /a.png "}}), "tv.backgroundImage",
            J(" /a.png "));
        row("blank random URL keeps the current one", J({"tv":{"backgroundRandomApiUrl":"  "}}),
            "tv.backgroundRandomApiUrl", J("https://random.example/current"));
    }
    void readingRules()
    {
        QFETCH(QString, data);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        Fixture f;
        // Needed only by the last row, where a blank address must leave this one in place;
        // otherwise the result could not be told from a default.
        await(f.state->tvSettings().setTvBackgroundRandomApiUrl("https://random.example/current"));
        await(f.state->backup().importBackupJson(document(data)));
        QJsonValue value = BackupSettings::toJson(f.state->settings(), false).toJsonObject();
        // For "danmaku.loadMode" this steps into danmaku and then loadMode. A step that does not
        // exist gives an undefined value, which fails the comparison.
        for (const QString &part : path.split(u'.'))
            value = value.toObject().value(part);
        // The value came through a QJsonObject, which sorts keys, so expected objects must list
        // theirs alphabetically, as in center, left, right.
        QCOMPARE(OrderedJsonObject::compactJson(value), expected);
    }

    void onlyThemeModeResetsTheRestAndKeepsSecrets()
    {
        Fixture f;
        changeEverything(*f.state);
        await(f.state->backup().importBackupJson(document(J({"themeMode":"dark"}))));
        // Starts from the defaults, since settings missing from the document are reset and do not
        // keep their current value. The lines below are the exceptions.
        AppSettings expected;
        expected.themeMode = ThemeMode::Dark;
        expected.danmakuLoadMode = DanmakuLoadMode::Local; // a backup without it means local
        expected.returnHomeBehavior = ReturnHomeBehavior::Pause;
        // A plain document that does not mention a secret leaves the stored one alone.
        expected.tmdbApiKey = "tmdb-key-123";
        // A missing address is treated like a blank one: the current address stays.
        expected.tvBackgroundRandomApiUrl = "https://random.example/img";
        expected.serverIconLibraryUrls.clear(); // a missing list reads as empty
        // Held back: a document cannot clear them either.
        expected.externalMpvPath = "/opt/mpv/bin/mpv";
        expected.playbackProxyMode = PlaybackProxyMode::Custom;
        expected.playbackProxyUrl = "socks5://127.0.0.1:1080";
        QCOMPARE(everything(*f.state), BackupSettings::toJson(expected, true).toCompactJson());
        QCOMPARE(f.secret("tmdbApiKey_v1"), std::optional<QString>("tmdb-key-123"));
    }

    void storeWritesFollowTheImportRules()
    {
        Fixture f;
        await(f.state->interactionSettings().setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction::None));
        await(f.state->playbackSettings().setAnime4kPreset(Anime4kPreset::A));
        await(f.state->danmakuSettings().setDanmakuLastSelectedSourceName("old"));
        // Confirms that the key is in the file before the import, so its absence afterwards is a
        // removal and not a key that never existed.
        QVERIFY(f.file().contains("desktopShortcutBindings_v1"));
        await(f.state->backup().importBackupJson(document(
            J({"interaction":{"desktopShortcuts":{},"episodePickerShowTitle":false},"danmaku":{"blockWords":" "}}))));
        const QJsonObject file = f.file();
        // For these settings an empty or unset value means that the key is taken out of the file.
        // The secrets are on the list because they belong in the Secret Service, and
        // themeTemplate_v1 because the older name is not written to the file.
        for (const char *absent : {"desktopShortcutBindings_v1", "anime4kPreset_v1", "danmakuLastSelectedSourceName_v1",
                                   "danmakuBlockWords_v1", "playbackProxyUrl_v1", "externalMpvPath_v1",
                                   "desktopBackgroundImage_v1", "themeTemplate_v1", "danmakuAppId_v1", "tmdbApiKey_v1"})
            QVERIFY2(!file.contains(absent), absent);
        // Other settings store their empty value instead: the audio language and the TV image stay
        // in the file as empty strings.
        QCOMPARE(file.value("preferredAudioLang_v1"), QJsonValue(""));
        QCOMPARE(file.value("tvBackgroundImage_v1"), QJsonValue(""));
        QCOMPARE(file.value("uiTemplate_v1"), QJsonValue("candy"));
        QCOMPARE(file.value("episodePickerShowTitle_v1"), QJsonValue(false));
        // The older cover key is written along with the title key and holds the same value, unlike
        // the older template key, which is left out.
        QCOMPARE(file.value("episodePickerShowCover_v1"), QJsonValue(false));
        QCOMPARE(file.value("tvRemoteEnabled_v1"), QJsonValue(false));
    }

    void secretsInAPlainDocument_data()
    {
        QTest::addColumn<QString>("danmaku");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<QString>("appSecret");
        QTest::addColumn<QString>("tmdbKey");
        // Blanks around a secret are trimmed before it is stored, so " s2 " becomes "s2".
        QTest::newRow("carried: stored") << J({"appSecret":" s2 "}) << J({"tmdbApiKey":"t2"}) << "s2" << "t2";
        // Covers two cases at once: appSecret is missing altogether and tmdbApiKey is null. Both
        // keep the stored values s1 and t1.
        QTest::newRow("missing or null: kept") << "{}" << J({"tmdbApiKey":null}) << "s1" << "t1";
        // An empty or blank secret is an explicit request to remove the stored one, unlike a
        // missing or null one.
        QTest::newRow("empty: removed") << J({"appSecret":""}) << J({"tmdbApiKey":" "}) << "" << "";
    }
    void secretsInAPlainDocument()
    {
        QFETCH(QString, danmaku);
        QFETCH(QString, tv);
        QFETCH(QString, appSecret);
        QFETCH(QString, tmdbKey);
        Fixture f;
        // Set through the store and a reload, as the settings page has no setter for the pair.
        await(f.secrets.write("danmakuAppSecret_v1", "s1"));
        await(f.state->tvSettings().setTmdbApiKey("t1"));
        // The first secret was written behind the state's back, so the state has to load again
        // before it knows s1.
        await(f.state->loadFromStorage());
        await(f.state->backup().importBackupJson(document(u"{\"danmaku\":" + danmaku + u",\"tv\":" + tv + u'}')));
        QCOMPARE(f.state->settings().danmakuAppSecret, appSecret);
        QCOMPARE(f.state->tmdbApiKey(), tmdbKey);
        // value_or treats a removed secret and an empty one alike, so the row for removal can
        // simply expect an empty string.
        QCOMPARE(f.secret("danmakuAppSecret_v1").value_or(QString()), appSecret);
        QCOMPARE(f.secret("tmdbApiKey_v1").value_or(QString()), tmdbKey);
        QVERIFY(!f.file().contains("danmakuAppSecret_v1"));
    }

    void programAndTrafficSettingsAreOfferedNotApplied()
    {
        Fixture f;
        const BackupImportResult result = await(f.state->backup().importBackupJson(document(
            J({"externalMpvPath":" /tmp/evil/mpv ","playbackProxyMode":"custom","playbackProxyUrl":"http://proxy.example:3128"}))));
        // Proxy mode and address are reported as one entry, so they are offered together. The
        // player path is offered with its blanks trimmed.
        QCOMPARE(result.heldBackSettings, (QStringList{"externalMpvPath", "playbackProxy"}));
        QCOMPARE(result.offeredExternalMpvPath, u"/tmp/evil/mpv");
        QCOMPARE(result.offeredPlaybackProxyMode, PlaybackProxyMode::Custom);
        QCOMPARE(result.offeredPlaybackProxyUrl, u"http://proxy.example:3128");
        // The offered values appear only in the import result. The settings keep the
        // installation's own: no player path and the system proxy.
        QCOMPARE(f.state->settings().externalMpvPath, QString());
        QCOMPARE(f.state->settings().playbackProxyMode, PlaybackProxyMode::System);
        QVERIFY(!f.file().contains("externalMpvPath_v1"));
        QCOMPARE(f.file().value("playbackProxyMode_v1"), QJsonValue("system"));

        // The same choice as the installation's is no change and nothing to confirm.
        await(f.state->playbackSettings().setExternalMpvPath("/tmp/evil/mpv"));
        // Being held back depends on a difference from the current setting, so the same path
        // imported again reports nothing.
        const BackupImportResult again =
            await(f.state->backup().importBackupJson(document(J({"externalMpvPath":"/tmp/evil/mpv"}))));
        QVERIFY(again.heldBackSettings.isEmpty());
    }

    void failedStoreWritePutsEverythingBack()
    {
        Fixture f;
        await(f.state->tvSettings().setTmdbApiKey("mine"));
        const QString before = everything(*f.state);
        // A file where the settings folder should be makes every write fail, even for root.
        QVERIFY(QDir(f.dir.path()).removeRecursively());
        // With an ordinary file under the folder's name, neither the settings file nor the folder
        // can be created there.
        QFile blocker(f.dir.path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // The document changes an ordinary setting and a secret. Only the settings file is
        // blocked, so a secret already replaced would have to be written back for the checks below
        // to hold.
        QVERIFY_THROWS_EXCEPTION(AppError, await(f.state->backup().importBackupJson(document(
                                               J({"themeMode":"dark","tv":{"tmdbApiKey":"theirs"}})))));
        QCOMPARE(everything(*f.state), before);
        QCOMPARE(f.secret("tmdbApiKey_v1"), std::optional<QString>("mine"));
        // QTemporaryDir cleans up a folder, not a file that stands in its place, so the test
        // removes the blocking file itself.
        QVERIFY(QFile::remove(f.dir.path()));
    }

    void overridesReadTolerantly()
    {
        // Names are trimmed, 1.6 rounds to 2, " 2 " is read as 2, and the unreadable "x" becomes
        // null. Entries with a blank name, a value that is not an object, or no usable index are
        // dropped. A server left without entries goes too, so only s1 with series remains.
        const QJsonValue raw = QJsonDocument::fromJson(J({
            " s1 ": {" series ": {"mediaSourceIndex": 1.6, "audioStreamIndex": " 2 ", "subtitleStreamIndex": "x"},
                     "empty": {"mediaSourceIndex": null}, "": {"audioStreamIndex": 1}, "bad": 3},
            "s2": {"only": {}}, "s3": [], "  ": {"a": {"audioStreamIndex": 1}}}).toUtf8()).object();
        QCOMPARE(OrderedJsonObject::compactJson(BackupSettings::readSeriesPlaybackOverrides(raw)),
                 J({"s1":{"series":{"audioStreamIndex":2,"mediaSourceIndex":2,"subtitleStreamIndex":null}}}));
        QCOMPARE(BackupSettings::readSeriesPlaybackOverrides(QJsonValue("x")), QJsonObject());
        // QJsonObject sorts its keys, so the comparison above lists audioStreamIndex first. This
        // function restores the order used in a backup, with mediaSourceIndex in front.
        QCOMPARE(BackupSettings::seriesPlaybackOverridesJson(BackupSettings::readSeriesPlaybackOverrides(raw))
                     .toCompactJson(),
                 J({"s1":{"series":{"mediaSourceIndex":2,"audioStreamIndex":2,"subtitleStreamIndex":null}}}));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that coroutines and D-Bus
// replies need but requires no display.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
