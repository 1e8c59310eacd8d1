// Backups (export, import, migration) and the diagnostics log.
#include "app/pages/settings/settings_page_controller.h"

#include "app/services/diagnostics/app_diagnostics_report_builder.h"
#include "core/coalescing_file_writer.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStringDecoder>

namespace tavimo {

namespace {

// Writes the whole text as UTF-8 in one go and throws a FormatError on failure. The exporters
// catch it and turn it into a snack bar, so callers need no result to check.
void writeUtf8File(const QString &path, const QString &text)
{
    // Every byte on the disk before the file takes the name: a full disk fails the export
    // instead of leaving an empty file behind a success.
    QString reason;
    // The raw system reason travels with the error next to the cause that fileSystemCause derives
    // from it, so the wording for the user and the detail stay separate.
    if (!CoalescingFileWriter::writeAtomically(path, text.toUtf8(), &reason))
        throw WithSystemCause<FormatError>(fileSystemCause(reason), reason);
}

// Reads a whole file as strict UTF-8: it returns the complete text or throws, never a part of it.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    // Whatever the system's reason (gone, denied, a folder), the user is told the file could not
    // be opened; the reason goes to the diagnostics log where the failure is shown.
    if (!file.open(QIODevice::ReadOnly))
        throw WithSystemCause<FormatError>(SystemCause::fileNotLoaded, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own and may return only the bytes read so far, so the
    // file's error state must be checked before those bytes count as a whole backup.
    if (file.error() != QFileDevice::NoError)
        throw WithSystemCause<FormatError>(SystemCause::fileNotLoaded, file.errorString());
    // Stateless treats the bytes as the complete input, so a multi-byte character cut off at the
    // end counts as an error instead of being held for a next call.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work only when its result is converted to a QString. Keep the explicit
    // type, and keep hasError below this line, or there is no error state to read yet.
    QString text = decode(bytes);
    if (decode.hasError())
        throw FormatError(QStringLiteral("文件不是有效的 UTF-8 文本"));
    return text;
}

QString plainBackupWarning()
{
    return u"此备份不加密，包含全部设置与服务器列表，但不包含服务器的登录凭据（token、密码）。\n"
           u"仅建议在自己设备之间离线传输（U 盘/局域网），不要上传网盘/聊天软件。"_qs;
}

// Extensions are listed without a dot, the form the file dialogs get; deliverText adds the dot.
// Keep them in lower case, because withSuffix compares them with a lowered path.
const QStringList jsonExtensions{u"json"_qs};
const QStringList diagnosticsExtensions{u"txt"_qs, u"log"_qs};

} // namespace

// The time is zero-padded on a 24-hour clock, so 9:05:03 becomes 090503 and the names sort by
// time. Two names made within the same second are equal.
QString SettingsPageController::backupFileName(const QDateTime &at)
{
    return u"tavimo_backup_"_qs + at.toString(u"yyyyMMdd_HHmmss"_qs) + u".json"_qs;
}

QString SettingsPageController::diagnosticsFileName(const QDateTime &at)
{
    return u"tavimo_diagnostics_"_qs + at.toString(u"yyyyMMdd_HHmmss"_qs) + u".txt"_qs;
}

// Only the path is lowered, so the entries of `kept` must already be in lower case and carry their
// dot. With ".txt" and ".log" kept, "Report.LOG" comes back unchanged, while "report" and
// "report.bak" get the suffix.
QString SettingsPageController::withSuffix(const QString &path, const QStringList &kept, const QString &suffix)
{
    const QString lower = path.toLower();
    for (const QString &k : kept)
        if (lower.endsWith(k))
            return path;
    return path + suffix;
}

// Reads just the version field, so the import can choose its questions before any decryption. Text
// that is not JSON, a top-level value that is not an object, and a missing version or one of
// another type all give none.
std::optional<qint64> SettingsPageController::peekBackupVersion(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue v = doc.object().value(u"version");
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // A fractional number goes to the nearest integer: 2.0 and 1.6 both give 2.
        return qint64(std::llround(d));
    }
    // A version written as a string is accepted too, with outer blanks, one sign and a hexadecimal
    // prefix: " 2 " gives 2, "-3" gives -3 and "0x10" gives 16.
    if (v.isString()) {
        QString s = v.toString().trimmed();
        bool negative = false;
        if (s.startsWith(u'+') || s.startsWith(u'-')) {
            negative = s.startsWith(u'-');
            s = s.mid(1);
        }
        bool ok = false;
        const qint64 n = s.startsWith(u"0x", Qt::CaseInsensitive) ? s.mid(2).toLongLong(&ok, 16) : s.toLongLong(&ok, 10);
        // The sign is already cut off here, but toLongLong would take another sign or leading
        // blanks. The digit test refuses them: "+-3" leaves "-3", which parses but does not start
        // with a digit. A lone "+" leaves an empty string, which fails on `ok` before at(0) is
        // reached.
        if (!ok || s.isEmpty() || !(s.at(0).isDigit()))
            return std::nullopt;
        return negative ? -n : n;
    }
    return std::nullopt;
}

