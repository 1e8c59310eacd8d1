/*
 * Checks how the app state loads, moves and stores secrets, against three kinds of storage: the
 * real Secret Service under a random service name, a probe process whose session bus cannot be
 * reached, and an in-memory store that the test can hold up or make fail. The tests first write a
 * settings JSON file, then load it through a SettingsStore and an AppState, here or in the probe.
 * Afterwards they look at the state, the file and the secret store separately, since a secret must
 * end up in the right one of the two stores.
 */
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include "await.h"
#include "manual_clock.h"

#include <QCoroSignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace tavimo;
using test::await;

namespace {

// Protected storage that answers, hangs until let go (a keyring locked behind a prompt), or fails
// (no keyring at all).
class GatedSecretStore final : public QObject, public SecretStore
{
    Q_OBJECT
public:
    enum class Mode { Answer, Hang, Fail };
    // Looked at when a call enters gate(), so a change affects later calls; one that already hangs
    // needs release().
    Mode mode = Mode::Answer;
    QHash<QString, QString> entries;
    // Counted before the mode is looked at, so calls that hang or fail count too and zero means
    // that storage was not asked at all.
    int calls = 0;

    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        co_await gate();
        // A name without an entry gives nullopt, which callers can tell from a stored empty
        // string.
        co_return entries.contains(name) ? std::optional<QString>(entries.value(name)) : std::nullopt;
    }
    QCoro::Task<> write(QString name, QString secret) override
    {
        co_await gate();
        // Comes after the gate, so a write that hangs or fails leaves the entries as they were.
        entries.insert(name, secret);
    }
    QCoro::Task<> remove(QString name) override
    {
        co_await gate();
        entries.remove(name);
    }
    // Wakes the calls waiting at this moment. One that starts later in Hang mode waits for the
    // next release.
    void release() { emit released(); }

signals:
    void released();

private:
    QCoro::Task<> gate()
    {
        ++calls;
        if (mode == Mode::Fail)
            throw SecretStoreError(QStringLiteral("No keyring"));
        if (mode == Mode::Hang)
            co_await qCoro(this, &GatedSecretStore::released);
    }
};

} // namespace

