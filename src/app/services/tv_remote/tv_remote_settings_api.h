#pragma once

#include "app/services/tv_remote/tv_remote_parsing.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace tavimo {

class AppState;
class TvRemoteService;

// "/api/settings": the TV settings with their choices and limits, and changes to them entry
// by entry, a refusal stopping the later entries.
class TvRemoteSettingsApi
{
public:
    // Read from a POST body by tv_remote_parsing::settingEntries.
    using Entries = tv_remote_parsing::SettingEntries;

    static QCoro::Task<QJsonObject> payload(AppState *appState);
    // The answer carries "stopTvRemote": true when the remote is to stop after it.
    static QCoro::Task<QJsonObject> update(TvRemoteService &service, AppState *appState, Entries entries);
};

} // namespace tavimo
