#pragma once

#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"

#include <QList>

namespace tavimo {

class PluginManagerV1;

// One slot contribution of an enabled plugin, ready to be shown.
struct PluginSlotInstance
{
    InstalledPluginV1 installed;
    PluginManifestV1 manifest;
    PluginSlotContributionV1 contribution;

    // id@version@contribution: a host with the same key keeps its runtime across reloads.
    QString hostKey() const;
};

// How many contributions a slot shows.
int pluginSlotCap(const QString &slotId);

// The contributions of enabled plugins for the slot and the current target: highest priority
// first, then by "<plugin id>@<contribution id>", capped. Plugins whose manifests fail to load
// are left out.
QList<PluginSlotInstance> loadPluginSlotInstances(const PluginManagerV1 &manager, const QString &slotId);

} // namespace tavimo