// The state's secrets: those written in the clear by an earlier version move into the real Secret
// Service, and start-up reads them after the settings, within a limit.
class TestAppStateSecrets : public QObject
{
    Q_OBJECT
    const QString m_service = u"tavimo-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the test functions, so a missing bus gives
        // this one message instead of a row of unrelated errors.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
    }

    void plainSecretsAreMovedToProtectedStorage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QJsonObject earlier{{"tmdbApiKey_v1", "tmdb-secret-1"},
                                  {"danmakuAppId_v1", "app-id-2"},
                                  {"danmakuAppSecret_v1", "app-secret-3"},
                                  {"danmakuSpeed_v1", 1.5}};
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(earlier).toJson());
        // Closing flushes the file, so the store below reads the complete JSON.
        file.close();

        KeychainSecretStore keychain(m_service);
        {
            // The inner scope ends the first state and store before the file is examined and
            // before the second start opens the same path.
            SettingsStore store(path);
            AppState state(store, keychain);
            await(state.loadFromStorage());
            QCOMPARE(state.tmdbApiKey(), u"tmdb-secret-1");
            QCOMPARE(state.settings().danmakuAppId, u"app-id-2");
            QCOMPARE(state.settings().danmakuAppSecret, u"app-secret-3");
            QCOMPARE(state.settings().danmakuSpeed, 1.5);
        }
        const QByteArray onDisk = readFile(path);
        // The key names must be gone as well as the values; "danmakuApp" is the common start of
        // both danmakuAppId_v1 and danmakuAppSecret_v1.
        for (const char *secret : {"tmdb-secret-1", "app-id-2", "app-secret-3", "tmdbApiKey_v1", "danmakuApp"})
            QVERIFY2(!onDisk.contains(secret), secret);
        // A plain setting stays in the file. This also shows that the file was really read:
        // readFile gives empty bytes when it cannot open one, and those would pass the checks
        // above.
        QVERIFY(onDisk.contains("danmakuSpeed_v1"));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::optional<QString>("tmdb-secret-1"));
        QCOMPARE(await(keychain.read(QStringLiteral("danmakuAppSecret_v1"))), std::optional<QString>("app-secret-3"));

        // The next start finds them in protected storage alone; changes stay there too.
        SettingsStore store(path);
        AppState state(store, keychain);
        await(state.loadFromStorage());
        QCOMPARE(state.tmdbApiKey(), u"tmdb-secret-1");
        QCOMPARE(state.settings().danmakuAppId, u"app-id-2");
        // The blanks around the key are trimmed before it is stored, as the next line expects.
        await(state.tvSettings().setTmdbApiKey(QStringLiteral(" tmdb-secret-4 ")));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::optional<QString>("tmdb-secret-4"));
        QVERIFY(!readFile(path).contains("tmdb-secret-4"));
        // A key of blanks alone counts as cleared: its entry is removed, not stored as an empty
        // string.
        await(state.tvSettings().setTmdbApiKey(QStringLiteral(" ")));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::nullopt);

        // The blank key above already removed the tmdb entry; these two would otherwise stay
        // behind in the real Secret Service.
        for (const char *name : {"danmakuAppId_v1", "danmakuAppSecret_v1"})
            await(keychain.remove(QString::fromLatin1(name)));
    }

    void withoutProtectedStorageTheSecretIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"tmdbApiKey_v1", "only-copy"}}).toJson());
        file.close();

        // A separate process gets the broken bus address, so the environment and bus connection of
        // this one stay usable for the other tests.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavimo-bus");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(APP_STATE_SECRETS_PROBE), {path});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        // Loaded, left where it was rather than lost, and a change that cannot be stored is undone.
        QCOMPARE(out, u"tmdb=only-copy\nset=failed\nafter=only-copy\nerror=set\n");
        QVERIFY(readFile(path).contains("only-copy"));
    }

    // Start-up reads the settings without touching the keyring, then the secrets within a limit.
    void secretsAfterTheFirstFrame_data()
    {
        QTest::addColumn<int>("mode");
        // The result that loadSecrets must give: true when the secrets were read, false when the
        // limit passed or storage failed.
        QTest::addColumn<bool>("read");
        QTest::newRow("keyring answers") << int(GatedSecretStore::Mode::Answer) << true;
        QTest::newRow("keyring locked") << int(GatedSecretStore::Mode::Hang) << false;
        QTest::newRow("no keyring") << int(GatedSecretStore::Mode::Fail) << false;
    }

    void secretsAfterTheFirstFrame()
    {
        QFETCH(int, mode);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        {
            // One server whose token is in protected storage, one written in the clear earlier.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QJsonArray servers{
                QJsonObject{{"id", "a"}, {"name", "A"}, {"baseUrl", "http://a.lan"}, {"userId", "ua"}},
                QJsonObject{{"id", "b"}, {"name", "B"}, {"baseUrl", "http://b.lan"}, {"userId", "ub"}, {"token", "tb"}}};
            // The server list is stored as a string holding JSON, not as a nested array, which is
            // why getString can fetch it further down.
            file.write(QJsonDocument(QJsonObject{{AppState::serversKey, QString::fromUtf8(QJsonDocument(servers).toJson())},
                                                 {AppState::activeServerIdKey, "a"},
                                                 {"themeMode_v1", "dark"}})
                           .toJson());
        }
        SettingsStore store(path);
        GatedSecretStore secrets;
        // Server b gets no entry here, so finding its token in the entries later proves that the
        // load moved it.
        secrets.entries.insert(AppState::serverSecretName(QStringLiteral("a")), QStringLiteral("ta"));
        secrets.entries.insert(QStringLiteral("tmdbApiKey_v1"), QStringLiteral("tmdb"));
        secrets.mode = GatedSecretStore::Mode(mode);
        test::ManualClock clock;
        AppState state(store, secrets);
        // Set before loadSecrets starts, so that its limit runs on the manual clock and the ten
        // seconds take no real time.
        state.setClock(clock);

        await(state.loadFromStorageWithoutSecrets());
        QCOMPARE(secrets.calls, 0);
        QCOMPARE(QVariant(textForm(state.settings().themeMode)).toString(), u"ThemeMode.dark");
        QCOMPARE(state.servers().size(), 2);
        QCOMPARE(state.activeServerId(), std::optional<QString>("a"));

        // Kept as a task and not awaited yet: in Hang mode it cannot finish until the clock below
        // is moved.
        auto loading = state.loadSecrets(std::chrono::seconds(10));
        if (secrets.mode == GatedSecretStore::Mode::Hang) {
            // The clock may move only once the load sleeps on it; a sleeper that registers after
            // the advance would still have its full ten seconds ahead.
            QTRY_COMPARE(clock.pendingSleepers(), 1);
            clock.advance(std::chrono::seconds(10));
        }
        QCOMPARE(await(std::move(loading)), read);
        QCOMPARE(state.error(), read ? QString() : AppState::keyringUnavailableText.toString());
        if (read) {
            QCOMPARE(state.serverById(QStringLiteral("a"))->token, u"ta");
            QCOMPARE(state.settings().tmdbApiKey, u"tmdb");
            // The clear token moved into protected storage.
            QCOMPARE(secrets.entries.value(AppState::serverSecretName(QStringLiteral("b"))), u"tb");
            QVERIFY(!store.getString(AppState::serversKey)->contains(u"tb"));
        } else {
            QCOMPARE(state.serverById(QStringLiteral("a"))->token, QString());
            // Nothing is lost: the clear token stays until the keyring can take it.
            QVERIFY(store.getString(AppState::serversKey)->contains(u"tb"));
        }
        if (secrets.mode == GatedSecretStore::Mode::Hang) {
            // A keyring unlocked later still delivers.
            secrets.mode = GatedSecretStore::Mode::Answer;
            secrets.release();
            QTRY_COMPARE(state.serverById(QStringLiteral("a"))->token, u"ta");
        }
    }
};

// The tests need an event loop but no display. The include below brings in the meta-object code
// for the Q_OBJECT classes defined in this source file.
QTEST_GUILESS_MAIN(TestAppStateSecrets)
#include "tst_app_state_secrets.moc"