// Length is counted without outer blanks, so "  abcd  " counts as 4 and is refused, but the two
// entries are compared exactly, blanks included. `second` is ignored when `confirm` is false.
QString SettingsPageController::passphraseError(const QString &first, const QString &second, bool confirm)
{
    if (first.trimmed().size() < 6)
        return u"备份密码至少 6 位"_qs;
    if (confirm && first != second)
        return u"两次输入不一致"_qs;
    return {};
}

// Awaits the action under a blocking dialog and passes on its result or its exception. The guard
// runs when this body ends, before the caller resumes, so the dialog is closed by the time a save
// dialog or snack bar follows. A QCoro task starts when it is created, so the action has already
// run to its first suspension before the dialog opens.
template<typename T>
QCoro::Task<T> SettingsPageController::runWithBlockingDialog(QCoro::Task<T> action, QString message, QString title)
{
    // The dialog belongs to the dialog driver, not to the rebuilt rows, so it is closed on every
    // way out, also when the page went away or an import rebuilt the view meanwhile.
    SettingsDialogs *dialogs = m_services.dialogs;
    // The dialogs object can be destroyed while the action is still running, so the guard holds a
    // QPointer and then skips the close.
    QPointer<SettingsDialogs> guardDialogs(dialogs);
    dialogs->openBlocking(title, message);
    auto closer = qScopeGuard([guardDialogs] {
        if (guardDialogs)
            guardDialogs->closeBlocking();
    });
    co_return co_await std::move(action);
}

// A cancelled save or a refused replacement ends quietly without a snack bar; a failed write
// throws to the caller, which words the message for its own kind of export.
QCoro::Task<> SettingsPageController::deliverText(QString text, BackupIoAction action, QString saveTitle,
                                                  QStringList extensions, QString suffix, QString suggestedName,
                                                  QString copiedText, QString savedText)
{
    QPointer<SettingsPageController> self(this);
    if (action == BackupIoAction::Clipboard) {
        QGuiApplication::clipboard()->setText(text);
        if (self)
            snack(copiedText);
        co_return;
    }
    const QString chosen = co_await m_services.dialogs->saveFileName(saveTitle, suggestedName, extensions);
    if (chosen.trimmed().isEmpty())
        co_return;
    // For the diagnostics extensions this gives ".txt" and ".log", so a name the user ended in
    // ".log" is kept although the default suffix is ".txt".
    QStringList kept;
    for (const QString &e : extensions)
        kept.append(u'.' + e);
    const QString path = withSuffix(chosen, kept, suffix);
    // The save dialog asked about `chosen`, not about the name with the suffix.
    if (path != chosen && QFileInfo::exists(path)) {
        if (!self)
            co_return;
        const QString question = u"“"_qs + QFileInfo(path).fileName() + u"”已存在，是否替换？"_qs;
        const bool replace = co_await m_services.dialogs->confirm(u"文件已存在"_qs, question, u"取消"_qs, u"替换"_qs);
        if (!replace)
            co_return;
    }
    // The write uses no member, so a file the user has already chosen is still saved when the page
    // has closed meanwhile. Only the snack bar needs the controller.
    writeUtf8File(path, text);
    if (self)
        snack(savedText);
}

