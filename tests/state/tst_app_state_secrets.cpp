#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include "await.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace tavimo;
using test::await;

// Secrets written in the clear by an earlier version move into the real Secret Service.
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
        file.close();

        KeychainSecretStore keychain(m_service);
        {
            SettingsStore store(path);
            AppState state(store, keychain);
            await(state.loadFromStorage());
            QCOMPARE(state.tmdbApiKey(), u"tmdb-secret-1");
            QCOMPARE(state.settings().danmakuAppId, u"app-id-2");
            QCOMPARE(state.settings().danmakuAppSecret, u"app-secret-3");
            QCOMPARE(state.settings().danmakuSpeed, 1.5);
        }
        const QByteArray onDisk = readFile(path);
        for (const char *secret : {"tmdb-secret-1", "app-id-2", "app-secret-3", "tmdbApiKey_v1", "danmakuApp"})
            QVERIFY2(!onDisk.contains(secret), secret);
        QVERIFY(onDisk.contains("danmakuSpeed_v1"));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::optional<QString>("tmdb-secret-1"));
        QCOMPARE(await(keychain.read(QStringLiteral("danmakuAppSecret_v1"))), std::optional<QString>("app-secret-3"));

        // The next start finds them in protected storage alone; changes stay there too.
        SettingsStore store(path);
        AppState state(store, keychain);
        await(state.loadFromStorage());
        QCOMPARE(state.tmdbApiKey(), u"tmdb-secret-1");
        QCOMPARE(state.settings().danmakuAppId, u"app-id-2");
        await(state.setTmdbApiKey(QStringLiteral(" tmdb-secret-4 ")));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::optional<QString>("tmdb-secret-4"));
        QVERIFY(!readFile(path).contains("tmdb-secret-4"));
        await(state.setTmdbApiKey(QStringLiteral(" ")));
        QCOMPARE(await(keychain.read(QStringLiteral("tmdbApiKey_v1"))), std::nullopt);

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
};

QTEST_GUILESS_MAIN(TestAppStateSecrets)
#include "tst_app_state_secrets.moc"
