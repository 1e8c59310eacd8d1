// After a session that signed in to an Emby-like server with a password, kept its token and
// added a WebDAV server typed as user:password@address, none of the password, the token or the
// WebDAV password is in the clear anywhere on disk, in the runtime log, in the diagnostics report
// or in a plain backup; the secrets live in the Secret Service.
#include "await.h"
#include "demo_media_server.h"
#include "temp_app_dirs.h"

#include "app/services/diagnostics/app_diagnostics_report_builder.h"
#include "core/app_diagnostics_logger.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <QUuid>

using namespace tavimo;
using namespace tavimo::test;

class TestSecretsAtRest : public QObject
{
    Q_OBJECT

private slots:
    void noSecretInTheClearAfterASession()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs a D-Bus session with an unlocked Secret Service (scripts/test starts one)");
        const QString davBase = qEnvironmentVariable("TAVIMO_WEBDAV_HTTP_URL");
        const QString davUser = qEnvironmentVariable("TAVIMO_WEBDAV_USER");
        const QString davPassword = qEnvironmentVariable("TAVIMO_WEBDAV_PASSWORD");
        QVERIFY2(!davBase.isEmpty(), "needs the Apache WebDAV server (scripts/test)");

        TempAppDirs dirs;
        KeychainSecretStore keychain(u"tavimo-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString settingsPath = dirs.configHome() + u"/settings.json";
        DemoMediaServer demo({.password = QStringLiteral("emby-pw-Zq81x"), .makeClips = false});

        QString token;
        QString embyId;
        QString davId;
        {
            SettingsStore store(settingsPath);
            AppState state(store, keychain);
            await(state.loadFromStorage());
            const std::optional<QString> id = await(state.serverSessions().addServer({}, demo.baseUrl().toString(), {}, demo.password(),
                                                                     {}, {}, QStringLiteral("http"), demo.username()));
            QVERIFY2(id, qPrintable(state.error()));
            embyId = *id;
            token = state.serverById(embyId)->token;
            QVERIFY(!token.isEmpty());
            await(state.content().loadHome(true));
            await(state.content().loadMediaStats(true));
            // Requests that fail with the token on them are logged too.
            demo.revokeTokens();
            try {
                await(state.content().loadMediaStats(true));
            } catch (...) {
            }

            QUrl typed(davBase + u"/basic/");
            typed.setUserName(davUser);
            typed.setPassword(davPassword);
            await(state.serverSessions().addWebDavServer(typed.toString(), {}, {}, QString(), {}, QString(), false));
            QVERIFY2(state.error().isEmpty(), qPrintable(state.error()));
            davId = state.servers().constLast().id;
            QCOMPARE(state.servers().constLast().username, davUser);
        }

        // The next start reads everything back and writes what a user would share.
        SettingsStore store(settingsPath);
        AppState state(store, keychain);
        await(state.loadFromStorage());
        QCOMPARE(state.serverById(embyId)->token, token);
        QCOMPARE(state.serverById(davId)->token, davPassword);
        const QString report = await(AppDiagnosticsReportBuilder::build(state, QStringLiteral("1.0.0+1")));
        const QString backup = state.backup().exportBackupJson();
        const QString log = AppDiagnosticsLogger::instance().dumpText(AppDiagnosticsLogger::maxEntries);
        QVERIFY(report.contains(u"total"));

        QList<std::pair<QString, QString>> places{{QStringLiteral("report"), report},
                                                  {QStringLiteral("plain backup"), backup},
                                                  {QStringLiteral("runtime log"), log}};
        // No write of the store is under way while the files are read.
        store.flush();
        QDirIterator files(dirs.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            places.append({file.fileName(), QString::fromUtf8(file.readAll())});
        }
        QVERIFY(std::any_of(places.cbegin(), places.cend(), [&](const auto &p) { return p.first == settingsPath; }));

        const QStringList secrets{demo.password(), token, davPassword,
                                  QString::fromLatin1(QUrl::toPercentEncoding(davPassword))};
        for (const auto &[place, text] : std::as_const(places))
            for (const QString &secret : secrets)
                QVERIFY2(!text.contains(secret), qPrintable(place + u" holds a secret in the clear"));

        // Where they do live.
        QCOMPARE(await(keychain.read(AppState::serverSecretName(embyId))), std::optional<QString>(token));
        QCOMPARE(await(keychain.read(AppState::serverSecretName(davId))), std::optional<QString>(davPassword));
        await(keychain.remove(AppState::serverSecretName(embyId)));
        await(keychain.remove(AppState::serverSecretName(davId)));
    }
};

QTEST_MAIN(TestSecretsAtRest)
#include "tst_secrets_at_rest.moc"
