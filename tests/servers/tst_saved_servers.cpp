// The stored server list and its secrets in the real Secret Service: round trip, migration of
// tokens written in the clear, the single server of earlier versions, and unreadable entries.
#include "await.h"
#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "small_file_system.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace tavimo;
using test::await;

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns nothing because QVERIFY leaves the function it stands in with a plain return; a failure
// here marks the test as failed, but the caller carries on. The file is closed, and so fully
// written, when the function ends.
void writeSettings(const QString &path, const QJsonObject &values)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(values).toJson());
}

// The server list is stored as a string of JSON inside the settings JSON, not as a nested array,
// so in the raw settings file its quotes are escaped.
QString text(const QJsonArray &array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)); }

QJsonObject entry(const char *id, const char *token = nullptr)
{
    QJsonObject o{{"id", id}, {"baseUrl", QString(u"https://" + QLatin1String(id))}, {"name", id}};
    if (token)
        o.insert("token", token);
    return o;
}

} // namespace

// The tests share one keychain service, named at random for each run so that its entries stay
// apart from those of other runs and of the desktop user. Settings files are new for each test,
// but secrets are not: a test uses ids of its own and removes what it stored.
class TestSavedServers : public QObject
{
    Q_OBJECT
    const QString m_service = u"tavimo-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<KeychainSecretStore> m_keychain;

    // Reads the keychain directly, not through an AppState, so a check sees what was really
    // stored; no value means there is no entry.
    std::optional<QString> secretOf(const QString &id)
    {
        return await(m_keychain->read(AppState::serverSecretName(id)));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the other test functions from running, so without a bus
        // there is one clear message and not a row of keychain errors.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
        m_keychain = std::make_unique<KeychainSecretStore>(m_service);
    }

    void tokensLiveInProtectedStorage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        ServerProfile emby;
        emby.id = QStringLiteral("keep1");
        emby.baseUrl = QStringLiteral("https://h");
        emby.token = QStringLiteral("token-one");
        emby.hiddenLibraries = {QStringLiteral("x")};
        emby.customDomains = {{QStringLiteral("r"), QStringLiteral("https://r")}};
        ServerProfile dav = emby;
        dav.id = QStringLiteral("keep2");
        dav.serverType = MediaServerType::WebDav;
        dav.token = QStringLiteral("dav password");
        {
            // The block ends the state first and then its store, which writes what it still holds
            // as it goes. Only after that does the file show the final result, and the second pair
            // below starts as after a restart.
            SettingsStore store(path);
            AppState state(store, *m_keychain);
            await(state.replaceServers({emby, dav}, emby.id));
        }
        QVERIFY(!readFile(path).contains("token-one"));
        QVERIFY(!readFile(path).contains("dav password"));
        QCOMPARE(secretOf(emby.id), std::optional<QString>("token-one"));

        SettingsStore store(path);
        AppState state(store, *m_keychain);
        await(state.loadFromStorage());
        // The profiles differ in type and token and carry a hidden library and a custom domain, so
        // the comparison covers more than the plain address fields.
        QCOMPARE(state.servers(), (QList<ServerProfile>{emby, dav}));
        QCOMPARE(state.activeServerId(), std::optional<QString>(emby.id));

