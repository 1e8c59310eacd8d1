/*
 * Falls back to the untrimmed id when the name is blank.
 */
#include "plugins/plugin_registry_entry_v1.h"

namespace tavimo {

QString PluginRegistryEntryV1::displayName() const
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? id : trimmed;
}

} // namespace tavimo
