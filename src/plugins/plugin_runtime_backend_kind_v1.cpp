/*
 * Selects the script backend and gives its text form. The selection is a constant, and the support
 * check derives from it, so both change together.
 */
#include "plugins/plugin_runtime_backend_kind_v1.h"

namespace tavimo {

QString pluginRuntimeBackendKindText(PluginRuntimeBackendKindV1 kind)
{
    return kind == PluginRuntimeBackendKindV1::QuickJs ? QStringLiteral("PluginRuntimeBackendKindV1.quickJs")
                                                       : QStringLiteral("PluginRuntimeBackendKindV1.unsupported");
}

PluginRuntimeBackendKindV1 selectPluginRuntimeBackendKindV1()
{
    return PluginRuntimeBackendKindV1::QuickJs;
}

// False only if the selection above returns Unsupported.
bool pluginRuntimeSupportedV1()
{
    return selectPluginRuntimeBackendKindV1() != PluginRuntimeBackendKindV1::Unsupported;
}

} // namespace tavimo