        // A removed profile's secret goes with it; an emptied token removes the entry.
        await(state.serverSessions().removeServer(dav.id));
        QCOMPARE(secretOf(dav.id), std::nullopt);
        QCOMPARE(state.activeServerId(), std::optional<QString>(emby.id));
        await(state.serverSessions().removeServer(emby.id));
        QCOMPARE(secretOf(emby.id), std::nullopt);
        QCOMPARE(state.activeServerId(), std::nullopt);
    }

    void tokensInTheClearAreMoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // Two cases in one file: clear1 has its token in the settings, while clear2 has none there
        // and must get it from the keychain entry written below.
        writeSettings(path, {{"servers_v1", text({entry("clear1", "plain-token"), entry("clear2")})},
                             {"activeServerId_v1", "nobody"}});
        await(m_keychain->write(AppState::serverSecretName(QStringLiteral("clear2")), QStringLiteral("stored-token")));
        {
            SettingsStore store(path);
            AppState state(store, *m_keychain);
            await(state.loadFromStorage());
            QCOMPARE(state.servers().value(0).token, u"plain-token");
            QCOMPARE(state.servers().value(1).token, u"stored-token");
            // An active id that names no saved server is dropped.
            QCOMPARE(state.activeServerId(), std::nullopt);
        }
        const QByteArray onDisk = readFile(path);
        QVERIFY(!onDisk.contains("plain-token"));
        QVERIFY(!onDisk.contains("activeServerId_v1"));
        QCOMPARE(secretOf(QStringLiteral("clear1")), std::optional<QString>("plain-token"));

        for (const char *id : {"clear1", "clear2"})
            await(m_keychain->remove(AppState::serverSecretName(QString::fromLatin1(id))));
    }

    void singleServerOfEarlierVersions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        writeSettings(path, {{"servers_v1", "[]"},
                             {"baseUrl", "https://old.lan:8920"},
                             {"token", "legacy-token"},
                             {"userId", "u"},
                             {"hiddenLibs", QJsonArray{"a", "a", "b"}}});
        SettingsStore store(path);
        AppState state(store, *m_keychain);
        await(state.loadFromStorage());
        QCOMPARE(state.servers().size(), 1);
        const ServerProfile p = state.servers().value(0);
        QCOMPARE(p.name, u"old.lan");
        QCOMPARE(p.token, u"legacy-token");
        QCOMPARE(p.hiddenLibraries, (QStringList{"a", "b"}));
        QCOMPARE(p.serverType, MediaServerType::Emby);
        QVERIFY(!store.contains(QStringLiteral("token")));
        QVERIFY(store.contains(QStringLiteral("baseUrl")));
        // The store can still hold changes in memory, so they are forced to disk before the file
        // is searched for the token.
        QVERIFY(store.flush());
        QVERIFY(!readFile(path).contains("legacy-token"));
        // The old settings have no id for the server, so the one given on loading is taken from
        // the profile.
        QCOMPARE(secretOf(p.id), std::optional<QString>("legacy-token"));
        await(state.serverSessions().removeServer(p.id));
    }

    // One unreadable entry must not take the entries after it, or their secrets, along.
    void unreadableEntryIsSkippedAndKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        // Two ways to be unusable: a name that is a number, and an empty address. Both stand
        // before "third", which shows that loading goes on past them.
        QJsonObject bad = entry("bad");
        bad.insert("name", 5);
        QJsonObject blank = entry("blank");
        blank.insert("baseUrl", "");
        writeSettings(path, {{"servers_v1", text({entry("first"), bad, blank, entry("third")})}});
        for (const char *id : {"first", "bad", "third"})
            await(m_keychain->write(AppState::serverSecretName(QString::fromLatin1(id)), u"secret-" + QLatin1String(id)));

        SettingsStore store(path);
        AppState state(store, *m_keychain);
        await(state.loadFromStorage());
        QStringList ids;
        for (const ServerProfile &p : state.servers())
            ids.append(p.id);
        QCOMPARE(ids, (QStringList{"first", "third"}));
        QCOMPARE(state.servers().value(1).token, u"secret-third");

        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("servers_v1.unreadable-*.json")});
        QCOMPARE(aside.size(), 1);
        // The entry is found here with plain quotes, so the file set aside holds it as JSON of its
        // own and not as an escaped string.
        QVERIFY(readFile(dir.filePath(aside.value(0))).contains("\"bad\""));

        // Saving again keeps the secret of the entry that could not be read.
        await(state.toggleLibraryHidden(QStringLiteral("x")));
        await(state.serverSessions().removeServer(QStringLiteral("first")));
        QCOMPARE(secretOf(QStringLiteral("bad")), std::optional<QString>("secret-bad"));
        QCOMPARE(secretOf(QStringLiteral("third")), std::optional<QString>("secret-third"));

        // The secret of "first" already went with its server; these two are still in the shared
        // keychain.
        for (const char *id : {"bad", "third"})
            await(m_keychain->remove(AppState::serverSecretName(QString::fromLatin1(id))));
    }

    // A disk that cannot take the entries set aside leaves no empty or cut-off file that looks
    // like them, and the log says they were not saved; the readable entries load as ever.
    void unreadableEntriesOnAFullDiskAreNotClaimedKept_data()
    {
        QTest::addColumn<qint64>("leaveBytes");
        QTest::newRow("full to the last byte") << qint64(0);
        QTest::newRow("room for a part") << qint64(8 * 1024);
    }
    void unreadableEntriesOnAFullDiskAreNotClaimedKept()
    {
        QFETCH(qint64, leaveBytes);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = fs.path() + u"/settings.json";
        QJsonObject bad = entry("bad");
        bad.insert("name", 5);
        // At 64 KiB the entry is larger than the 8 KiB left in the second row, so a copy can be
        // started there but never finished.
        bad.insert("notes", QString(64 * 1024, u'n'));
        writeSettings(path, {{"servers_v1", text({entry("first"), bad})}});
        // The disk is filled only after the settings file has been written, or there would be
        // nothing to load.
        QVERIFY(fs.fill(leaveBytes));

        // The logger is shared by the whole process, so only entries added after this point belong
        // to this test.
        const qsizetype logStart = AppDiagnosticsLogger::instance().snapshot().size();
        SettingsStore store(path);
        AppState state(store, *m_keychain);
        await(state.loadFromStorage());
        QCOMPARE(state.servers().size(), 1);
        QCOMPARE(state.servers().first().id, u"first");

        // The pattern leaves off ".json" so that a partly written file with a longer or different
        // ending is found too.
        const QStringList aside = QDir(fs.path()).entryList({QStringLiteral("servers_v1.unreadable-*")},
                                                            QDir::Files | QDir::Hidden);
        QVERIFY2(aside.isEmpty(), qPrintable(aside.join(u", ")));
        QStringList keptAt;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(logStart))
            if (e.message == u"Unreadable saved server entries skipped")
                keptAt.append(e.data.value(QStringLiteral("keptAt")));
        QCOMPARE(keptAt, QStringList{u"(not saved)"_qs});
        // The entry is still in the settings file, to be set aside once there is room.
        const QByteArray notes(64 * 1024, 'n');
        QVERIFY(readFile(path).contains(notes));

        // A change to the list on the full disk is not saved; once there is room the list that
        // was waiting is written with the entry still in it, and the next change first sets the
        // entry aside, then leaves it out. At no time is it in neither place.
        const auto copies = [&] {
            // Counts the places that hold the entry: one for the settings file and one for each
            // file set aside. A result of 1 means it was neither lost nor doubled.
            int n = readFile(path).contains(notes);
            for (const QString &name : QDir(fs.path()).entryList({QStringLiteral("servers_v1.unreadable-*")}, QDir::Files))
                n += readFile(fs.path() + u'/' + name).contains(notes);
            return n;
        };
        // The change may or may not be reported as failed while the disk is full; what counts is
        // what is on disk once there is room.
        try {
            await(state.serverEditor().updateServerMeta(u"first"_qs, {}, u"renamed"_qs));
        } catch (const AppError &) {
        }
        fs.makeRoom();
        QVERIFY(store.flush());
        QVERIFY(readFile(path).contains("renamed"));
        QCOMPARE(copies(), 1);
        await(state.serverEditor().updateServerMeta(u"first"_qs, {}, u"again"_qs));
        QVERIFY(readFile(path).contains("again"));
        QVERIFY(!readFile(path).contains(notes));
        QCOMPARE(copies(), 1);
        QCOMPARE(state.servers().size(), 1);
    }

    // A stored list that cannot be read at all gives no servers, and is copied aside before
    // anything is written over it: on a full disk the list is not rewritten until the copy is
    // on disk.
    void unreadableListIsNeverWrittenOverBeforeItsCopy_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("room on the disk") << false;
        QTest::newRow("full disk") << true;
    }
    void unreadableListIsNeverWrittenOverBeforeItsCopy()
    {
        QFETCH(bool, fullDisk);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = fs.path() + u"/settings.json";
        // The array opens with one complete object and then breaks off into 16384 letters, so it
        // does not parse as a whole. Even the complete object must not be loaded as a server. The
        // settings file around it stays valid JSON.
        const QString list = u"[{\"id\":\"kept\",\"baseUrl\":\"https://kept\"},"_qs + QString(16 * 1024, u'x');
        writeSettings(path, {{"servers_v1", list}});
        if (fullDisk)
            QVERIFY(fs.fill());
        SettingsStore store(path);
        AppState state(store, *m_keychain);
        await(state.loadFromStorage());
        QVERIFY(state.servers().isEmpty());
        // Gives the contents and not the names, so the comparisons below also catch a copy that
        // was cut short.
        const auto asideCopies = [&] {
            QStringList out;
            for (const QString &name : QDir(fs.path()).entryList({QStringLiteral("servers_v1.unreadable-*")}, QDir::Files))
                out.append(QString::fromUtf8(readFile(fs.path() + u'/' + name)));
            return out;
        };
        QCOMPARE(asideCopies(), fullDisk ? QStringList() : QStringList{list});

        ServerProfile added;
        added.id = u"new"_qs;
        added.name = u"New"_qs;
        added.baseUrl = u"https://new"_qs;
        if (fullDisk) {
            QVERIFY_THROWS_EXCEPTION(AppError, await(state.replaceServers({added}, std::nullopt)));
            // The result is not checked, as writing may fail on a full disk; the next line checks
            // that the old list is still in the file.
            store.flush();
            QCOMPARE(QJsonDocument::fromJson(readFile(path)).object().value(u"servers_v1").toString(), list);
            fs.makeRoom();
        }
        // The same call that failed on the full disk must now go through. In the other row the
        // copy was made on loading, and saving must not add a second one.
        await(state.replaceServers({added}, std::nullopt));
        QCOMPARE(asideCopies(), QStringList{list});
        QVERIFY(readFile(path).contains("https://new"));
    }
};

// Starts a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestSavedServers)
#include "tst_saved_servers.moc"