QCoro::Task<> SettingsPageController::exportPlainBackup()
{
    // The coroutine can outlast the page while a dialog is open. The QPointer becomes null when
    // the controller is destroyed, so test it after an await and before touching a member.
    QPointer<SettingsPageController> self(this);
    SettingsDialogs *dialogs = m_services.dialogs;
    const QString warning = plainBackupWarning();
    const bool go = co_await dialogs->confirm(u"导出免密码备份"_qs, warning, u"取消"_qs, u"继续"_qs);
    if (!go || !self)
        co_return;
    // The backup is taken before the user picks a target, so it holds the settings as they are at
    // this point.
    const QString text = appState().backup().exportBackupJson();
    const auto action = co_await dialogs->chooseIo(u"导出免密码备份"_qs, u"选择导出方式："_qs, u"复制"_qs, u"保存为文件"_qs);
    if (!action || !self)
        co_return;
    try {
        co_await deliverText(text, *action, u"保存备份文件"_qs, jsonExtensions, u".json"_qs,
                             backupFileName(m_services.clock->now()), u"已复制备份到剪贴板"_qs, u"已导出备份文件"_qs);
    } catch (...) {
        if (self)
            snack(u"导出失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
    }
}

// Asks for the login of each saved server in turn and keys the answers by server id. It is all or
// nothing: cancelling one question returns none, which ends the export, since a partial set would
// leave servers without a login.
QCoro::Task<std::optional<BackupServerLogins>> SettingsPageController::collectServerLogins()
{
    QPointer<SettingsPageController> self(this);
    BackupServerLogins logins;
    // The loop suspends at each question and may itself start a change to a server, so it walks a
    // local list rather than the live one.
    const QList<ServerProfile> servers = appState().servers();
    for (const ServerProfile &server : servers) {
        const auto login = co_await m_services.dialogs->askServerLogin(server);
        if (!self || !login)
            co_return std::nullopt;
        logins.insert(server.id, *login);
        // A corrected username is also stored in the server's own entry, unless it differs only in
        // outer blanks. The update is started but not awaited, so the next question need not wait
        // for it, and a later cancel does not undo it.
        if (login->username.trimmed() != server.username.trimmed())
            startGuarded(appState().serverEditor().updateServerMeta(server.id, login->username));
    }
    co_return logins;
}

// All questions come first (mode, passphrase, logins, target), and encryption starts only after
// the last answer, so a cancel on the way costs no work.
QCoro::Task<> SettingsPageController::exportEncryptedBackup()
{
    QPointer<SettingsPageController> self(this);
    SettingsDialogs *dialogs = m_services.dialogs;
    const auto mode = co_await dialogs->askBackupMode();
    if (!mode || !self)
        co_return;
    const auto passphrase = co_await dialogs->askBackupPassphrase(
        true, u"设置备份密码"_qs, [](const QString &a, const QString &b) { return passphraseError(a, b, true); });
    if (!passphrase || !self)
        co_return;
    BackupServerLogins logins;
    // Logins are asked for only in password mode with at least one saved server; otherwise the
    // export gets an empty set.
    if (*mode == BackupServerSecretMode::Password && appState().savedServerCount() > 0) {
        const auto collected = co_await collectServerLogins();
        if (!collected || !self)
            co_return;
        logins = *collected;
    }
    const auto action = co_await dialogs->chooseIo(
        u"导出加密备份"_qs, u"将导出加密备份（包含全部设置与 Emby 服务器）。\n请妥善保存备份文件与备份密码。"_qs,
        u"复制"_qs, u"保存为文件"_qs);
    if (!action || !self)
        co_return;
    try {
        const QString text = co_await runWithBlockingDialog(
            appState().backup().exportEncryptedBackupJson(*mode, *passphrase, logins), u"加密中…"_qs, u"正在生成备份"_qs);
        co_await deliverText(text, *action, u"保存备份文件"_qs, jsonExtensions, u".json"_qs,
                             backupFileName(m_services.clock->now()), u"已复制备份到剪贴板"_qs, u"已导出备份文件"_qs);
    } catch (...) {
        if (self)
            snack(u"导出失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
    }
}

QCoro::Task<> SettingsPageController::importBackup()
{
    QPointer<SettingsPageController> self(this);
    SettingsDialogs *dialogs = m_services.dialogs;
    const bool go = co_await dialogs->confirm(
        u"导入备份"_qs, u"将覆盖本机全部设置与 Emby 服务器列表。\n建议先导出备份再导入。"_qs, u"取消"_qs, u"继续"_qs);
    if (!go || !self)
        co_return;
    const auto action = co_await dialogs->chooseIo(u"选择导入方式"_qs, QString(), u"从文本导入"_qs, u"从文件导入"_qs);
    if (!action || !self)
        co_return;
    // The two-way choice dialog is reused here, so Clipboard stands for its first button, import
    // from text. That path asks the user to paste and does not read the clipboard itself.
    if (*action == BackupIoAction::Clipboard)
        co_await importBackupFromText();
    else
        co_await importBackupFromFile();
}

QCoro::Task<> SettingsPageController::importBackupFromFile()
{
    QPointer<SettingsPageController> self(this);
    try {
        const QString path = co_await m_services.dialogs->openFileName(u"选择备份文件"_qs, jsonExtensions);
        // An empty path means the dialog was cancelled, so no failure is shown.
        if (path.trimmed().isEmpty())
            co_return;
        const QString text = readUtf8File(path);
        if (!self)
            co_return;
        co_await importBackupRaw(text);
    } catch (...) {
        if (self)
            snack(u"导入失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
    }
}

QCoro::Task<> SettingsPageController::importBackupFromText()
{
    QPointer<SettingsPageController> self(this);
    const auto text = co_await m_services.dialogs->askPastedBackup();
    if (!text || text->trimmed().isEmpty() || !self)
        co_return;
    try {
        co_await importBackupRaw(*text);
    } catch (...) {
        if (self)
            snack(u"导入失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
    }
}

// The shared end of both import paths. The version decides what is asked: 2 needs a passphrase, 1
// needs a confirmation and keeps the passphrase empty, and other numbers are refused before the
// import starts.
QCoro::Task<> SettingsPageController::importBackupRaw(QString text)
{
    QPointer<SettingsPageController> self(this);
    SettingsDialogs *dialogs = m_services.dialogs;
    const std::optional<qint64> version = peekBackupVersion(text);
    if (!version) {
        snack(u"导入失败：不是有效的备份文件"_qs);
        co_return;
    }
    QString passphrase;
    if (*version == 2) {
        // The passphrase is entered once, so only the length rule applies here. Whether it is the
        // right one shows in the import below.
        const auto answer = co_await dialogs->askBackupPassphrase(
            false, u"输入备份密码"_qs, [](const QString &a, const QString &b) { return passphraseError(a, b, false); });
        if (!answer)
            co_return;
        passphrase = *answer;
    } else if (*version == 1) {
        const bool go = co_await dialogs->confirm(
            u"旧版备份"_qs,
            u"检测到旧版未加密备份，其中可能包含明文的服务器 token。\n建议在原设备重新导出加密备份再导入。"_qs,
            u"取消"_qs, u"继续导入"_qs);
        if (!go)
            co_return;
    } else {
        snack(u"导入失败：不支持的备份版本："_qs + QString::number(*version));
        co_return;
    }
    // This one check covers both question branches; their early returns touch no member.
    if (!self)
        co_return;
    BackupImportResult result;
    try {
        result = co_await runWithBlockingDialog(appState().backup().importBackupJson(text, passphrase), u"解密/登录中…"_qs,
                                                u"正在导入备份"_qs);
    } catch (...) {
        if (self)
            snack(u"导入失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
        // The failure has been shown, so stop here; going on would announce success and offer
        // settings from an empty result.
        co_return;
    }
    if (!self)
        co_return;
    snack(u"导入成功"_qs);
    co_await offerHeldBackSettings(result);
}

QCoro::Task<> SettingsPageController::offerHeldBackSettings(BackupImportResult result)
{
    // The core never takes the program to run or the proxy from a document by itself; the user
    // decides here, one question each.
    QPointer<SettingsPageController> self(this);
    if (result.heldBackSettings.contains(u"externalMpvPath"_qs)) {
        // A blank path in the backup is an offer too: it changes the question to one about
        // clearing, and accepting it passes the empty path on to the setting.
        const QString offered = result.offeredExternalMpvPath.trimmed();
        QString question;
        if (offered.isEmpty())
            question = u"备份中未设置外部 MPV 路径。是否清除本机的外部 MPV 路径？"_qs;
        else
            question = u"备份指定了外部 MPV 程序：\n"_qs + offered + u"\n只在确认它是你自己的程序时使用。"_qs;
        const bool take =
            co_await m_services.dialogs->confirm(u"外部 MPV 路径"_qs, question, u"保留本机设置"_qs, u"使用备份中的路径"_qs);
        if (!self)
            co_return;
        if (take)
            co_await appState().playbackSettings().setExternalMpvPath(offered);
    }
    // Reached whether or not the path was taken, as the two answers are independent. The
    // controller is tested again because storing the path may have suspended.
    if (self && result.heldBackSettings.contains(u"playbackProxy"_qs)) {
        QString shown = u"系统代理"_qs;
        if (result.offeredPlaybackProxyMode != PlaybackProxyMode::System)
            shown = u"自定义："_qs + result.offeredPlaybackProxyUrl;
        const QString question = u"备份中的播放代理设置：\n"_qs + shown + u"\n是否使用？"_qs;
        const bool take =
            co_await m_services.dialogs->confirm(u"播放代理"_qs, question, u"保留本机设置"_qs, u"使用备份中的设置"_qs);
        if (!self || !take)
            co_return;
        // The URL is stored before the mode, so a switch to a custom proxy does not happen with
        // the previous URL still in place.
        co_await appState().playbackSettings().setPlaybackProxyUrl(result.offeredPlaybackProxyUrl);
        co_await appState().playbackSettings().setPlaybackProxyMode(result.offeredPlaybackProxyMode);
    }
}

QCoro::Task<> SettingsPageController::openServerTextImport() { co_await m_services.dialogs->showServerTextImport(); }

// ---- Diagnostics

QCoro::Task<> SettingsPageController::exportDiagnosticsLog()
{
    QPointer<SettingsPageController> self(this);
    const auto action = co_await m_services.dialogs->chooseIo(
        u"导出诊断日志"_qs, u"建议先复现问题，再导出本次会话日志。"_qs, u"复制"_qs, u"保存为文件"_qs);
    if (!action || !self)
        co_return;
    // The report is built only after the target is chosen, so cancelling that question collects
    // nothing. Errors from building and from saving end in the same snack bar.
    try {
        const QString report = co_await runWithBlockingDialog(
            AppDiagnosticsReportBuilder::build(appState(), m_versionText), u"收集应用日志中..."_qs,
            u"正在生成诊断日志"_qs);
        co_await deliverText(report, *action, u"保存诊断日志"_qs, diagnosticsExtensions, u".txt"_qs,
                             diagnosticsFileName(m_services.clock->now()), u"已复制诊断日志"_qs, u"已导出诊断日志"_qs);
    } catch (...) {
        if (self)
            snack(u"导出诊断日志失败："_qs + shownFailureText(std::current_exception(), FailureLanguage::zh, u"settings"));
    }
}

} // namespace tavimo
