#pragma once

#include <QString>

namespace tavimo {

enum class PluginRuntimeBackendKindV1 { Unsupported, QuickJs };

// "PluginRuntimeBackendKindV1." followed by the value's name.
QString pluginRuntimeBackendKindText(PluginRuntimeBackendKindV1 kind);

// The script backend of this platform: QuickJS everywhere this build runs.
PluginRuntimeBackendKindV1 selectPluginRuntimeBackendKindV1();
bool pluginRuntimeSupportedV1();

} // namespace tavimo
