#pragma once

#include "state/backup_server_section.h"

namespace tavimo {

// Stands in while the saved-server store is not part of AppState: a backup then carries no
// servers, no active server and no overrides, and what a document carries of them is dropped.
class NoSavedServersSection final : public BackupServerSection
{
public:
    QList<OrderedJsonObject> serverEntries(bool withTokens) const override;
    QList<OrderedJsonObject> serverLoginEntries(const BackupServerLogins &logins) const override;
    QString activeServerId() const override { return {}; }
    QJsonObject seriesPlaybackOverrides() const override { return {}; }
    QCoro::Task<QJsonArray> logInAgain(QJsonArray loginEntries, QString deviceId) override;
    QCoro::Task<QStringList> stage(QJsonArray serverEntries, QJsonObject overrides) override;
    void applyStaged(const QString &) override {}
    QCoro::Task<> persistStaged() override;
    void discardStaged() override {}
};

} // namespace tavimo
