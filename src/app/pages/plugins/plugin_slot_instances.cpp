/*
 * Collects the contributions that enabled plugins offer for one slot on the current target, then
 * sorts and caps them. A manifest that throws while loading costs only its own plugin its place.
 */
#include "app/pages/plugins/plugin_slot_instances.h"

#include "core/sort_by_key.h"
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
    // The || binds tighter than ?:, so either of these two ids gives 3 and other ids give 6.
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
        // The target is tested again here because a manifest may cover it while a single
        // contribution does not. One plugin can add several entries.
        for (const PluginSlotContributionV1 &c : manifest->contributions.slotContributions)
            if (c.slotId == slotId && c.targets.contains(target))
                out.append({record, *manifest, c});
    }
    // Higher priority first, then ascending order of character codes.
    sortByKey(
        out, [](const PluginSlotInstance &i) { return std::pair(i.contribution.priority, QString(i.installed.id + u'@' + i.contribution.id)); },
        [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    // Cut only after sorting, so the lowest ranks drop out: nine matches under a cap of 6 keep the
    // first six.
    const int cap = pluginSlotCap(slotId);
    if (out.size() > cap)
        out = out.mid(0, cap);
    return out;
}

} // namespace tavimo
