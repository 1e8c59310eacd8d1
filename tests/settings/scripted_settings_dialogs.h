/*
 * Plays the user for code that asks through the SettingsDialogs interface, so its flows can run
 * without a window. A test fills the answer queues, starts the flow, then reads what was asked,
 * offered and refused. Answers leave a queue from the front, so they must be queued in the order
 * their questions come. The passphrase and proxy questions can use up several entries, since they
 * go on until the caller's callback accepts one.
 */
#pragma once

#include "app/pages/settings/settings_dialogs.h"

#include <QStringList>

#include <utility>

namespace tavimo::test {

// Answers the settings pages' questions from queues, as a user would, and logs every question
// by its title. A question without a queued answer is cancelled and logged as unexpected.
class ScriptedSettingsDialogs : public SettingsDialogs
{
public:
    // One press of "确定" in the passphrase dialog: the two fields as typed.
    struct Typed
    {
        // The passphrase and its confirmation, handed to the caller's check together; only the
        // first is returned.
        QString first, second;
    };

    QStringList asked;      // titles, in order
    // An open entry also carries the message, after a bar: "open:title|message".
    QStringList blocking;   // "open:<title>" and "close"
    // Refusals from the passphrase check and the proxy save, in order.
    QStringList dialogErrors;
    QList<bool> confirms;
    // In the queues of optionals, a queued std::nullopt cancels just as an empty queue does.
    QList<std::optional<BackupIoAction>> ios;
    QList<std::optional<BackupServerSecretMode>> modes;
    // Presses until one is accepted; std::nullopt cancels.
    QList<std::optional<Typed>> passphrases;
    QList<std::optional<BackupServerLogin>> logins;
    QList<std::optional<QString>> pasted, customLangs, backgroundImages;
    // Presses of "保存"; the dialog is cancelled when they run out before one is accepted.
    QList<PlaybackProxyDraft> proxyPresses;
    QList<bool> unlimited;
    QStringList savePaths, openPaths;
    int serverTextImports = 0;

    template<typename T>
    static T take(QList<T> &queue, T fallback)
    {
        return queue.isEmpty() ? fallback : queue.takeFirst();
    }

    QCoro::Task<bool> confirm(QString title, QString, QString, QString) override
    {
        asked.append(title);
        co_return take(confirms, false);
    }
    QCoro::Task<std::optional<BackupIoAction>> chooseIo(QString title, QString, QString, QString) override
    {
        asked.append(title);
        co_return take(ios, std::optional<BackupIoAction>{});
    }
    QCoro::Task<std::optional<BackupServerSecretMode>> askBackupMode() override
    {
        asked.append(QStringLiteral("导出方式"));
        co_return take(modes, std::optional<BackupServerSecretMode>{});
    }
    // Logs the title once, however many presses follow. With a check that wants equal fields, the
    // queue {"a","b"}, {"a","a"} adds one error to dialogErrors and then returns "a".
    QCoro::Task<std::optional<QString>> askBackupPassphrase(bool, QString title, PassphraseCheck check) override
    {
        asked.append(title);
        while (!passphrases.isEmpty()) {
            const std::optional<Typed> typed = passphrases.takeFirst();
            // Cancelling leaves the later entries in the queue for the next passphrase question.
            if (!typed)
                co_return std::nullopt;
            const QString error = check(typed->first, typed->second);
            if (error.isEmpty())
                co_return typed->first;
            dialogErrors.append(error);
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<BackupServerLogin>> askServerLogin(ServerProfile server) override
    {
        asked.append(QStringLiteral("服务器：") + server.name);
        co_return take(logins, std::optional<BackupServerLogin>{});
    }
    QCoro::Task<std::optional<QString>> askPastedBackup() override
    {
        asked.append(QStringLiteral("从文本导入"));
        co_return take(pasted, std::optional<QString>{});
    }
    QCoro::Task<std::optional<QString>> askCustomLang(QString, QString title) override
    {
        asked.append(title);
        co_return take(customLangs, std::optional<QString>{});
    }
    // Each press is a complete draft of its own and takes nothing from the one the dialog opened
    // with, which is only recorded.
    QCoro::Task<> editPlaybackProxy(PlaybackProxyDraft draft, ProxySave save) override
    {
        asked.append(QStringLiteral("播放代理"));
        opened.append(draft);
        while (!proxyPresses.isEmpty()) {
            // Has to be a named variable: its error is read after save() has refused it.
            PlaybackProxyDraft press = proxyPresses.takeFirst();
            if (co_await save(press))
                co_return;
            dialogErrors.append(press.error);
        }
    }
    QList<PlaybackProxyDraft> opened;
    QCoro::Task<std::optional<QString>> editBackgroundImage(QString) override
    {
        asked.append(QStringLiteral("自定义背景图"));
        co_return take(backgroundImages, std::optional<QString>{});
    }
    QCoro::Task<bool> confirmUnlimitedStreamCache() override
    {
        asked.append(QStringLiteral("开启不限制缓存？"));
        co_return take(unlimited, false);
    }
    // An empty path means cancelled. The suggested name is recorded either way.
    QCoro::Task<QString> saveFileName(QString title, QString suggested, QStringList) override
    {
        asked.append(title);
        suggestedNames.append(suggested);
        co_return take(savePaths, QString());
    }
    QStringList suggestedNames;
    QCoro::Task<QString> openFileName(QString title, QStringList) override
    {
        asked.append(title);
        co_return take(openPaths, QString());
    }
    void openBlocking(QString title, QString message) override
    {
        blocking.append(QStringLiteral("open:") + title + u'|' + message);
    }
    void closeBlocking() override { blocking.append(QStringLiteral("close")); }
    // Only counted; it leaves no entry in asked.
    QCoro::Task<> showServerTextImport() override
    {
        ++serverTextImports;
        co_return;
    }
};

} // namespace tavimo::test
