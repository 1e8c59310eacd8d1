// The saved-server part of backups: servers, their secrets, the active server and the series
// overrides, through AppState's export and import with the real Secret Service.
#include "../servers/fake_emby.h"

#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "state/backup_crypto.h"
#include "state/backup_server_section.h"
#include "core/ordered_json_object.h"

#include "await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace tavimo;
using test::await;
using test::FakeEmby;
using test::FakeResponse;

namespace {

// A state over a real settings file and its own collection in the real Secret Service.
struct Fixture
{
    // The order of these members matters. Each is built from those above it, and destruction runs
    // backwards: the state goes before the store and the secrets it refers to, and the directory
    // goes last.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    // A random service name keeps runs apart, so neither a parallel run nor one that was aborted
    // can leave secrets that this one would find.
    QString service = u"tavimo-backup-servers-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainSecretStore secrets{service};
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(path);
    std::unique_ptr<AppState> state = std::make_unique<AppState>(*store, secrets);
    // Names to remove at the end. A name may be listed more than once, because both save and
    // secretOf add to it.
    QStringList secretNames;
    int notifications = 0;
    int activeChanges = 0;

    // The signals are connected after loading, so that changes announced by the load itself are
    // not counted.
    Fixture()
    {
        await(state->loadFromStorage());
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
        QObject::connect(state.get(), &AppState::activeServerChanged, [this] { ++activeChanges; });
    }
    // The temporary directory removes itself, but the Secret Service keeps its entries beyond the
    // process, so they are deleted one by one while the secret store still exists.
    ~Fixture()
    {
        for (const QString &name : std::as_const(secretNames))
            await(secrets.remove(name));
    }

