#include "app/pages/plugins/plugin_slot_instances.h"

#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_target.h"

#include <algorithm>

namespace tavimo {

QString PluginSlotInstance::hostKey() const
{
    return installed.id + u'@' + installed.version + u'@' + contribution.id;
}

int pluginSlotCap(const QString &slotId)
{
    return slotId == u"detail.hero.actions" || slotId == u"player.appbar.trailing" ? 3 : 6;
}

QList<PluginSlotInstance> loadPluginSlotInstances(const PluginManagerV1 &manager, const QString &slotId)
{
    const PluginTarget target = currentPluginTarget();
    QList<PluginSlotInstance> out;
    for (const InstalledPluginV1 &record : manager.listInstalled()) {
        if (!record.enabled)
            continue;
        std::optional<PluginManifestV1> manifest;
        try {
            manifest = manager.loadManifest(record);
        } catch (...) {
            continue;
        }
        if (!manifest->targets.contains(target))
            continue;
        for (const PluginSlotContributionV1 &c : manifest->contributions.slotContributions)
            if (c.slotId == slotId && c.targets.contains(target))
                out.append({record, *manifest, c});
    }
    std::stable_sort(out.begin(), out.end(), [](const PluginSlotInstance &a, const PluginSlotInstance &b) {
        if (a.contribution.priority != b.contribution.priority)
            return a.contribution.priority > b.contribution.priority;
        // Ascending order of character codes.
        return QString(a.installed.id + u'@' + a.contribution.id) < QString(b.installed.id + u'@' + b.contribution.id);
    });
    const int cap = pluginSlotCap(slotId);
    if (out.size() > cap)
        out = out.mid(0, cap);
    return out;
}

} // namespace tavimo
