#include "plugins/plugin_storage_v1.h"
#include "core/app_diagnostics_logger.h"
#include "core/settings_store.h"
#include "small_file_system.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace tavimo;

namespace {

const QString pluginId = QStringLiteral("com.example.notes");
const QString legacyPrefix = QStringLiteral("tavimo.plugins.storage.v1.");

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log entries of the plugins written since a mark.
struct LogMark
{
    qsizetype start = AppDiagnosticsLogger::instance().snapshot().size();
    QStringList messages() const
    {
        QStringList out;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(start))
            if (e.category == u"plugins")
                out.append(e.message);
        return out;
    }
};

// A profile on a small file system of its own: the settings file and the plugins' records.
struct Profile
{
    test::SmallFileSystem fs;
    QString settingsPath = fs.path() + u"/config/settings.json";
    QString directory = fs.path() + u"/data/plugin_storage_v1";
    QString recordPath = directory + u'/' + pluginId + u".json";
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<PluginStorageV1> storage;

    // As the app starts: the settings, then the records.
    void start()
    {
        store = std::make_unique<SettingsStore>(settingsPath);
        storage = std::make_unique<PluginStorageV1>(directory, *store, legacyPrefix);
    }
    // As the app quits: whatever is pending is written as each goes.
    void quit()
    {
        storage.reset();
        store.reset();
    }
    QJsonObject record() const { return QJsonDocument::fromJson(readBytes(recordPath)).object(); }
    // The record's folder holds nothing but the record (no temporary left behind).
    QStringList recordFolder() const { return QDir(directory).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

class TestPluginStorage : public QObject
{
    Q_OBJECT
private slots:
    // A record the disk cannot take keeps its previous file whole, whether it fits the
    // device's write buffer or not; the change stays pending and reaches the disk once there is
    // room, by a retry of its own or as the app quits. The failure is logged once.
    void recordOnAFullDiskKeepsTheFileAndIsWrittenLater_data()
    {
        QTest::addColumn<int>("recordSize");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("small record, on its own") << 2 * 1024 << "full" << false;
        QTest::newRow("small record, at quit") << 2 * 1024 << "full" << true;
        QTest::newRow("large record, on its own") << 40 * 1024 << "full" << false;
        QTest::newRow("large record, at quit") << 40 * 1024 << "full" << true;
        QTest::newRow("small record, disk fills part-way") << 10 * 1024 << "part" << false;
        QTest::newRow("read-only profile") << 2 * 1024 << "read-only" << true;
    }
    void recordOnAFullDiskKeepsTheFileAndIsWrittenLater()
    {
        QFETCH(int, recordSize);
        QFETCH(QString, disk);
        QFETCH(bool, atQuit);
        Profile p;
        REQUIRE_SMALL_FILE_SYSTEM(p.fs);
        p.start();
        p.storage->set(pluginId, "notes", QString(recordSize, QChar(u'n')));
        p.storage->set(pluginId, "k", "old");
        QVERIFY(p.storage->flush());
        const QByteArray before = readBytes(p.recordPath);
        QVERIFY(before.size() > recordSize);

        if (disk == u"read-only")
            QVERIFY(p.fs.setReadOnly(true));
        else
            QVERIFY(p.fs.fill(disk == u"part" ? 8 * 1024 : 0));
        LogMark log;
        p.storage->set(pluginId, "k", "new");
        QVERIFY(!p.storage->flush());
        QCOMPARE(readBytes(p.recordPath), before);
        QCOMPARE(p.recordFolder(), QStringList{pluginId + u".json"});
        p.storage->set(pluginId, "k2", "newer");
        QVERIFY(!p.storage->flush());
        QCOMPARE(readBytes(p.recordPath), before);
        QCOMPARE(log.messages(), QStringList{"Plugin storage write failed"});
        QCOMPARE(p.storage->value(pluginId, "k"), QJsonValue("new"));

        if (disk == u"read-only")
            QVERIFY(p.fs.setReadOnly(false));
        else
            p.fs.makeRoom();
        if (atQuit) {
            p.quit();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(p.record().value("k2"), QJsonValue("newer"), 30000);
            QTRY_COMPARE(log.messages(),
                         (QStringList{"Plugin storage write failed", "Plugin storage written after a failed write"}));
        }
        const QJsonObject after = p.record();
        QCOMPARE(after.value("k"), QJsonValue("new"));
        QCOMPARE(after.value("k2"), QJsonValue("newer"));
        QCOMPARE(after.value("notes").toString().size(), recordSize);
        QCOMPARE(p.recordFolder(), QStringList{pluginId + u".json"});
    }

    // A record an older build kept in the settings file moves to its own file; on a full disk
    // its settings key stays until the file holds it, also across a restart.
    void recordMovesOutOfTheSettingsOnlyOnceOnDisk_data()
    {
        QTest::addColumn<bool>("restartWhileFull");
        QTest::newRow("room comes back while running") << false;
        QTest::newRow("restart while full") << true;
    }
    void recordMovesOutOfTheSettingsOnlyOnceOnDisk()
    {
        QFETCH(bool, restartWhileFull);
        Profile p;
        REQUIRE_SMALL_FILE_SYSTEM(p.fs);
        const QJsonObject old{{"notes", QString(2 * 1024, QChar(u'n'))}, {"count", 7}};
        const QString legacyKey = legacyPrefix + pluginId;
        {
            SettingsStore older(p.settingsPath);
            older.setString(legacyKey, QString::fromUtf8(QJsonDocument(old).toJson(QJsonDocument::Compact)));
            QVERIFY(older.flush());
        }
        p.start();
        QVERIFY(p.fs.fill());

        QCOMPARE(p.storage->read(pluginId), old);
        QVERIFY(!p.storage->flush());
        QVERIFY(p.store->contains(legacyKey));
        QVERIFY(!QFile::exists(p.recordPath));
        if (restartWhileFull) {
            p.quit();
            p.start();
            QCOMPARE(p.storage->read(pluginId), old);
            QVERIFY(!p.storage->flush());
        }

        p.fs.makeRoom();
        QTRY_COMPARE_WITH_TIMEOUT(p.record(), old, 30000);
        QTRY_VERIFY(!p.store->contains(legacyKey));
        p.quit();
        p.start();
        QVERIFY(!p.store->contains(legacyKey));
        QCOMPARE(p.storage->read(pluginId), old);
    }

    // An older build could leave an empty record file beside a record still in the settings
    // file: the settings record is read, not the empty file.
    // A record file that holds no record is never written over: it is kept aside for the user,
    // logged, and the plugin starts from an empty record written in its place.
    void unreadableRecordIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"count\":7,\"notes\":\"cut sh");
        QTest::newRow("a list") << QByteArray("[1,2,3]");
    }
    void unreadableRecordIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString directory = dir.path() + u"/plugin_storage_v1";
        QVERIFY(QDir().mkpath(directory));
        const QString path = directory + u'/' + pluginId + u".json";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        SettingsStore store(dir.path() + u"/settings.json");
        LogMark log;
        {
            PluginStorageV1 storage(directory, store, legacyPrefix);
            QCOMPARE(storage.read(pluginId), QJsonObject());
            storage.set(pluginId, "k", "new");
        }
        QCOMPARE(readBytes(path), QByteArray("{\"k\":\"new\"}"));
        const QStringList aside = QDir(directory).entryList({pluginId + u".json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(directory + u'/' + aside.first()), content);
        QCOMPARE(log.messages(), QStringList{"Plugin storage record unreadable; starting empty"});
    }

    void emptyFileDoesNotHideTheSettingsRecord()
    {
        QTemporaryDir dir;
        const QString directory = dir.path() + u"/plugin_storage_v1";
        QVERIFY(QDir().mkpath(directory));
        QFile empty(directory + u'/' + pluginId + u".json");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        SettingsStore store(dir.path() + u"/settings.json");
        store.setString(legacyPrefix + pluginId, "{\"count\":7}");
        PluginStorageV1 storage(directory, store, legacyPrefix);
        QCOMPARE(storage.value(pluginId, "count"), QJsonValue(7));
        QVERIFY(storage.flush());
        QCOMPARE(readBytes(empty.fileName()), QByteArray("{\"count\":7}"));
        QVERIFY(!store.contains(legacyPrefix + pluginId));
    }
};

QTEST_GUILESS_MAIN(TestPluginStorage)
#include "tst_plugin_storage.moc"
