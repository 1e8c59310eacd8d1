#pragma once

#include "prefs/preferences.h"
#include "state/backup_server_login.h"
#include "state/backup_server_secret_mode.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavimo {

// The answer of a copy-or-save (or paste-or-open) choice.
enum class BackupIoAction { File, Clipboard };

// What the playback proxy dialog edits; `error` is shown under the address field.
struct PlaybackProxyDraft
{
    PlaybackProxyMode mode = PlaybackProxyMode::System;
    QString type = QStringLiteral("http");
    QString address;
    QString error;
};

// Every question the settings pages ask the user. The pages hold the rules; this only asks and
// answers. None means the user cancelled.
class SettingsDialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> confirm(QString title, QString text, QString cancelText, QString okText) = 0;
    virtual QCoro::Task<std::optional<BackupIoAction>> chooseIo(QString title, QString text, QString clipboardText,
                                                                QString fileText) = 0;
    virtual QCoro::Task<std::optional<BackupServerSecretMode>> askBackupMode() = 0;
    // The validator gives the error text of a press of "确定", or empty to accept.
    using PassphraseCheck = std::function<QString(const QString &first, const QString &second)>;
    virtual QCoro::Task<std::optional<QString>> askBackupPassphrase(bool confirm, QString title,
                                                                     PassphraseCheck check) = 0;
    virtual QCoro::Task<std::optional<BackupServerLogin>> askServerLogin(ServerProfile server) = 0;
    virtual QCoro::Task<std::optional<QString>> askPastedBackup() = 0;
    virtual QCoro::Task<std::optional<QString>> askCustomLang(QString current, QString title) = 0;
    // The validator checks a press of "保存"; it stores and gives true to close, or sets the
    // draft's error and gives false to keep the dialog open.
    using ProxySave = std::function<QCoro::Task<bool>(PlaybackProxyDraft &)>;
    virtual QCoro::Task<> editPlaybackProxy(PlaybackProxyDraft draft, ProxySave save) = 0;
    virtual QCoro::Task<std::optional<QString>> editBackgroundImage(QString current) = 0;
    // The 3-second countdown dialog; true only for its "确定".
    virtual QCoro::Task<bool> confirmUnlimitedStreamCache() = 0;
    virtual QCoro::Task<QString> saveFileName(QString title, QString suggestedName, QStringList extensions) = 0;
    virtual QCoro::Task<QString> openFileName(QString title, QStringList extensions) = 0;
    virtual void openBlocking(QString title, QString message) = 0;
    virtual void closeBlocking() = 0;
    virtual QCoro::Task<> showServerTextImport() = 0;
};

} // namespace tavimo
