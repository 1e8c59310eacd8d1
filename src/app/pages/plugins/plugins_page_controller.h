#pragma once

#include "app/pages/plugins/plugin_host_services.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"
#include "plugins/plugin_registry_entry_v1.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

namespace tavimo {

class PluginRegistryServiceV1;
class PluginsPageDialogs;

// The plugins page's state and operations: the installed list with the manifests that load,
// switching, installing from a URL or from the market, updating, uninstalling and opening a
// plugin's pages. Every change ends with a reload, so the list shows what is stored.
class PluginsPageController : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView installHint =
        u"https://raw.githubusercontent.com/<owner>/<repo>/<ref>/plugins/<pluginId>/<version>/manifest.json";
    static constexpr QStringView marketHint = u"https://raw.githubusercontent.com/<owner>/<repo>/<ref>/registry.json";

    PluginsPageController(PluginHostServices services, PluginRegistryServiceV1 &registry, PluginsPageDialogs &dialogs,
                          QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<InstalledPluginV1> &installed() const { return m_installed; }
    const PluginManifestV1 *manifestFor(const QString &id) const;
    std::optional<InstalledPluginV1> findInstalledById(const QString &id) const;
    const PluginHostServices &services() const { return m_services; }

    // The card's title and subtitle for a record.
    QString cardTitle(const InstalledPluginV1 &plugin) const;
    QString cardSubtitle(const InstalledPluginV1 &plugin) const;
    // The market row's status line against the installed list.
    QString marketStatus(const PluginRegistryEntryV1 &entry) const;
    // "安装", "升级", "重装" or "降级".
    QString actionWord(const PluginRegistryEntryV1 &entry) const;

    // The view on which plugin pages are pushed.
    void setContext(QWidget *context) { m_context = context; }

    QCoro::Task<> reload();
    QCoro::Task<> installByUrl();
    QCoro::Task<> browseRegistry();
    QCoro::Task<> installRegistryEntry(PluginRegistryEntryV1 entry);
    QCoro::Task<> checkUpdate(InstalledPluginV1 plugin);
    QCoro::Task<> confirmUninstall(InstalledPluginV1 plugin);
    QCoro::Task<> setEnabled(QString id, bool enabled);
    QCoro::Task<> openPluginPages(InstalledPluginV1 plugin);

signals:
    void changed();

private:
    PluginHostServices m_services;
    PluginRegistryServiceV1 &m_registry;
    QPointer<PluginsPageDialogs> m_dialogs;
    QPointer<QWidget> m_context;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<InstalledPluginV1> m_installed;
    std::map<QString, PluginManifestV1> m_manifests;
};

} // namespace tavimo
