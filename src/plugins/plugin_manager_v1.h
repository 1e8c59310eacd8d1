#pragma once

#include "plugins/blocked_installed_plugin_v1.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_download.h"
#include "plugins/plugin_manifest_v1.h"
#include "plugins/plugin_storage_v1.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <coroutine>
#include <optional>

namespace tavimo {

class Clock;
class HttpClient;
class SettingsStore;

// Owns the installed plugins: their records in the settings store and their files under
// <app data>/plugins_v1/<id>/<version>/.
class PluginManagerV1 : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView installedKey = u"tavimo.plugins.installed.v1";
    static constexpr QStringView storageKeyPrefix = u"tavimo.plugins.storage.v1.";
    static constexpr QStringView settingsKeyPrefix = u"tavimo.plugins.settings.v1.";

    // Default root: AppDataLocation + "/plugins_v1".
    static QString defaultRootDir();

    explicit PluginManagerV1(SettingsStore &store, QString rootDir = defaultRootDir(),
                             PluginDownloadLimits limits = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~PluginManagerV1() override;

    // The process-wide manager that the start-up code made; null before that.
    static PluginManagerV1 *instance();
    static void setInstance(PluginManagerV1 *manager);

    // Raised by 1 after each successful write of the installed list.
    int revision() const { return m_revision; }

    // Stored order; an unreadable stored list reads as empty (and is kept aside before any write).
    QList<InstalledPluginV1> listInstalled() const;

    QCoro::Task<InstalledPluginV1> installFromManifestUrl(QString url);
    void setEnabled(const QString &id, bool enabled);
    void uninstall(const QString &id);
    PluginManifestV1 loadManifest(const InstalledPluginV1 &plugin) const;
    QString pluginDir(const InstalledPluginV1 &plugin) const;
    QString pluginFile(const InstalledPluginV1 &plugin, const QString &relativePath) const;

    // Switches off installed plugins that their source's blocked list names.
    QCoro::Task<QList<BlockedInstalledPluginV1>> auditInstalledBlockedPlugins();

    const QString &rootDir() const { return m_root; }
    // The plugins' storage records, in "plugin_storage_v1" beside the root directory.
    PluginStorageV1 &storage() { return m_storage; }
    // The application package's version, or 0.0.0 when it is not a valid version.
    static QString hostVersion();

signals:
    void revisionChanged(int revision);
    // An unreadable installed list was copied to this file before being replaced.
    void installedListKeptAside(const QString &path);

private:
    struct Stored
    {
        QList<InstalledPluginV1> list;
        bool readable = true;
    };
    Stored readInstalled() const;
    void saveInstalled(const QList<InstalledPluginV1> &list);
    void keepUnreadableListAside();
    QString pluginVersionDir(const QString &id, const QString &version) const;
    void ensureInsideRoot(const QString &path) const;
    void cleanupOtherVersions(const QString &id, const QString &version) const;
    void purgePluginPrefs(const QString &id);

    QCoro::Task<InstalledPluginV1> install(QUrl manifestUrl, QString storedUrl);
    QCoro::Task<> enforceBlockedList(HttpClient &client, QUrl blockedUrl, const PluginManifestV1 &manifest);

    // Install, update and audit run one at a time so none rewrites the list under another.
    class OperationGuard;
    struct TurnAwaiter;
    QCoro::Task<> waitForTurn();
    void releaseTurn();

    SettingsStore &m_store;
    QString m_root;
    PluginDownloadLimits m_limits;
    Clock *m_clock;
    PluginStorageV1 m_storage;
    int m_revision = 0;
    bool m_busy = false;
    QList<std::coroutine_handle<>> m_waiting;
};

} // namespace tavimo
