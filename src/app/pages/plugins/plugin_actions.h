#pragma once

#include "app/pages/plugins/plugin_host_services.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>

class QWidget;

namespace tavimo {

// Runs the actions that a plugin handler returned ("toast", "navigate", "openUrl"), one after
// another, while the context is shown. A navigate action completes when the page it opened has
// been closed. Never fails: a failing action is dropped and the next one runs.
QCoro::Task<> executePluginActionsV1(QWidget *context, QJsonValue actions, PluginHostServices services,
                                     PluginManifestV1 manifest, InstalledPluginV1 installed);

// An object copied; anything else gives an empty object.
QJsonObject readPluginObjectMap(const QJsonValue &value);

} // namespace tavimo
