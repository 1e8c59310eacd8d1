#include "core/settings_store.h"
#include "temp_app_dirs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tavimo;

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void typedValuesPersist()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/nested/settings.json";
        {
            SettingsStore store(path);
            QVERIFY(store.setString("s", QStringLiteral("文字 text")));
            QVERIFY(store.setInt("i", 1LL << 40));
            QVERIFY(store.setDouble("d", 0.15));
            QVERIFY(store.setBool("b", true));
            QVERIFY(store.setStringList("l", {"a", "b"}));
            QVERIFY(store.setString("gone", "x"));
            QVERIFY(store.remove("gone"));
        }
        SettingsStore again(path);
        QCOMPARE(again.getString("s"), QStringLiteral("文字 text"));
        QCOMPARE(again.getInt("i"), 1LL << 40);
        QCOMPARE(again.getDouble("d"), 0.15);
        QCOMPARE(again.getBool("b"), true);
        QCOMPARE(again.getStringList("l"), (QStringList{"a", "b"}));
        QVERIFY(!again.contains("gone"));
    }

    void wrongTypesReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("string as int") << QByteArray("{\"k\":\"5\"}");
        QTest::newRow("fraction as int") << QByteArray("{\"k\":1.5}");
        QTest::newRow("list of numbers") << QByteArray("{\"k\":[1,2]}");
    }
    void wrongTypesReadAsAbsent()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        SettingsStore store(path);
        QVERIFY(!store.getInt("k"));
        QVERIFY(!store.getBool("k"));
        QVERIFY(store.contains("k"));
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated json") << QByteArray("{\"a\": \"b");
        QTest::newRow("array, not object") << QByteArray("[1,2]");
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe", 3);
    }
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        SettingsStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!store.quarantinedPath().isEmpty());
        QFile aside(store.quarantinedPath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);
        // Writing afterwards starts a fresh file without touching the kept copy.
        QVERIFY(store.setBool("fresh", true));
        QVERIFY(QFile::exists(store.quarantinedPath()));
    }

    void failedWriteKeepsOldValue()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/ro";
        QDir().mkpath(folder);
        SettingsStore store(folder + "/settings.json");
        QVERIFY(store.setString("k", "old"));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFile(folder + "/probe").open(QIODevice::WriteOnly)) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("running with permissions that ignore a read-only folder (root)");
        }
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        QVERIFY(!store.setString("k", "new"));
        QCOMPARE(store.getString("k"), QStringLiteral("old"));
        QCOMPARE(failed.count(), 1);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void failedWriteKeepsOldValueAsRoot()
    {
        // Root ignores folder permissions; a path whose parent is a file cannot be written by anyone.
        QTemporaryDir dir;
        const QString blocker = dir.path() + "/file";
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SettingsStore store(blocker + "/settings.json");
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        QVERIFY(!store.setString("k", "new"));
        QVERIFY(!store.contains("k"));
        QCOMPARE(failed.count(), 1);
    }

    void defaultPathIsUnderXdgConfig()
    {
        test::TempAppDirs dirs;
        QCoreApplication::setApplicationName("tavimo");
        QCOMPARE(SettingsStore::defaultPath(), dirs.configHome() + "/tavimo/settings.json");
    }

    // A writer killed at any moment leaves either the previous or the next complete file.
    void killedWriterNeverCorrupts()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        const int rounds = qEnvironmentVariableIntValue("TAVIMO_KILL_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("TAVIMO_KILL_ROUNDS") : 60;
        qint64 lastCounter = -1;
        for (int round = 0; round < rounds; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(SETTINGS_STORE_WRITER), {path});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(10000));
            QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(5, 60)));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));

            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.isEmpty(), "empty settings file after kill");
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
            QVERIFY2(err.error == QJsonParseError::NoError, qPrintable(err.errorString()));
            QVERIFY(doc.object().contains("bulk"));
            SettingsStore store(path);
            QVERIFY(store.quarantinedPath().isEmpty());
            lastCounter = store.getInt("counter").value_or(-1);
        }
        QVERIFY(lastCounter >= 0);
        // No stray temporary files pile up next to the settings file.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QVERIFY2(files == QStringList{"settings.json"}, qPrintable(files.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
