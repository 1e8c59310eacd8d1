/*
 * Maps the secret mode to its id text and back; both functions must use the same "password"
 * literal.
 */
#include "state/backup_server_secret_mode.h"

namespace tavimo {

QString toId(BackupServerSecretMode mode)
{
    return mode == BackupServerSecretMode::Password ? QStringLiteral("password") : QStringLiteral("token");
}

BackupServerSecretMode backupServerSecretModeFromId(QStringView id)
{
    return id == u"password" ? BackupServerSecretMode::Password : BackupServerSecretMode::Token;
}

} // namespace tavimo
