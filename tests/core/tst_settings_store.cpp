#include "core/coalescing_file_writer.h"
#include "core/errors.h"
#include "core/settings_store.h"
#include "core/app_diagnostics_logger.h"
#include "await.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavimo;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject readFile(const QString &path) { return QJsonDocument::fromJson(readBytes(path)).object(); }

// The files of a folder, hidden ones too, without the filler of a small file system.
QStringList filesIn(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.removeAll(QStringLiteral(".filler"));
    return files;
}

// The log entries of a category written since a mark.
struct LogMark
{
    qsizetype start = AppDiagnosticsLogger::instance().snapshot().size();
    QList<AppDiagnosticsLogEntry> since(QStringView category) const
    {
        QList<AppDiagnosticsLogEntry> out;
        for (const AppDiagnosticsLogEntry &e : AppDiagnosticsLogger::instance().snapshot().mid(start))
            if (e.category == category)
                out.append(e);
        return out;
    }
};

// A settings file of about `size` bytes on the small file system, written by a store.
QString writeSettingsOf(const test::SmallFileSystem &fs, qsizetype size)
{
    const QString path = fs.path() + u"/profile/settings.json";
    SettingsStore store(path);
    store.setString(QStringLiteral("server"), QString(size, QChar(u's')));
    store.setString(QStringLiteral("k"), QStringLiteral("old"));
    return store.flush() ? path : QString();
}

} // namespace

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

    // A burst of changes is one write of the latest state, which flush() puts on disk.
    void burstEndsInTheLatestStateOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        SettingsStore store(path);
        for (int i = 0; i < 5000; ++i)
            store.setString(QStringLiteral("entry%1").arg(i), QStringLiteral("value %1").arg(i));
        for (int i = 0; i <= 300; ++i) {
            QVERIFY(store.setInt("progress", i));
            // Readers in the process see each change at once.
            QCOMPARE(store.getInt("progress"), i);
        }
        QVERIFY(store.remove("entry7"));
        QVERIFY(store.flush());
        const QJsonObject onDisk = readFile(path);
        QCOMPARE(onDisk.size(), 5000);
        QCOMPARE(onDisk.value("progress").toInt(), 300);
        QCOMPARE(onDisk.value("entry4999").toString(), QStringLiteral("value 4999"));
        QVERIFY(!onDisk.contains("entry7"));
    }

    // The writer makes one file from many changes: one snapshot, one write, numbered by the
    // newest change it carries.
    void writerCoalesces()
    {
        QTemporaryDir dir;
        int snapshots = 0;
        int state = 0;
        CoalescingFileWriter writer(dir.path() + "/out.txt", [&] {
            ++snapshots;
            return [value = state] { return QByteArray::number(value); };
        }, std::chrono::milliseconds(0));
        QSignalSpy written(&writer, &CoalescingFileWriter::written);
        for (state = 1; state <= 100; ++state)
            writer.markChanged();
        --state;
        QVERIFY(writer.flush());
        QCOMPARE(snapshots, 1);
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.first().at(0).toULongLong(), 100ULL);
        QFile f(dir.path() + "/out.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("100"));
        // Nothing changed since: nothing more is written.
        QVERIFY(writer.flush());
        QCOMPARE(written.count(), 1);
    }

    // A value changed just before the program quits is on disk afterwards: the store writes what
    // is pending when it goes, after the event loop, as the application's store does.
    void changeJustBeforeQuitIsOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/settings.json";
        QProcess writer;
        writer.start(QStringLiteral(SETTINGS_STORE_WRITER), {path, QStringLiteral("quit")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(readFile(path).value("lastPosition").toInteger(), 123456789LL);
    }

    // A write that fails is reported as before (signal and log), leaves the file as it was and
    // keeps the value in memory for the next write.
    void failedWriteIsReportedAndKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "folder";
        // Root ignores folder permissions; a file size limit binds everyone.
        QTest::newRow("file size limit") << "limit";
    }
    void failedWriteIsReportedAndKeepsTheOldFile()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/ro";
        const QString path = folder + "/settings.json";
        SettingsStore store(path);
        QVERIFY(store.setString("k", "old"));
        QVERIFY(store.flush());
        const QByteArray before = readBytes(path);

        const QString big(64 * 1024, QChar(u'n'));
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        bool ok = true;
        if (how == u"folder") {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            if (QFile(folder + "/probe").open(QIODevice::WriteOnly)) {
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("running with permissions that ignore a read-only folder (root)");
            }
            QVERIFY(store.setString("k", big));
            ok = store.flush();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 4096;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            QVERIFY(store.setString("k", big));
            ok = store.flush();
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY(!ok);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("k"));
        QVERIFY(!failed.first().at(1).toString().isEmpty());
        QCOMPARE(readBytes(path), before);
        QCOMPARE(store.getString("k"), big);
        // An awaited write reports the same failure.
        QVERIFY_THROWS_EXCEPTION(AppError, test::await(store.whenWritten()));

        // Once the disk takes writes again, the kept value goes with the next one.
        QVERIFY(store.setBool("next", true));
        QVERIFY(store.flush());
        QCOMPARE(readFile(path).value("k").toString(), big);
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden) == QStringList{"settings.json"});
    }

    // A write the disk cannot take leaves the previous file whole and says why in the system's
    // words, whether the file fits the device's write buffer or not, and whether the disk fills
    // before the first byte or part-way.
    void fullOrReadOnlyDiskKeepsTheFileAndSaysWhy_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<int>("reason");
        QTest::newRow("small file, disk full") << 2 * 1024 << "full" << ENOSPC;
        QTest::newRow("small file, disk fills part-way") << 10 * 1024 << "part" << ENOSPC;
        QTest::newRow("large file, disk full") << 40 * 1024 << "full" << ENOSPC;
        QTest::newRow("large file, disk fills part-way") << 40 * 1024 << "part" << ENOSPC;
        QTest::newRow("read-only profile") << 2 * 1024 << "read-only" << EROFS;
    }
    void fullOrReadOnlyDiskKeepsTheFileAndSaysWhy()
    {
        QFETCH(int, fileSize);
        QFETCH(QString, disk);
        QFETCH(int, reason);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = writeSettingsOf(fs, fileSize);
        QVERIFY(!path.isEmpty());
        const QByteArray before = readBytes(path);
        SettingsStore store(path);
        if (disk == u"read-only")
            QVERIFY(fs.setReadOnly(true));
        else
            // Part-way: room for a few pages of the new file, not for all of it.
            QVERIFY(fs.fill(disk == u"part" ? 8 * 1024 : 0));
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        LogMark log;

        QVERIFY(store.setString("k", "new"));
        QVERIFY(!store.flush());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("k"));
        QCOMPARE(failed.first().at(1).toString(), qt_error_string(reason));
        QCOMPARE(readBytes(path), before);
        QCOMPARE(filesIn(fs.path() + u"/profile"), QStringList{"settings.json"});
        QCOMPARE(store.getString("k"), QStringLiteral("new"));
        const QList<AppDiagnosticsLogEntry> logged = log.since(u"settings");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().message, QStringLiteral("Settings write failed"));
        QVERIFY_THROWS_EXCEPTION(AppError, test::await(store.whenWritten()));
        if (disk == u"read-only")
            QVERIFY(fs.setReadOnly(false));
    }

    // Quiet bookkeeping that fails is not reported and logs once per run of failures; a setting
    // changed meanwhile is still reported once, under its own key even when a quiet change
    // went with it in the same write.
    void quietKeysFailWithoutReport()
    {
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = writeSettingsOf(fs, 1024);
        QVERIFY(!path.isEmpty());
        SettingsStore store(path);
        store.addQuietKeyPrefix(QStringLiteral("position:"));
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        QSignalSpy recovered(&store, &SettingsStore::writeRecovered);
        QVERIFY(fs.fill());
        LogMark log;

        for (int second = 1; second <= 3; ++second) {
            QVERIFY(store.setInt("position:42", second));
            QVERIFY(!store.flush());
        }
        QCOMPARE(failed.count(), 0);
        QCOMPARE(log.since(u"settings").size(), 1);
        QCOMPARE(log.since(u"settings").first().data.value(QStringLiteral("key")), QStringLiteral("position:42"));

        QVERIFY(store.setString("k", "new"));
        QVERIFY(store.setInt("position:42", 4));
        QVERIFY(!store.flush());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("k"));
        QVERIFY(store.setInt("position:42", 5));
        QVERIFY(!store.flush());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(log.since(u"settings").size(), 2);

        fs.makeRoom();
        QVERIFY(store.setInt("position:42", 6));
        QVERIFY(store.flush());
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(log.since(u"settings").size(), 3);
        QCOMPARE(log.since(u"settings").last().message, QStringLiteral("Settings written after a failed write"));
        QCOMPARE(readFile(path).value("k").toString(), QStringLiteral("new"));
        QCOMPARE(readFile(path).value("position:42").toInt(), 6);
    }

    // A change that failed to reach the disk stays pending: once there is room again it is
    // written by a retry of its own, or as the store goes at the end of the program.
    void failedChangeIsWrittenLater_data()
    {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("on its own") << false;
        QTest::newRow("at quit") << true;
    }
    void failedChangeIsWrittenLater()
    {
        QFETCH(bool, atQuit);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = writeSettingsOf(fs, 1024);
        QVERIFY(!path.isEmpty());
        {
            SettingsStore store(path);
            QSignalSpy failed(&store, &SettingsStore::writeFailed);
            QSignalSpy recovered(&store, &SettingsStore::writeRecovered);
            QVERIFY(fs.fill());
            QVERIFY(store.setString("k", "new"));
            QVERIFY(failed.wait(10000));
            fs.makeRoom();
            if (!atQuit) {
                QTRY_COMPARE_WITH_TIMEOUT(readFile(path).value("k").toString(), QStringLiteral("new"), 30000);
                QTRY_COMPARE(recovered.count(), 1);
                QCOMPARE(failed.count(), 1);
            }
        }
        QCOMPARE(readFile(path).value("k").toString(), QStringLiteral("new"));
        QCOMPARE(readFile(path).value("server").toString().size(), 1024);
    }

    // A file it cannot read in a folder where it cannot be moved stays where it is, and the log
    // says so instead of naming a copy that was never made.
    void unreadableFileThatCannotBeMovedStaysAndSaysSo()
    {
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = fs.path() + u"/settings.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"cut\": ");
        f.close();
        QVERIFY(fs.setReadOnly(true));
        LogMark log;
        {
            SettingsStore store(path);
            QVERIFY(store.keys().isEmpty());
            QVERIFY(store.quarantinedPath().isEmpty());
        }
        QVERIFY(fs.setReadOnly(false));
        QCOMPARE(filesIn(fs.path()), QStringList{"settings.json"});
        const QList<AppDiagnosticsLogEntry> logged = log.since(u"settings");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().message,
                 QStringLiteral("Settings file unreadable and could not be kept aside; starting empty"));
        QVERIFY(!logged.first().data.contains(QStringLiteral("keptAs")));
        QCOMPARE(logged.first().data.value(QStringLiteral("moveFailed")), qt_error_string(EROFS));
    }

    // A FIFO where the file should be never holds up the start: it is kept aside like a file
    // that cannot be read (or left where it is in a read-only folder), and the store starts empty.
    void fifoNeverBlocksTheStart_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable folder") << false;
        QTest::newRow("read-only folder") << true;
    }
    void fifoNeverBlocksTheStart()
    {
        QFETCH(bool, readOnly);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString path = fs.path() + "/settings.json";
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (readOnly)
            QVERIFY(fs.setReadOnly(true));
        QProcess reader;
        reader.start(QStringLiteral(SETTINGS_STORE_WRITER), {path, QStringLiteral("load")});
        const bool finished = reader.waitForFinished(15000);
        if (!finished)
            reader.kill();
        QVERIFY2(finished, "loading the settings blocked on a FIFO");
        QCOMPARE(reader.exitCode(), 0);
        const QString aside = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
        if (readOnly) {
            QCOMPARE(aside, QString());
            QVERIFY(fs.setReadOnly(false));
            return;
        }
        QVERIFY2(aside.startsWith(path + u".unreadable-"), qPrintable(aside));
        QVERIFY(!QFileInfo::exists(path));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(aside).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }

    // A settings file that is a link to a file not there saves a change made after start: into
    // the link's target while its folder stands, else beside the link, which is kept aside.
    void danglingLinkStillSaves_data()
    {
        QTest::addColumn<QString>("target"); // relative to the test's folder
        QTest::addColumn<bool>("writtenThrough");
        QTest::newRow("target's folder gone") << "gone/settings.json" << false;
        QTest::newRow("target's folder there") << "dotfiles/settings.json" << true;
        QTest::newRow("link to itself") << "settings.json" << false;
    }
    void danglingLinkStillSaves()
    {
        QFETCH(QString, target);
        QFETCH(bool, writtenThrough);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("dotfiles"));
        const QString path = dir.filePath("settings.json");
        QVERIFY(QFile::link(dir.filePath(target), path));
        LogMark log;
        QString aside;
        {
            SettingsStore store(path);
            aside = store.quarantinedPath();
            QVERIFY(store.keys().isEmpty());
            QVERIFY(store.setString("k", "new"));
        } // the app quits
        QCOMPARE(readFile(path).value("k").toString(), QStringLiteral("new"));
        if (writtenThrough) {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(readFile(dir.filePath(target)).value("k").toString(), QStringLiteral("new"));
            QVERIFY(aside.isEmpty());
            QVERIFY(log.since(u"settings").isEmpty());
            return;
        }
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(aside).isSymLink());
        QCOMPARE(QFileInfo(aside).symLinkTarget(), QFileInfo(dir.filePath(target)).absoluteFilePath());
        const QList<AppDiagnosticsLogEntry> logged = log.since(u"settings");
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().data.value(QStringLiteral("keptAs")), aside);
    }

    void failedWriteWhereTheFolderIsAFile()
    {
        QTemporaryDir dir;
        const QString blocker = dir.path() + "/file";
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SettingsStore store(blocker + "/settings.json");
        QSignalSpy failed(&store, &SettingsStore::writeFailed);
        QVERIFY(store.setString("k", "new"));
        QVERIFY(!store.flush());
        QCOMPARE(store.getString("k"), QStringLiteral("new"));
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
