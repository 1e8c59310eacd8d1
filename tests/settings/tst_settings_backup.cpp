/*
 * Drives the settings page's export and import of backups and diagnostics logs, then checks what
 * the user is told and what ends up in files, on the clipboard, in the settings and in the log.
 * The naming, version and passphrase rules are tested by direct calls to static functions of
 * SettingsPageController. The page tests build a SettingsPageFixture, open it, tap a row, answer
 * the dialogs in the order the page asks them and wait for the snack bar text. Round trips export
 * from one fixture inside an inner scope and import into a second one, so the settings and servers
 * found there came through the backup.
 */
#include "settings_page_fixture.h"
#include "small_file_system.h"

#include "demo_media_server.h"

#include "core/app_diagnostics_logger.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// A file that cannot be opened reads as empty bytes, so a comparison with expected content fails
// for a missing file as well as for a wrong one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The file is flushed and closed when the function returns, so
// the caller can read it at once. A failed QVERIFY leaves only this helper: the test is marked
// failed, but the caller runs on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Name, address, token and user id are all built from the id, so server("a", "alice") is called
// "Server a" and has the token "token-a". Tests search backups and dialogs for exactly these
// texts.
ServerProfile server(const QString &id, const QString &user)
{
    ServerProfile p;
    p.id = id;
    p.name = u"Server "_qs + id;
    p.baseUrl = u"http://127.0.0.1:9/"_qs + id;
    p.username = user;
    p.token = u"token-"_qs + id;
    p.userId = u"user-"_qs + id;
    return p;
}

