/*
 * Declares the modal-dialog implementation of the settings questions. Questions return QCoro
 * tasks, so a page awaits the answer while the event loop keeps running. The blocking dialog is
 * driven by a pair of plain calls instead, which share m_blocking.
 */
#pragma once

#include "app/pages/settings/settings_dialogs.h"

#include <QDialog>
#include <QPointer>

class QDialog;
class QWidget;

namespace tavimo {

class AppState;

// The settings pages' questions as modal dialogs over the page's window.
class SettingsWidgetDialogs : public SettingsDialogs
{
    Q_OBJECT
public:
    SettingsWidgetDialogs(QWidget *host, AppState &appState);
    ~SettingsWidgetDialogs() override;

    // The strings come by value because a coroutine keeps its parameters in its own frame;
    // references could dangle once it suspends.
    QCoro::Task<bool> confirm(QString title, QString text, QString cancelText, QString okText) override;
    QCoro::Task<std::optional<BackupIoAction>> chooseIo(QString title, QString text, QString clipboardText,
                                                        QString fileText) override;
    QCoro::Task<std::optional<BackupServerSecretMode>> askBackupMode() override;
    QCoro::Task<std::optional<QString>> askBackupPassphrase(bool confirm, QString title, PassphraseCheck check) override;
    QCoro::Task<std::optional<BackupServerLogin>> askServerLogin(ServerProfile server) override;
    QCoro::Task<std::optional<QString>> askPastedBackup() override;
    QCoro::Task<std::optional<QString>> askCustomLang(QString current, QString title) override;
    QCoro::Task<> editPlaybackProxy(PlaybackProxyDraft draft, ProxySave save) override;
    QCoro::Task<std::optional<QString>> editBackgroundImage(QString current) override;
    QCoro::Task<bool> confirmUnlimitedStreamCache() override;
    QCoro::Task<QString> saveFileName(QString title, QString suggestedName, QStringList extensions) override;
    QCoro::Task<QString> openFileName(QString title, QStringList extensions) override;
    void openBlocking(QString title, QString message) override;
    void closeBlocking() override;
    QCoro::Task<> showServerTextImport() override;

    QDialog *blockingDialog() const { return m_blocking; }

private:
    QWidget *window() const;

    // Becomes null when the host widget is destroyed, which can happen while a question is
    // awaited, so test it before use.
    QPointer<QWidget> m_host;
    // Held by reference, so the AppState must outlive this object.
    AppState &m_appState;
    // Clears itself when the dialog is deleted, so blockingDialog() can return null.
    QPointer<QDialog> m_blocking;
};

} // namespace tavimo
