/*
 * Implements the server part of a backup as an empty one: the entry lists are empty and the
 * staging steps finish at once without keeping their input. The exception is logInAgain, which can
 * fail.
 */
#include "state/no_saved_servers_section.h"

#include "core/errors.h"
#include "core/media_server_type.h"
#include "state/backup_value_reader.h"

namespace tavimo {

QList<OrderedJsonObject> NoSavedServersSection::serverEntries(bool) const { return {}; }

QList<OrderedJsonObject> NoSavedServersSection::serverLoginEntries(const BackupServerLogins &) const { return {}; }

QCoro::Task<QJsonArray> NoSavedServersSection::logInAgain(QJsonArray loginEntries, QString)
{
    // Entries that are not objects, or whose address or user name is blank, are passed over. The
    // first entry with both raises the error, so a result is reached only when no such entry
    // exists, and it is an empty array.
    for (const QJsonValue &entry : loginEntries) {
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        const bool skipped = trimText(BackupValueReader::text(o.value(u"baseUrl"))).isEmpty()
            || trimText(BackupValueReader::text(o.value(u"username"))).isEmpty();
        if (!skipped)
            throw StateError(QStringLiteral("Saved servers cannot be restored by this version"));
    }
    co_return QJsonArray{};
}

QCoro::Task<QStringList> NoSavedServersSection::stage(QJsonArray, QJsonObject) { co_return QStringList{}; }

QCoro::Task<> NoSavedServersSection::persistStaged() { co_return; }

} // namespace tavimo