// Whether the diagnostics log took an entry holding text since it held `from` entries.
bool loggedSince(qsizetype from, const QString &text)
{
    // The logger is shared by the whole process, so entries from earlier tests are skipped by
    // position. Take the count just before the action under test; if nothing was added since, the
    // remaining list is empty and the answer is false.
    const QList<AppDiagnosticsLogEntry> entries = AppDiagnosticsLogger::instance().snapshot().mid(from);
    return std::any_of(entries.cbegin(), entries.cend(), [&](const AppDiagnosticsLogEntry &e) { return e.toTextLine().contains(text); });
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Page tests build their own fixture, but
// the clipboard, the diagnostics logger and the process's effective user are shared between them.
class TestSettingsBackup : public QObject
{
    Q_OBJECT

private slots:
    void fileNames()
    {
        // Month, day, hour, minute and second all have one digit, so the expected 20250102_030405
        // proves zero padding. The export tests below expect the same stamp in the names the page
        // suggests.
        const QDateTime at(QDate(2025, 1, 2), QTime(3, 4, 5));
        QCOMPARE(SettingsPageController::backupFileName(at), u"tavimo_backup_20250102_030405.json"_qs);
        QCOMPARE(SettingsPageController::diagnosticsFileName(at), u"tavimo_diagnostics_20250102_030405.txt"_qs);
    }

    void suffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("result");
        const QStringList json{".json"}, text{".txt", ".log"};
        // An extension is matched without regard to case and left as typed. One outside the kept
        // list is not replaced but added to: a.txt becomes a.txt.json. The kept list may be wider
        // than the suffix, so a.LOG stays although .txt is what a bare name would get.
        QTest::newRow("JSON capitals kept") << "/d/a.JSON" << json << ".json" << "/d/a.JSON";
        QTest::newRow("no extension") << "/d/a" << json << ".json" << "/d/a.json";
        QTest::newRow("txt for a backup") << "/d/a.txt" << json << ".json" << "/d/a.txt.json";
        QTest::newRow("LOG capitals kept") << "/d/a.LOG" << text << ".txt" << "/d/a.LOG";
        QTest::newRow("json for a report") << "/d/a.json" << text << ".txt" << "/d/a.json.txt";
    }
    void suffix()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, kept);
        QFETCH(QString, suffix);
        QFETCH(QString, result);
        QCOMPARE(SettingsPageController::withSuffix(path, kept, suffix), result);
    }

    void peekVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("version"); // -1: none
        QTest::newRow("integer") << R"({"version":1})" << qint64(1);
        QTest::newRow("string 2") << R"({"version":" 2 "})" << qint64(2);
        QTest::newRow("hex string") << R"({"version":"0x2"})" << qint64(2);
        // Fractions round to the nearest whole number, halves away from zero, so 1.5 reads as
        // version 2 and the import treats it as such, as pastedTexts shows.
        QTest::newRow("1.5 rounds away") << R"({"version":1.5})" << qint64(2);
        // A negative number is still a version. The row uses -3 because -1 stands for "none" in
        // this table and could not be told apart from it.
        QTest::newRow("negative") << R"({"version":"-3"})" << qint64(-3);
        QTest::newRow("word") << R"({"version":"two"})" << qint64(-1);
        QTest::newRow("bool") << R"({"version":true})" << qint64(-1);
        QTest::newRow("missing") << R"({"type":"x"})" << qint64(-1);
        QTest::newRow("array") << R"([1,2])" << qint64(-1);
        QTest::newRow("not json") << "hello" << qint64(-1);
    }
    void peekVersion()
    {
        QFETCH(QString, text);
        QFETCH(qint64, version);
        const auto got = SettingsPageController::peekBackupVersion(text);
        // An absent version is folded into -1 so that one column can hold both outcomes.
        QCOMPARE(got.value_or(-1), version);
    }

    void passphraseRules_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("error");
        // Length is counted without the blanks around the text: nine characters here, but only
        // five count, one short of the minimum.
        QTest::newRow("five letters in blanks") << "  abcde  " << "  abcde  " << true << "备份密码至少 6 位";
        QTest::newRow("six after blanks") << "  abcdef" << "  abcdef" << true << "";
        // The two entries are compared as typed, blanks included, although blanks at the ends do
        // not count towards the length.
        QTest::newRow("trailing blank differs") << "abcdef" << "abcdef " << true << "两次输入不一致";
        // Without confirmation the second text is ignored, so an empty one is no mismatch.
        QTest::newRow("no confirm") << "abcdef" << "" << false << "";
    }
    void passphraseRules()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, confirm);
        QFETCH(QString, error);
        QCOMPARE(SettingsPageController::passphraseError(first, second, confirm), error);
    }

    void plainBackupImportsOnAFreshSettingsFolder()
    {
        QTemporaryDir out;
        // Declared outside the inner scope, like the folder, so that the file and its path outlive
        // the exporting fixture.
        QString written;
        {
            SettingsPageFixture f;
            await(f.state().playbackSettings().setMpvCacheSizeMb(900));
            await(f.state().danmakuSettings().setDanmakuSpeed(1.5));
            await(f.state().appearanceSettings().setDesktopUiLanguage("enUs"));
            f.st.save({server("a", "alice")}, QStringLiteral("a"));
            f.open();
            f.tap("导出备份（免密码）");
            f.answer("导出免密码备份", "继续");
            f.answer("导出免密码备份", "保存为文件");
            // The name is given without an extension, so the page must add one: the file is looked
            // for as mine.json below.
            f.answerFile("保存备份文件", out.filePath("mine"));
            QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已导出备份文件"_qs}, 60000);
            QCOMPARE(f.suggestedNames, QStringList{u"tavimo_backup_20250102_030405.json"_qs});
            written = out.filePath("mine.json");
            // A plain backup carries the server but not its token.
            QVERIFY(!readAll(written).contains("token-a"));
        }
        SettingsPageFixture fresh;
        fresh.open();
        fresh.tap("导入备份");
        fresh.answer("导入备份", "继续");
        fresh.answer("选择导入方式", "从文件导入");
        fresh.answerFile("选择备份文件", written);
        // A plain backup has version 1, for which the import asks for consent to an older format
        // instead of for a passphrase.
        fresh.answer("旧版备份", "继续导入");
        QTRY_COMPARE_WITH_TIMEOUT(fresh.snacks, QStringList{u"导入成功"_qs}, 60000);
        // The whole list is compared, so an extra, missing or reordered question fails the test.
        // The blocking list does the same for the progress dialog, which must open once and close
        // again.
        QCOMPARE(fresh.asked, (QStringList{"导入备份", "选择导入方式", "选择备份文件", "旧版备份"}));
        QCOMPARE(fresh.blocking, (QStringList{"open:正在导入备份|解密/登录中…", "close"}));
        QCOMPARE(fresh.state().settings().mpvCacheSizeMb, 900);
        QCOMPARE(fresh.state().settings().danmakuSpeed, 1.5);
        QCOMPARE(fresh.state().settings().desktopUiLanguage, u"enUs"_qs);
        QCOMPARE(fresh.state().servers().size(), 1);
        // And it is stored: a restart shows the same.
        fresh.st.open();
        fresh.st.load();
        QCOMPARE(fresh.st.state->settings().mpvCacheSizeMb, 900);
    }

    void anAddedSuffixNeverReplacesAFileUnasked()
    {
        QTemporaryDir out;
        writeAll(out.filePath("mine.json"), "keep me");
        SettingsPageFixture f;
        f.open();
        f.tap("导出备份（免密码）");
        f.answer("导出免密码备份", "继续");
        f.answer("导出免密码备份", "保存为文件");
        // The save dialog was given "mine", which does not exist, so it had nothing to ask about.
        // Only after the suffix is added does the name hit the existing mine.json, and the page
        // has to ask for itself.
        f.answerFile("保存备份文件", out.filePath("mine"));
        f.answer("文件已存在", "取消"); // do not replace
        QTRY_COMPARE_WITH_TIMEOUT(f.asked.last(), u"文件已存在"_qs, 60000);
        // A cancelled export announces nothing to wait for, so pending work is given time to
        // finish before the checks that nothing was written or shown.
        f.settle();
        QCOMPARE(readAll(out.filePath("mine.json")), QByteArray("keep me"));
        QVERIFY(f.snacks.isEmpty());
        // The path the user chose in the save dialog is taken as asked.
        f.tap("导出备份（免密码）");
        f.answer("导出免密码备份", "继续");
        f.answer("导出免密码备份", "保存为文件");
        f.answerFile("保存备份文件", out.filePath("mine.json"));
        // Exactly one message is expected for both attempts, which also shows that the cancelled
        // one added none. No "文件已存在" answer is given this time, because the name needed no suffix.
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已导出备份文件"_qs}, 60000);
        QVERIFY(readAll(out.filePath("mine.json")).startsWith("{"));
    }

    // Saving a backup or the diagnostics log under the name of a file that is there asks first,
    // in the save dialog itself: "No" leaves the file as it was and the dialog open, "Yes"
    // replaces it.
    void savingOverAFileAsksFirst_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("saveTitle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("replace");
        // Two kinds of file times two answers give four rows, named for example "backup, kept" and
        // "diagnostics log, replaced".
        for (const bool replace : {false, true}) {
            const char *answer = replace ? ", replaced" : ", kept";
            QTest::newRow(qPrintable(u"backup"_qs + QLatin1StringView(answer)))
                << u"导出备份（免密码）"_qs << u"导出免密码备份"_qs << u"保存备份文件"_qs << u"mine.json"_qs
                << u"已导出备份文件"_qs << replace;
            QTest::newRow(qPrintable(u"diagnostics log"_qs + QLatin1StringView(answer)))
                << u"导出诊断日志"_qs << u"导出诊断日志"_qs << u"保存诊断日志"_qs << u"report.txt"_qs
                << u"已导出诊断日志"_qs << replace;
        }
    }
    void savingOverAFileAsksFirst()
    {
        QFETCH(QString, row);
        QFETCH(QString, question);
        QFETCH(QString, saveTitle);
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QFETCH(bool, replace);
        QTemporaryDir out;
        const QString target = out.filePath(name);
        writeAll(target, "keep me");
        SettingsPageFixture f;
        f.open();
        f.tap(row);
        // The backup path first shows a warning under the same title as the question that follows
        // it, so that title is answered twice. The diagnostics path has just the one question.
        if (question == u"导出免密码备份")
            f.answer(question, u"继续"_qs);
        f.answer(question, u"保存为文件"_qs);
        f.answerFile(saveTitle, target, replace);
        QTRY_VERIFY_WITH_TIMEOUT(f.replaceQuestion.contains(name), 60000);
        if (!replace) {
            // The dialog may be deleted as it closes. QPointer turns null in that case, so the
            // wait below accepts either a deleted dialog or a hidden one.
            QPointer<QDialog> dialog = waitForDialog(saveTitle);
            QVERIFY(dialog);
            // An empty path cancels the save dialog, which refusing the replacement had left open.
            f.answerFile(saveTitle, QString());
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            f.settle();
            QVERIFY(f.snacks.isEmpty());
            QCOMPARE(readAll(target), QByteArray("keep me"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{saved}, 60000);
        QVERIFY(readAll(target) != QByteArray("keep me"));
    }

    // A backup the disk cannot take is a failure told in the interface's words, the system's
    // reason kept in the diagnostics log: no empty or cut-off file under the chosen name, and a
    // backup already there stays whole.
    void backupExportTheDiskCannotTakeFails_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QByteArray>("previous"); // empty: no file there before
        QTest::addColumn<bool>("readOnly");       // else full
        QTest::newRow("plain, new file") << false << QByteArray() << false;
        QTest::newRow("plain, replacing a backup") << false << QByteArray(R"({"version":1,"earlier":true})") << false;
        QTest::newRow("encrypted, new file") << true << QByteArray() << false;
        QTest::newRow("encrypted, replacing a backup") << true << QByteArray(R"({"version":2,"earlier":true})") << false;
        QTest::newRow("plain, read-only disk") << false << QByteArray() << true;
        QTest::newRow("encrypted, replacing a backup on a read-only disk")
            << true << QByteArray(R"({"version":2,"earlier":true})") << true;
    }
    // The order of the setup matters: the earlier backup is written while the disk still takes
    // data, and the page is opened before the disk is filled or made read-only. The log is counted
    // last, so that only entries from the export itself are searched.
    void backupExportTheDiskCannotTakeFails()
    {
        QFETCH(bool, encrypted);
        QFETCH(QByteArray, previous);
        QFETCH(bool, readOnly);
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString target = fs.path() + u"/mine.json";
        if (!previous.isEmpty())
            writeAll(target, previous);
        SettingsPageFixture f;
        f.st.save({server("a", "alice")}, QStringLiteral("a"));
        f.open();
        QVERIFY(readOnly ? fs.setReadOnly(true) : fs.fill());
        const qsizetype logged = AppDiagnosticsLogger::instance().snapshot().size();
        if (encrypted) {
            f.tap("导出加密备份（推荐）");
            f.chooseMode(BackupServerSecretMode::Token);
            f.typePassphrase("设置备份密码", "secret1", QStringLiteral("secret1"));
            f.answer("导出加密备份", "保存为文件");
        } else {
            f.tap("导出备份（免密码）");
            f.answer("导出免密码备份", "继续");
            f.answer("导出免密码备份", "保存为文件");
        }
        f.answerFile("保存备份文件", target);
        // Waits for any message rather than the expected one, so a wrong text shows up at once in
        // the next comparison instead of as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks.size(), 1, 60000);
        QCOMPARE(f.snacks.first(), readOnly ? u"导出失败：磁盘为只读，无法写入"_qs : u"导出失败：磁盘空间已满"_qs);
        // The expected reason is built from the error number at run time, so the check holds
        // whatever language the system reports errors in.
        QVERIFY(loggedSince(logged, qt_error_string(readOnly ? EROFS : ENOSPC)));
        QStringList expected;
        if (!readOnly)
            expected.append(".filler");
        if (!previous.isEmpty())
            expected.append("mine.json");
        // Hidden files are listed too, so a leftover temporary file with a dot name would be
        // caught. Filling the disk leaves .filler, which sorts before mine.json; a read-only disk
        // with no earlier backup must list nothing.
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        if (!previous.isEmpty())
            QCOMPARE(readAll(target), previous);
    }

    void tokenBackupRoundTripsThroughTheClipboard()
    {
        QString text;
        {
            SettingsPageFixture f;
            f.st.save({server("a", "alice")}, QStringLiteral("a"));
            await(f.state().interactionSettings().setSeekForwardSeconds(42));
            f.open();
            f.tap("导出加密备份（推荐）");
            f.chooseMode(BackupServerSecretMode::Token);
            // Three tries at one question: " abcde " has five letters once the blanks are dropped,
            // "secret1 " differs from "secret1" by its trailing blank, and the third pair is
            // accepted. The two errors are compared below in this order.
            f.typePassphrase("设置备份密码", " abcde ", QStringLiteral(" abcde "));
            f.typePassphrase("设置备份密码", "secret1", QStringLiteral("secret1 "));
            f.typePassphrase("设置备份密码", "secret1", QStringLiteral("secret1"));
            f.answer("导出加密备份", "复制");
            QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已复制备份到剪贴板"_qs}, 60000);
            QCOMPARE(f.dialogErrors, (QStringList{"备份密码至少 6 位", "两次输入不一致"}));
            QCOMPARE(f.blocking, (QStringList{"open:正在生成备份|加密中…", "close"}));
            text = QGuiApplication::clipboard()->text();
            // The token is in the backup, as the import below proves, but must not be readable in
            // the text.
            QVERIFY(!text.contains("token-a"));
        }
        // An encrypted backup is marked as version 2, which makes the import ask for a passphrase.
        QCOMPARE(SettingsPageController::peekBackupVersion(text), std::optional<qint64>(2));
        SettingsPageFixture fresh;
        fresh.open();
        // A wrong passphrase fails, and the blocking dialog still closes.
        fresh.importPasted(text);
        fresh.typePassphrase("输入备份密码", "wrong-pass");
        QTRY_COMPARE_WITH_TIMEOUT(fresh.snacks.size(), 1, 60000);
        QVERIFY(fresh.snacks.first().startsWith(u"导入失败："_qs));
        // The progress dialog may close slightly after the message appears, so this waits instead
        // of comparing once.
        QTRY_COMPARE(fresh.blocking, (QStringList{"open:正在导入备份|解密/登录中…", "close"}));
        QCOMPARE(fresh.state().servers().size(), 0);

        fresh.importPasted(text);
        fresh.typePassphrase("输入备份密码", "secret1");
        // Looks at the last message because the failure of the first attempt is still in the list.
        QTRY_COMPARE_WITH_TIMEOUT(fresh.snacks.last(), u"导入成功"_qs, 60000);
        QCOMPARE(fresh.state().servers().size(), 1);
        QCOMPARE(fresh.state().servers().first().token, u"token-a"_qs);
        QCOMPARE(fresh.state().settings().seekForwardSeconds, 42);
    }

    void passwordBackupLogsInAgainOnImport()
    {
        // Lives outside the inner scope because the import has to reach the same server to log in
        // again.
        DemoMediaServer demo({.makeClips = false});
        QString text;
        {
            SettingsPageFixture f;
            await(f.state().serverSessions().addServer({}, demo.baseUrl().toString(), {}, demo.password(), {}, {}, "http",
                                      demo.username()));
            QCOMPARE(f.state().servers().size(), 1);
            f.open();
            f.tap("导出加密备份（推荐）");
            f.chooseMode(BackupServerSecretMode::Password);
            f.typePassphrase("设置备份密码", "pass-phrase", QStringLiteral("pass-phrase"));
            f.login(f.state().servers().first().name, BackupServerLogin{demo.username(), demo.password()});
            f.answer("导出加密备份", "复制");
            QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已复制备份到剪贴板"_qs}, 60000);
            // Login questions are recognised by the start of their title; one server must lead to
            // exactly one.
            QCOMPARE(f.asked.filter(u"服务器："_qs).size(), 1);
            text = QGuiApplication::clipboard()->text();
        }
        SettingsPageFixture fresh;
        fresh.open();
        fresh.importPasted(text);
        fresh.typePassphrase("输入备份密码", "pass-phrase");
        QTRY_COMPARE_WITH_TIMEOUT(fresh.snacks, QStringList{u"导入成功"_qs}, 20000);
        QCOMPARE(fresh.state().servers().size(), 1);
        // The token is checked for presence and not for a value, since this backup mode relies on
        // a new login.
        QVERIFY(!fresh.state().servers().first().token.isEmpty());
        QCOMPARE(fresh.state().servers().first().username, demo.username());
    }

    void cancellingTheThirdLoginStopsAndKeepsChangedNames()
    {
        SettingsPageFixture f;
        f.st.save({server("a", "alice"), server("b", "bob"), server("c", "carol")}, QStringLiteral("a"));
        f.open();
        f.tap("导出加密备份（推荐）");
        f.chooseMode(BackupServerSecretMode::Password);
        f.typePassphrase("设置备份密码", "pass-phrase", QStringLiteral("pass-phrase"));
        f.login("Server a", BackupServerLogin{"alice2", "x"});
        // An empty password does not stop the sequence: the page goes on to the third server. Only
        // a missing answer, the nullopt below, cancels it.
        f.login("Server b", BackupServerLogin{"bob", ""});
        f.login("Server c", std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(f.asked.filter(u"服务器："_qs).size(), 3, 60000);
        f.settle();
        QVERIFY(f.snacks.isEmpty());
        // Cancelling a login ends the export before it asks where the backup should go.
        QVERIFY(!f.asked.contains(u"导出加密备份"_qs));
        // The name typed for the first server is stored although the export was cancelled. It may
        // be saved after the dialogs are gone, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(f.state().serverById("a")->username, u"alice2"_qs, 60000);
        QCOMPARE(f.state().serverById("b")->username, u"bob"_qs);
    }

    void passwordModeWithoutServersAsksNoLogin()
    {
        SettingsPageFixture f;
        f.open();
        f.tap("导出加密备份（推荐）");
        f.chooseMode(BackupServerSecretMode::Password);
        // With no server to log in to, the question about the destination follows the passphrase
        // directly.
        f.typePassphrase("设置备份密码", "pass-phrase", QStringLiteral("pass-phrase"));
        f.answer("导出加密备份", "复制");
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已复制备份到剪贴板"_qs}, 60000);
        QVERIFY(f.asked.filter(u"服务器："_qs).isEmpty());
    }

    void pastedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asked");   // the last question, or empty
        QTest::addColumn<QString>("message"); // the snack bar, or empty
        QTest::newRow("string 2") << R"({"version":"2"})" << "输入备份密码" << "";
        QTest::newRow("1.5 counts as 2") << R"({"version":1.5})" << "输入备份密码" << "";
        // The number is readable but not supported, so the message names it. The rows below have
        // no readable version at all and share a general message.
        QTest::newRow("3") << R"({"version":3})" << "从文本导入" << "导入失败：不支持的备份版本：3";
        QTest::newRow("array") << R"([{"version":1}])" << "从文本导入" << "导入失败：不是有效的备份文件";
        QTest::newRow("not json") << "not a backup" << "从文本导入" << "导入失败：不是有效的备份文件";
        QTest::newRow("no version") << R"({"type":"x"})" << "从文本导入" << "导入失败：不是有效的备份文件";
        // Blank text counts as nothing entered: the import ends without a message.
        QTest::newRow("blank") << "   " << "从文本导入" << "";
    }
    void pastedTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, asked);
        QFETCH(QString, message);
        SettingsPageFixture f;
        f.open();
        f.importPasted(text);
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.asked.last(), asked, 60000);
        QCOMPARE(f.snacks, message.isEmpty() ? QStringList{} : QStringList{message});
        // Refusing a text, or stopping at the passphrase, happens before the progress dialog is
        // opened.
        QVERIFY(f.blocking.isEmpty());
        // Closes the passphrase question, which is still open in the version 2 rows, before the
        // fixture goes away.
        if (asked == u"输入备份密码")
            f.answer(asked, "取消");
    }

    // A chosen file that cannot be read as a backup is refused in the interface's words; what
    // the system said stays in the diagnostics log.
    void aFileThatCannotBeReadIsRefused_data()
    {
        QTest::addColumn<bool>("notYours");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged"); // empty: nothing to log
        QTest::newRow("not UTF-8") << false << u"导入失败：文件不是有效的 UTF-8 文本"_qs << QString();
        QTest::newRow("another user's file")
            << true << u"导入失败：无法打开该文件，请确认文件存在且可以读取"_qs << qt_error_string(EACCES);
    }
    void aFileThatCannotBeReadIsRefused()
    {
        QFETCH(bool, notYours);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.json");
        // Each row has a single reason to fail. The bytes FF and FE never occur in UTF-8, while
        // the text around them is a well-formed version 1 backup; the other row's content is
        // entirely valid, so only access to it can fail.
        writeAll(path, notYours ? QByteArray(R"({"version":1})") : QByteArray("{\"version\":1,\"x\":\"\xff\xfe\"}"));
        SettingsPageFixture f;
        f.open();
        const qsizetype logFrom = AppDiagnosticsLogger::instance().snapshot().size();
        f.tap("导入备份");
        f.answer("导入备份", "继续");
        f.answer("选择导入方式", "从文件导入");
        // The file belongs to the administrator and only they may read it; the user sees it listed.
        const auto asAdministrator = qScopeGuard([] { QVERIFY(seteuid(0) == 0); });
        if (notYours) {
            if (geteuid() != 0)
                QSKIP("needs root to act as another user");
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            // The switch comes after the permissions are set, because the new user owns neither
            // the folder nor the file and could not change them.
            QVERIFY(seteuid(65534) == 0);
        }
        f.answerFile("选择备份文件", path);
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks.size(), 1, 60000);
        QVERIFY(seteuid(0) == 0);
        QCOMPARE(f.snacks.first(), shown);
        // Bad encoding is found in the content, with no system error behind it, so that row ends
        // here.
        if (logged.isEmpty())
            return;
        const QList<AppDiagnosticsLogEntry> log = AppDiagnosticsLogger::instance().snapshot().mid(logFrom);
        QVERIFY(std::any_of(log.cbegin(), log.cend(), [&](const AppDiagnosticsLogEntry &e) {
            return e.category == u"settings" && e.toTextLine().contains(logged);
        }));
    }

    void aBackupsExternalMpvPathIsTakenOnlyWhenAgreed()
    {
        QString text;
        {
            SettingsPageFixture f;
            await(f.state().playbackSettings().setExternalMpvPath("/elsewhere/mpv"));
            // Takes the text straight from the backup object, since the export dialogs are not
            // what is tested here.
            text = f.state().backup().exportBackupJson();
        }
        for (const bool agree : {false, true}) {
            SettingsPageFixture fresh;
            fresh.open();
            fresh.importPasted(text);
            fresh.answer("旧版备份", "继续导入");
            // Success is reported before the question about the path is answered, so the other
            // settings do not wait for it.
            QTRY_COMPARE_WITH_TIMEOUT(fresh.snacks, QStringList{u"导入成功"_qs}, 60000);
            fresh.answer("外部 MPV 路径", agree ? "使用备份中的路径" : "保留本机设置");
            QTRY_COMPARE_WITH_TIMEOUT(fresh.asked.last(), u"外部 MPV 路径"_qs, 60000);
            fresh.settle();
            // Agreeing takes over the path from the backup; declining leaves the new fixture's own
            // value, which is empty.
            QCOMPARE(fresh.state().settings().externalMpvPath, agree ? u"/elsewhere/mpv"_qs : QString());
        }
    }

    void serverTextImportOpensTheSheet()
    {
        SettingsPageFixture f;
        f.open();
        f.tap("从文本提取并导入服务器");
        QVERIFY(waitForDialog(u"serverTextImportSheet"_qs));
    }

    void diagnosticsExport_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("LOG kept") << "report.LOG" << "report.LOG";
        QTest::newRow("no extension") << "report" << "report.txt";
        QTest::newRow("json gets txt") << "report.json" << "report.json.txt";
    }
    void diagnosticsExport()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        SettingsPageFixture f;
        f.open();
        // The version text arrives some time after the page opens. Exporting earlier could give a
        // report without the version that is looked for at the end.
        QTRY_VERIFY_WITH_TIMEOUT(!f.c().versionText().isEmpty(), 60000);
        f.tap("导出诊断日志");
        f.answer("导出诊断日志", "保存为文件");
        f.answerFile("保存诊断日志", dir.filePath(chosen));
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已导出诊断日志"_qs}, 60000);
        QCOMPARE(f.suggestedNames, QStringList{u"tavimo_diagnostics_20250102_030405.txt"_qs});
        QCOMPARE(f.blocking, (QStringList{"open:正在生成诊断日志|收集应用日志中...", "close"}));
        const QByteArray report = readAll(dir.filePath(written));
        QVERIFY(report.contains("1.2.3+45"));
    }

    // A disk that cannot take the report fails the export, told in the interface's words, and
    // leaves no file, instead of an empty file behind a success.
    void diagnosticsExportOnAFullDiskFails()
    {
        test::SmallFileSystem fs;
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        SettingsPageFixture f;
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!f.c().versionText().isEmpty(), 60000);
        // The disk is filled only once the page is ready, so that the report is the first thing to
        // meet the full disk.
        QVERIFY(fs.fill());
        const qsizetype logged = AppDiagnosticsLogger::instance().snapshot().size();
        f.tap("导出诊断日志");
        f.answer("导出诊断日志", "保存为文件");
        f.answerFile("保存诊断日志", fs.path() + u"/report.txt");
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks.size(), 1, 60000);
        QCOMPARE(f.snacks.first(), u"导出诊断日志失败：磁盘空间已满"_qs);
        QVERIFY(loggedSince(logged, qt_error_string(ENOSPC)));
        // The filler must be the only file left: neither the report nor a partial copy of it may
        // remain.
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".filler"});
    }

    void diagnosticsCancelledSaveShowsNothing()
    {
        SettingsPageFixture f;
        f.open();
        f.tap("导出诊断日志");
        f.answer("导出诊断日志", "保存为文件");
        f.answerFile("保存诊断日志", QString()); // cancelled
        QTRY_COMPARE_WITH_TIMEOUT(f.asked.last(), u"保存诊断日志"_qs, 60000);
        f.settle();
        QVERIFY(f.snacks.isEmpty());
        // The second export shows that a cancelled save leaves the page usable, and its single
        // message that the cancelled one stayed silent.
        f.tap("导出诊断日志");
        f.answer("导出诊断日志", "复制");
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks, QStringList{u"已复制诊断日志"_qs}, 60000);
        QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
    }
};

// Supplies main() with the application object that dialogs and the clipboard need. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsBackup)
#include "tst_settings_backup.moc"
