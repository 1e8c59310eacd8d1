// Plugin JSON from a download or the plugin folder: the manifest, an installed-plugin record
// and a registry list.
#include "core/errors.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_manifest_v1.h"
#include "plugins/plugin_registry_service_v1.h"
#include "plugins/plugin_runtime_exception.h"

#include "fuzz_support.h"

#include <QCborValue>
#include <QUrl>

// Gives the same bytes to three readers: the manifest reader takes them raw, while the
// installed-plugin and registry readers take the value parsed from them. Each has its own try, so
// a refusal by one does not keep the input from the next. Other exception types are not caught and
// end the run as a finding.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    const QByteArray bytes = fuzz::bytes(data, size);
    try {
        (void)PluginManifestV1::fromBytes(bytes);
    } catch (const PluginInstallException &) {
    } catch (const AppError &) {
    }
    const std::optional<QCborValue> json = parsePluginJson(bytes);
    if (!json)
        return 0;
    try {
        (void)InstalledPluginV1::fromJson(*json);
    } catch (const PluginInstallException &) {
    } catch (const AppError &) {
    }
    // The .invalid domain is reserved and never resolves, so the address names no real host.
    try {
        (void)PluginRegistryServiceV1::parseRegistryEntries(*json, QUrl(QStringLiteral("https://plugins.invalid/registry.json")));
    } catch (const PluginInstallException &) {
    } catch (const AppError &) {
    }
    return 0;
}
