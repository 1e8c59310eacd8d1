#pragma once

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
    using Entries = QList<std::pair<QString, QJsonValue>>;

    static QCoro::Task<QJsonObject> payload(AppState *appState);
    // The entries of a POST body: "values" in order, or one "key"/"value" pair; none when neither.
    static Entries entriesOf(const QJsonObject &body, const QByteArray &rawBody);
    // The answer carries "stopTvRemote": true when the remote is to stop after it.
    static QCoro::Task<QJsonObject> update(TvRemoteService &service, AppState *appState, Entries entries);
};

} // namespace tavimo
