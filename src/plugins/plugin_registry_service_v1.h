#pragma once

#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_download.h"
#include "plugins/plugin_registry_entry_v1.h"

#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <optional>

class QCborValue;

namespace tavimo {

// The plugin market client: reads a source's registry.json. Keeps nothing between calls.
class PluginRegistryServiceV1
{
public:
    explicit PluginRegistryServiceV1(PluginDownloadLimits limits = {}) : m_limits(limits) {}

    static PluginRegistryServiceV1 &instance();

    // One entry per id (the greatest version), sorted by display name, then id.
    QCoro::Task<QList<PluginRegistryEntryV1>> fetchRegistryFromUrl(QString url) const;
    // The registry entry of a newer version of the installed plugin, or nothing.
    QCoro::Task<std::optional<PluginRegistryEntryV1>> checkUpdate(InstalledPluginV1 plugin) const;

    // Entries as the registry lists them, before de-duplication; registryUrl is the file's URL.
    static QList<PluginRegistryEntryV1> parseRegistryEntries(const QCborValue &json, const QUrl &registryUrl);
    // The registry next to the source's "plugins" folder, or nothing.
    static std::optional<QUrl> deriveRegistryUrl(const QUrl &manifestUrl);

private:
    PluginDownloadLimits m_limits;
};

} // namespace tavimo