    // Installs the starting servers of a test. Ids are tracked before the write, so secrets are
    // cleaned away even if it throws halfway, and the counters are reset so that a test counts
    // only what follows. An empty active id means no active server.
    void save(const QList<ServerProfile> &servers, const std::optional<QString> &active)
    {
        for (const ServerProfile &p : servers)
            track(p.id);
        await(state->replaceServers(servers, active));
        notifications = 0;
        activeChanges = 0;
    }
    // Ids that an import may give secrets to, so that they are cleaned away.
    void track(const QString &id) { secretNames.append(AppState::serverSecretName(id)); }
    // Asks the Secret Service directly, not the state, so a token held only in memory does not
    // pass for a stored one. No secret gives nullopt.
    std::optional<QString> secretOf(const QString &id)
    {
        track(id);
        return await(secrets.read(AppState::serverSecretName(id)));
    }
    // What is on disk once the store has written what is pending.
    QByteArray fileBytes() const
    {
        store->flush();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A second state reading what this one left in the file and the Secret Service.
    std::unique_ptr<AppState> reloaded()
    {
        store->flush();
        // The new state holds a reference to its store, so the store must outlive this call. The
        // vector holds pointers, so growing it does not move stores that earlier states refer to.
        m_reloadedStores.push_back(std::make_unique<SettingsStore>(path));
        auto fresh = std::make_unique<AppState>(*m_reloadedStores.back(), secrets);
        await(fresh->loadFromStorage());
        return fresh;
    }

    // Keeps the stores of the reloaded states alive. A state returned by reloaded() must be gone
    // before the fixture is.
    std::vector<std::unique_ptr<SettingsStore>> m_reloadedStores;
};

// A Jellyfin server with nearly every field set, so that a field lost in a round trip shows up in
// a plain comparison of profiles.
ServerProfile embyServer()
{
    ServerProfile p;
    p.id = QStringLiteral("emby1");
    p.serverType = MediaServerType::Jellyfin;
    p.username = QStringLiteral("alice");
    p.name = QStringLiteral("Living room");
    p.remark = QStringLiteral("upstairs");
    p.baseUrl = QStringLiteral("https://media.example:8920");
    p.token = QStringLiteral("tok-emby");
    p.userId = QStringLiteral("u1");
    p.apiPrefix = QString();
    p.lastErrorCode = 401;
    p.lastErrorMessage = QStringLiteral("HTTP 401");
    // Out of alphabetical order on purpose, as are the custom domains below: a list must come back
    // in its own order, and sorting it would be noticed.
    p.hiddenLibraries = {QStringLiteral("lib2"), QStringLiteral("lib1")};
    // Sorted already: the JSON reader keeps object keys sorted.
    p.domainRemarks = {{QStringLiteral("https://a.example"), QStringLiteral("fast")},
                       {QStringLiteral("https://b.example"), QStringLiteral("slow")}};
    p.customDomains = {{QStringLiteral("B"), QStringLiteral("https://b.example")},
                       {QStringLiteral("A"), QStringLiteral("https://a.example")}};
    return p;
}

// The counterpart to embyServer: it sets iconUrl, which that one leaves out, and leaves remark,
// userId and the error fields unset, so absent values are covered too.
ServerProfile webDavServer()
{
    ServerProfile p;
    p.id = QStringLiteral("dav1");
    p.serverType = MediaServerType::WebDav;
    p.username = QStringLiteral("bob");
    p.name = QStringLiteral("Files");
    p.iconUrl = QStringLiteral("https://icons.example/dav.png");
    p.baseUrl = QStringLiteral("http://127.0.0.1:8080/dav/");
    p.token = QStringLiteral("dav-password");
    p.apiPrefix = QString();
    return p;
}

// The list is taken by value, so the caller's servers keep their tokens.
QList<ServerProfile> withoutTokens(QList<ServerProfile> servers)
{
    for (ServerProfile &p : servers)
        p.token.clear();
    return servers;
}

// Gives the message of a failed import, or a marker that matches no expected message when the
// import went through.
QString failureOf(QCoro::Task<BackupImportResult> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// The unencrypted form is version 1, with the data directly under "data".
QString plainDocument(const QJsonObject &data)
{
    const QJsonObject doc{{"type", "tavimo_backup"}, {"version", 1}, {"data", data}};
    return QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact));
}

// The encrypted form is version 2: mode and data are sealed together under "crypto". Building it
// by hand lets a test seal entries that an export would not write. The passphrase is fixed to
// "pass", which payloadData and the imports use as well.
QString sealedDocument(const QString &mode, const QJsonObject &data)
{
    const QJsonObject payload{{"mode", mode}, {"data", data}};
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    OrderedJsonObject doc;
    doc.insert("type", QStringLiteral("tavimo_backup"));
    doc.insert("version", 2);
    doc.insert("crypto", await(BackupCrypto::encryptJson(QStringLiteral("pass"), text)));
    return doc.toCompactJson();
}

// Undoes sealedDocument and also reads real encrypted exports. A missing or misshapen part becomes
// an empty object, so the error shows in the caller's comparisons.
QJsonObject payloadData(const QString &document)
{
    const QJsonObject doc = QJsonDocument::fromJson(document.toUtf8()).object();
    const QString payload = await(BackupCrypto::decryptJson(doc.value("crypto").toObject(), "pass"));
    return QJsonDocument::fromJson(payload.toUtf8()).object().value("data").toObject();
}

// An entry as password mode writes it: a user name and password in place of token, user id and
// server type. Remark and icon are null.
QJsonObject loginEntry(const QString &id, const QString &name, const QString &baseUrl, const QString &username,
                       const QString &password)
{
    return QJsonObject{{"id", id},           {"name", name},         {"remark", QJsonValue()},
                       {"iconUrl", QJsonValue()}, {"baseUrl", baseUrl}, {"username", username},
                       {"password", password}};
}

} // namespace

