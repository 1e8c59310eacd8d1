#pragma once

#include "state/backup_server_login.h"
#include "core/ordered_json_object.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace tavimo {

// The part of a backup that lives with the saved servers: the server list with its secrets, the
// active server and the per-series playback overrides. AppState's backup code writes what this
// section returns and hands it what a document carries; the saved-server store implements it.
//
// An import runs in three steps so that a failure changes nothing: stage (read, check, log in;
// may wait), apply (memory, no wait inside), persist (settings store and secret store).
class BackupServerSection
{
public:
    virtual ~BackupServerSection() = default;

    // Export. Server entries in list order with the keys "id", "serverType", "username", "name",
    // "remark", "iconUrl", "baseUrl", ["token",] "userId", "apiPrefix", "plexMachineIdentifier",
    // "lastErrorCode", "lastErrorMessage", "hiddenLibraries", "domainRemarks", "customDomains".
    virtual QList<OrderedJsonObject> serverEntries(bool withTokens) const = 0;
    // One login entry per saved server; throws FormatError "Missing server login: " + the
    // server's name when a server has no login.
    virtual QList<OrderedJsonObject> serverLoginEntries(const BackupServerLogins &logins) const = 0;
    // Empty when no server is active.
    virtual QString activeServerId() const = 0;
    // Server id -> series id -> {"mediaSourceIndex", "audioStreamIndex", "subtitleStreamIndex"}.
    virtual QJsonObject seriesPlaybackOverrides() const = 0;

    // Password mode: logs in to each login entry again, one after another, and returns the
    // rebuilt server entries with their tokens. A failed login throws; nothing changes.
    virtual QCoro::Task<QJsonArray> logInAgain(QJsonArray loginEntries, QString deviceId) = 0;

    // Reads the server entries (objects with an empty id or base URL dropped, an unreadable
    // object throws) and the overrides, already normalised, and keeps them staged. An entry
    // without "token" adopts the secret stored for that id only when the stored server has the
    // same id and the same base URL origin, so a plain backup cannot send a stored secret to a
    // host it names. Returns the ids of the staged servers in order.
    virtual QCoro::Task<QStringList> stage(QJsonArray serverEntries, QJsonObject overrides) = 0;
    // Replaces servers, overrides and the active server in memory with the staged ones and
    // resets the active server's routes, libraries and content caches. Runs without waiting.
    virtual void applyStaged(const QString &activeServerId) = 0;
    // Writes the overrides, the servers (secrets to protected storage) and "activeServerId_v1".
    virtual QCoro::Task<> persistStaged() = 0;
    virtual void discardStaged() = 0;
};

} // namespace tavimo
