#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// How an encrypted backup carries the saved servers: with their secrets (token), or with a user
// name and password so that restoring logs in to each server again (password).
enum class BackupServerSecretMode { Token, Password };

QString toId(BackupServerSecretMode mode);
// Exactly "password" gives Password; anything else Token.
BackupServerSecretMode backupServerSecretModeFromId(QStringView id);

} // namespace tavimo