class TestBackupServers : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs this before the other slots and skips them all if it fails, so a missing session
    // gives one clear message instead of a failure in each test.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
    }

    void serverEntriesKeepTheirKeyOrder()
    {
        Fixture f;
        f.save({embyServer()}, {});
        const QStringList base{"id", "serverType", "username", "name", "remark", "iconUrl", "baseUrl"};
        const QStringList tail{"userId", "apiPrefix", "plexMachineIdentifier", "lastErrorCode",
                               "lastErrorMessage", "hiddenLibraries", "domainRemarks", "customDomains"};
        const BackupServerSection &section = f.state->backup().backupServerSection();
        // With secrets the token sits between baseUrl and userId; without them the key is left out
        // altogether, not written as null.
        QCOMPARE(section.serverEntries(false).first().keys(), base + tail);
        QCOMPARE(section.serverEntries(true).first().keys(), base + QStringList{"token"} + tail);
        const QString text = f.state->backup().exportBackupJson();
        QVERIFY(!text.contains(u"tok-emby"));
        QVERIFY(!text.contains(u"\"token\""));
    }

    // The plain form carries no tokens while token mode does, so the two rows differ in what the
    // target should hold afterwards.
    void roundTripRestoresServersActiveServerAndOverrides_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted, token mode") << true;
    }
    void roundTripRestoresServersActiveServerAndOverrides()
    {
        QFETCH(bool, encrypted);
        Fixture source;
        const QList<ServerProfile> servers{embyServer(), webDavServer()};
        source.save(servers, QStringLiteral("dav1"));
        // Overrides on both servers, with a negative index among them, show that values are
        // carried over as they are.
        await(source.state->seriesOverrides().setSeriesAudioStreamIndex(2, "emby1", "series-a"));
        await(source.state->seriesOverrides().setSeriesSubtitleStreamIndex(-1, "emby1", "series-a"));
        await(source.state->seriesOverrides().setSeriesMediaSourceIndex(1, "dav1", "series-b"));
        const QString text = encrypted
            ? await(source.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Token, "pass"))
            : source.state->backup().exportBackupJson();

        // Another installation, with a server of its own that the import replaces.
        Fixture target;
        ServerProfile own = webDavServer();
        own.id = QStringLiteral("own");
        target.save({own}, QStringLiteral("own"));
        // The passphrase is passed for the plain document too, where it must make no difference.
        await(target.state->backup().importBackupJson(text, "pass"));

        const QList<ServerProfile> expected = encrypted ? servers : withoutTokens(servers);
        QCOMPARE(target.state->servers(), expected);
        QCOMPARE(target.state->activeServerId(), std::optional<QString>("dav1"));
        QCOMPARE(target.state->seriesOverrides().all(), source.state->seriesOverrides().all());
        // The whole import is announced once, although it replaces servers, the active server and
        // overrides together.
        QCOMPARE(target.notifications, 1);
        QCOMPARE(target.activeChanges, 1);
        // After a plain import there must be no stored secret at all, rather than an empty one.
        for (const ServerProfile &p : servers)
            QCOMPARE(target.secretOf(p.id), encrypted ? std::optional<QString>(p.token) : std::nullopt);
        // The replaced server's secret has to go with it, or it would stay in the Secret Service
        // with no server to use it.
        QCOMPARE(target.secretOf("own"), std::nullopt);

        // What was seen so far could live in memory only. Reading file and secrets afresh shows
        // that servers, tokens, active server and overrides were really stored.
        const auto again = target.reloaded();
        QCOMPARE(again->servers(), expected);
        QCOMPARE(again->activeServerId(), std::optional<QString>("dav1"));
        QCOMPARE(again->seriesOverrides().all(), source.state->seriesOverrides().all());
    }

    // An entry without a token takes the stored secret only back to the address it belongs to.
    void storedSecretFollowsOnlyTheSameIdAndOrigin_data()
    {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<QString>("entryBaseUrl");
        QTest::addColumn<QJsonValue>("entryToken");
        QTest::addColumn<QString>("expectedToken");
        const QString stored = "https://media.example:8920";
        const QJsonValue none;
        QTest::newRow("same id and origin") << "emby1" << stored << none << "tok-emby";
        // The path is not part of the origin, so the stored token still belongs to this address.
        QTest::newRow("same origin, other path") << "emby1" << "https://media.example:8920/emby" << none << "tok-emby";
        // Host names are case-insensitive, so the comparison has to be as well.
        QTest::newRow("host case differs") << "emby1" << "https://MEDIA.example:8920" << none << "tok-emby";
        QTest::newRow("token null") << "emby1" << stored << QJsonValue(QJsonValue::Null) << "tok-emby";
        // This row and the next two change one part of the origin each: host, port, then scheme.
        // Any one of them is enough to withhold the stored token.
        QTest::newRow("other host") << "emby1" << "https://evil.example:8920" << none << "";
        QTest::newRow("other port") << "emby1" << "https://media.example:8921" << none << "";
        QTest::newRow("other scheme") << "emby1" << "http://media.example:8920" << none << "";
        QTest::newRow("unknown id") << "other" << stored << none << "";
        // A token that comes with the entry is used whatever the address, since it is not taken
        // from the stored secrets.
        QTest::newRow("token carried, other host") << "emby1" << "https://evil.example" << QJsonValue("doc-tok")
                                                   << "doc-tok";
    }
    void storedSecretFollowsOnlyTheSameIdAndOrigin()
    {
        QFETCH(QString, entryId);
        QFETCH(QString, entryBaseUrl);
        QFETCH(QJsonValue, entryToken);
        QFETCH(QString, expectedToken);
        Fixture f;
        f.save({embyServer()}, QStringLiteral("emby1"));
        // Makes sure there is a stored secret to begin with; without it the rows that expect an
        // empty token would pass for the wrong reason.
        QCOMPARE(f.secretOf("emby1"), std::optional<QString>("tok-emby"));

        QJsonObject entry{{"id", entryId}, {"serverType", "jellyfin"}, {"name", "Restored"}, {"baseUrl", entryBaseUrl}};
        if (!entryToken.isUndefined())
            entry.insert("token", entryToken);
        await(f.state->backup().importBackupJson(plainDocument({{"servers", QJsonArray{entry}}, {"activeServerId", entryId}})));

        QCOMPARE(f.state->serverById(entryId)->token, expectedToken);
        QCOMPARE(f.state->activeServerId(), std::optional<QString>(entryId));
        // An empty token must correspond to no stored secret, so it is translated to nullopt
        // before comparing.
        const std::optional<QString> expectedSecret =
            expectedToken.isEmpty() ? std::nullopt : std::optional<QString>(expectedToken);
        QCOMPARE(f.secretOf(entryId), expectedSecret);
        // Under a new id the old server is gone after the import, and its secret must be gone with
        // it.
        if (entryId != u"emby1")
            QCOMPARE(f.secretOf("emby1"), std::nullopt);
        // A restart binds secrets by id alone: the refused secret must be gone, not only unread.
        QCOMPARE(f.reloaded()->serverById(entryId)->token, expectedToken);
    }

    // Password mode exports logins instead of tokens, and the import trades each login for a new
    // token at the server. The fake server answers with a token and user id unlike the old ones,
    // so values that were merely copied would be noticed.
    void passwordModeLogsInAgain()
    {
        FakeEmby emby(QStringLiteral("fresh-token"), QStringLiteral("user-7"));
        Fixture source;
        ServerProfile server = embyServer();
        // Login entries carry no server type and the restored profile is an Emby one, so the
        // source must be Emby for the final comparison to hold.
        server.serverType = MediaServerType::Emby;
        server.baseUrl = emby.base();
        server.token = QStringLiteral("old-token");
        source.save({server}, server.id);
        await(source.state->seriesOverrides().setSeriesAudioStreamIndex(3, server.id, "series-a"));
        // The blanks show the difference in treatment: the user name is trimmed to "me", while the
        // password stays " pw " because blanks can be part of it.
        const BackupServerLogins logins{{server.id, BackupServerLogin{" me ", " pw "}}};
        const QString text =
            await(source.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Password, "pass", logins));

        QCOMPARE(source.state->backup().backupServerSection().serverLoginEntries(logins).first().keys(),
                 (QStringList{"id", "name", "remark", "iconUrl", "baseUrl", "username", "password", "hiddenLibraries",
                              "domainRemarks", "customDomains"}));
        const QJsonObject data = payloadData(text);
        const QJsonObject entry = data.value("servers").toArray().first().toObject();
        // QJsonObject sorts its keys, so only their number is compared here; the order was checked
        // above on the ordered object.
        QCOMPARE(entry.keys().size(), 10);
        QCOMPARE(entry.value("username"), QJsonValue("me"));
        QCOMPARE(entry.value("password"), QJsonValue(" pw "));
        QVERIFY(!entry.contains("token") && !entry.contains("userId") && !entry.contains("serverType"));
        // The old token must appear neither in the document as written nor in its decrypted data.
        QVERIFY(!text.contains(u"old-token") && !QJsonDocument(data).toJson().contains("old-token"));

        Fixture target;
        await(target.state->backup().importBackupJson(text, "pass"));
        const auto loginRequests = emby.http.requestsTo("/emby/Users/AuthenticateByName");
        // One entry means one login, not a second attempt.
        QCOMPARE(loginRequests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(loginRequests.first().body).object();
        QCOMPARE(body.value("Username"), QJsonValue("me"));
        QCOMPARE(body.value("Pw"), QJsonValue(" pw "));

        // The source profile with what the login changes: new token, new user id, trimmed name and
        // the API prefix in use. The last error is not part of a login entry, so it comes back
        // unset.
        ServerProfile expected = server;
        expected.token = QStringLiteral("fresh-token");
        expected.userId = QStringLiteral("user-7");
        expected.username = QStringLiteral("me");
        expected.apiPrefix = QStringLiteral("emby");
        expected.lastErrorCode.reset();
        expected.lastErrorMessage.reset();
        QCOMPARE(target.state->servers(), QList<ServerProfile>{expected});
        QCOMPARE(target.state->activeServerId(), std::optional<QString>(server.id));
        // The override still applies because the entry keeps its id, which the override is filed
        // under.
        QCOMPARE(target.state->seriesOverrides().seriesAudioStreamIndex(server.id, "series-a"), std::optional<int>(3));
        QCOMPARE(target.secretOf(server.id), std::optional<QString>("fresh-token"));
    }

    void passwordModeEntriesWithoutIdNameOrUser()
    {
        FakeEmby emby(QStringLiteral("fresh-token"), QStringLiteral("user-7"));
        // Only the first entry is usable: its empty id and blank name get replacements. The others
        // are passed over without an error, for a blank user name, a blank address and a value
        // that is not an object.
        const QJsonArray entries{
            loginEntry("", " ", emby.base(), "me", "pw"),
            loginEntry("skipped", "No user", emby.base(), "  ", "pw"),
            loginEntry("no-address", "No address", " ", "me", "pw"),
            QJsonValue(5),
        };
        Fixture f;
        await(f.state->backup().importBackupJson(sealedDocument("password", {{"servers", entries}, {"activeServerId", "skipped"}}),
                                        "pass"));
        QCOMPARE(emby.http.requestsTo("/emby/Users/AuthenticateByName").size(), 1);
        const QList<ServerProfile> servers = f.state->servers();
        // QCOMPARE leaves the test on a mismatch, so first() below is not reached with an empty
        // list.
        QCOMPARE(servers.size(), 1);
        // The id is made up during the import, so it can be tracked for cleaning only now.
        f.track(servers.first().id);
        QVERIFY2(QRegularExpression("^[a-z0-9]{16}$").match(servers.first().id).hasMatch(),
                 qPrintable(servers.first().id));
        // With a blank name the host of the address is used, here without scheme or port.
        QCOMPARE(servers.first().name, u"127.0.0.1");
        // The document names an entry that was passed over as active, so no server becomes active.
        QCOMPARE(f.state->activeServerId(), std::nullopt);
    }

    // The error names the WebDAV server, which has no login at all. The first server's empty
    // password counts as given, since a server may allow it.
    void exportWithoutALoginFails()
    {
        Fixture f;
        f.save({embyServer(), webDavServer()}, {});
        try {
            await(f.state->backup().exportEncryptedBackupJson(BackupServerSecretMode::Password, "pass",
                                                     {{"emby1", BackupServerLogin{"me", ""}}}));
            // QFAIL is reached only if nothing was thrown. An exception other than FormatError is
            // not caught here and fails the test by itself.
            QFAIL("the export went through");
        } catch (const FormatError &e) {
            QCOMPARE(e.message(), u"Missing server login: Files");
        }
    }

    // Each row a document that fails after its servers were read or logged in to; the installation
    // keeps its servers, active server, secrets and overrides.
    void failedImportChangesNoServer_data()
    {
        QTest::addColumn<QString>("mode"); // "plain", or the mode of an encrypted document
        QTest::addColumn<QJsonArray>("servers");
        QTest::addColumn<int>("loginStatus");
        QTest::addColumn<QString>("failure");
        const QJsonObject good{{"id", "n1"}, {"name", "New"}, {"baseUrl", "https://new.example"}, {"token", "t"}};
        // Copied from the good entry and given another id, so the number in place of the list is
        // its only fault.
        QJsonObject badLibraries = good;
        badLibraries.insert("id", "n2");
        badLibraries.insert("hiddenLibraries", 5);
        QTest::newRow("unreadable entry after a good one")
            << "plain" << QJsonArray{good, badLibraries} << 200
            << "Invalid ServerProfile JSON: \"hiddenLibraries\" is not a list";
        // The fake server's address is not known until the test runs, so the row holds a
        // placeholder text that the test replaces. A "*" at the end of the failure means that only
        // the text before it is compared.
        QTest::newRow("login refused") << "password" << QJsonArray{QJsonValue("BASE-LOGIN")} << 401 << "登录失败：*";
        QTest::newRow("login entry with malformed routes")
            << "password" << QJsonArray{QJsonValue("BASE-BAD-ROUTES")} << 200
            << "Invalid ServerProfile JSON: \"customDomains\" is not a list";
    }
    void failedImportChangesNoServer()
    {
        QFETCH(QString, mode);
        QFETCH(QJsonArray, servers);
        QFETCH(int, loginStatus);
        QFETCH(QString, failure);
        FakeEmby emby(QStringLiteral("fresh-token"), QStringLiteral("user-7"));
        // The refusal has to be in place before the import makes its login request.
        if (loginStatus != 200)
            emby.http.on("POST", "/emby/Users/AuthenticateByName", FakeResponse::json(loginStatus, "{}"));
        // Placeholders become login entries for the fake server.
        for (qsizetype i = 0; i < servers.size(); ++i) {
            // Entries that are already objects go through unchanged; only the placeholder texts
            // are replaced.
            if (!servers.at(i).isString())
                continue;
            QJsonObject entry = loginEntry("n1", "New", emby.base(), "me", "pw");
            if (servers.at(i).toString() == u"BASE-BAD-ROUTES")
                entry.insert("customDomains", "x");
            servers.replace(i, entry);
        }

        Fixture f;
        f.save({embyServer(), webDavServer()}, QStringLiteral("emby1"));
        await(f.state->seriesOverrides().setSeriesAudioStreamIndex(2, "emby1", "series-a"));
        const QList<ServerProfile> before = f.state->servers();
        const auto overridesBefore = f.state->seriesOverrides().all();
        // Taken after the overrides are set. fileBytes flushes first, so the comparison at the end
        // starts from a file with nothing pending.
        const QByteArray fileBefore = f.fileBytes();
        const ThemeMode themeBefore = f.state->settings().themeMode;
        // Setting the override above may have raised notifications of its own; only those of the
        // import should count.
        f.notifications = 0;
        // Neither id should ever get a secret, but if the import wrote one by mistake it must not
        // stay behind.
        f.track("n1");
        f.track("n2");

        // The theme is in the document to show that the import is all or nothing: a setting must
        // not be applied when the servers next to it fail.
        const QJsonObject data{{"themeMode", "dark"}, {"servers", servers}, {"activeServerId", "n1"}};
        const QString text = mode == u"plain" ? plainDocument(data) : sealedDocument(mode, data);
        const QString message = failureOf(f.state->backup().importBackupJson(text, "pass"));
        if (failure.endsWith(u'*'))
            QVERIFY2(message.startsWith(failure.chopped(1)), qPrintable(message));
        else
            QCOMPARE(message, failure);

        QCOMPARE(f.state->servers(), before);
        QCOMPARE(f.state->activeServerId(), std::optional<QString>("emby1"));
        QCOMPARE(f.state->seriesOverrides().all(), overridesBefore);
        QCOMPARE(f.state->settings().themeMode, themeBefore);
        QCOMPARE(f.fileBytes(), fileBefore);
        QCOMPARE(f.secretOf("emby1"), std::optional<QString>("tok-emby"));
        QCOMPARE(f.secretOf("dav1"), std::optional<QString>("dav-password"));
        // The first entry was usable and had a token or login to offer, yet nothing of it may be
        // stored once the import as a whole has failed.
        QCOMPARE(f.secretOf("n1"), std::nullopt);
        QCOMPARE(f.notifications, 0);
    }

    // The import brings back the same server under the same id, so the active id does not change.
    // What was loaded from that server must be dropped all the same.
    void importDropsTheActiveServersContent()
    {
        FakeEmby emby(QStringLiteral("tok"), QStringLiteral("user-7"));
        emby.serveLibraries({QStringLiteral("L1")});
        emby.serveDomains({{QStringLiteral("Backup"), QStringLiteral("https://backup.example")}});
        emby.serveItems();
        emby.listings.insert(QStringLiteral("L1"), FakeEmby::Listing{QJsonArray{FakeEmby::item("m1")}});
        Fixture f;
        // Saved without an active server, so that enterServer below does the entering and loads
        // the libraries and domains.
        f.save({emby.profile(QStringLiteral("e1"))}, {});
        QVERIFY(await(f.state->serverSessions().enterServer("e1")));
        // Entering starts a home load; joining it leaves nothing running past the test.
        await(f.state->content().loadHome(false));
        await(f.state->content().loadItems("L1", "Movie", 10, 0, {}, {}));
        // All four kinds of content must be present first, or finding them empty after the import
        // would prove nothing.
        QCOMPARE(f.state->libraries().size(), 1);
        QCOMPARE(f.state->domains().size(), 1);
        QCOMPARE(f.state->content().getItems("L1").size(), 1);
        QCOMPARE(f.state->content().getHome("lib_L1").size(), 1);

        const QString text = f.state->backup().exportBackupJson();
        await(f.state->backup().importBackupJson(text));
        QCOMPARE(f.state->activeServerId(), std::optional<QString>("e1"));
        // The plain export holds no token. It is taken from the stored secret, because id and
        // origin are the same as before.
        QCOMPARE(f.state->serverById("e1")->token, u"tok");
        QVERIFY(f.state->libraries().isEmpty());
        QVERIFY(f.state->domains().isEmpty());
        QVERIFY(f.state->content().getItems("L1").isEmpty());
        QVERIFY(f.state->content().getHome("lib_L1").isEmpty());
    }
};

// Runs on a QCoreApplication, which gives the coroutines and D-Bus calls their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestBackupServers)
#include "tst_backup_servers.moc"
