#pragma once

#include <QHash>
#include <QString>

namespace tavimo {

// The user name and password given for one saved server when exporting in password mode. The
// settings page trims the user name and requires it; the password stays as entered.
struct BackupServerLogin
{
    QString username;
    QString password;

    bool operator==(const BackupServerLogin &) const = default;
};

// Keyed by saved server id.
using BackupServerLogins = QHash<QString, BackupServerLogin>;

} // namespace tavimo
