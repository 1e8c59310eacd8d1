#pragma once

#include "state/app_settings.h"
#include "state/backup_import_result.h"
#include "state/backup_server_login.h"
#include "state/backup_server_secret_mode.h"
#include "state/stored_settings.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace tavimo {

class AppState;
class BackupServerSection;
class OrderedJsonObject;
class SavedServersBackupSection;
class SettingsStore;

// Backups. The plain document (version 1) carries every setting and no secret; the encrypted one
// (version 2) carries the secrets inside its sealed payload. An import checks and reads the whole
// document first, writes the secrets, then the settings key by key and waits for the disk; a
// failure at any step puts back what was written and changes nothing. Settings that choose a
// program to run or where playback traffic goes are held back for the user to confirm.
class StateBackup : public QObject
{
    Q_OBJECT
public:
    StateBackup(AppState &state, StoredSettings &stored, SettingsStore &store);
    ~StateBackup() override;

    QJsonObject exportBackupMap() const;
    QString exportBackupJson() const;
    QCoro::Task<QString> exportEncryptedBackupJson(BackupServerSecretMode mode, QString passphrase,
                                                   BackupServerLogins logins = {});
    // A failure changes nothing. The passphrase is used only for version 2 documents.
    QCoro::Task<BackupImportResult> importBackupJson(QString text, QString passphrase = {});
    QCoro::Task<BackupImportResult> importBackupMap(QJsonObject document);
    QCoro::Task<BackupImportResult> importEncryptedBackupMap(QJsonObject document, QString passphrase);
    // The saved servers' part of a backup: the saved servers of the state unless another section
    // is set; null sets them back.
    void setBackupServerSection(BackupServerSection *section);
    BackupServerSection &backupServerSection() const { return *m_backupServers; }

private:
    OrderedJsonObject backupData(bool withSecrets) const;
    static OrderedJsonObject backupDocument(int version);
    QList<StoredSettings::StoreWrite> backupStoreWrites() const;
    QCoro::Task<> restoreSecrets(QList<std::pair<QString, QString>> previous);

    AppState &m_state;
    StoredSettings &m_stored;
    AppSettings &m_settings;
    SettingsStore &m_store;
    std::unique_ptr<SavedServersBackupSection> m_savedServersSection;
    BackupServerSection *m_backupServers;
};

} // namespace tavimo
