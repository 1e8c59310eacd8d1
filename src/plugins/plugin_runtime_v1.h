#pragma once

#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"
#include "plugins/plugin_net_requester_v1.h"
#include "plugins/plugin_script_backend_v1.h"
#include "plugins/plugin_target.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace tavimo {

class PluginManagerV1;
class SettingsStore;

struct PluginRuntimeOptionsV1
{
    PluginScriptLimitsV1 script;
    PluginNetRequestLimitsV1 net;
    std::chrono::milliseconds readyTimeout{12000};
    std::chrono::milliseconds callTimeout{25000};
    // Host-side bounds on what one script may have queued with the host at once: native calls
    // not yet answered and the bytes of their messages. Past either the plugin is stopped.
    int maxPendingNativeCalls = 1000;
    qint64 maxPendingMessageBytes = 64LL * 1024 * 1024;
};

// One running instance of one installed plugin: its own QuickJS engine with the bridge script and
// the plugin's entry script, host calls into named handlers, and the native calls that the script
// makes of the host (its storage record and requests within its manifest's domains).
// Everything runs on the UI thread; the script advances only when the host evaluates something.
class PluginRuntimeV1 : public QObject
{
    Q_OBJECT
public:
    static constexpr QStringView bridgeChannel = u"TavimoPluginBridgeV1";

    // Nothing runs until init(). The manager resolves the entry file; the store keeps the plugin's
    // storage and settings records.
    PluginRuntimeV1(InstalledPluginV1 installed, PluginManifestV1 manifest, PluginManagerV1 &manager,
                    SettingsStore &store, PluginRuntimeOptionsV1 options = {}, QObject *parent = nullptr);
    ~PluginRuntimeV1() override;

    const InstalledPluginV1 &installed() const { return m_installed; }
    const PluginManifestV1 &manifest() const { return m_manifest; }
    PluginTarget target() const { return m_target; }
    bool isDisposed() const { return m_disposed; }

    // Starts the engine, the bridge and the entry script and waits for the script to be ready.
    // On failure the caller disposes the runtime.
    QCoro::Task<> init();
    // Runs the handler (a global function or a dotted path) with the context and args; its result,
    // null for none. Fails with the handler's error, "运行时已销毁", "运行时未初始化" or a timeout.
    QCoro::Task<QJsonValue> call(QString handlerName, QJsonArray args = {});
    // Fails pending calls, aborts requests and frees the engine; the runtime cannot restart.
    QCoro::Task<> dispose();

    // The context object's JSON, keys in the designed order.
    QString contextJson() const;

    // Why the script was stopped for good (a limit it broke); empty while it runs.
    const QString &fault() const { return m_fault; }

signals:
    // The script broke one of its limits and was stopped; every later call fails with the message.
    void faulted(const QString &message);

private:
    struct Completion;
    struct Waiter;
    static QCoro::Task<bool> waitFor(std::shared_ptr<Completion> completion, std::chrono::milliseconds limit);

    void onMessage(const QString &text);
    void onFault(const QString &message);
    void disposeNow();
    void failOutstanding(const QString &message);
    QCoro::Task<> answerNativeCall(QString id, QString method, QJsonValue args, qint64 bytes);
    QCoro::Task<QJsonValue> runNative(QString method, QJsonValue args);
    QJsonValue storageGet(const QJsonValue &args) const;
    QJsonValue storageSet(const QJsonValue &args);
    QJsonValue storageRemove(const QJsonValue &args);

    InstalledPluginV1 m_installed;
    PluginManifestV1 m_manifest;
    PluginTarget m_target;
    PluginManagerV1 &m_manager;
    SettingsStore &m_store;
    PluginRuntimeOptionsV1 m_options;
    QPointer<PluginScriptBackendV1> m_backend;
    std::shared_ptr<Completion> m_ready;
    QHash<QString, std::shared_ptr<Completion>> m_pending;
    PluginNetRequesterV1 *m_net;
    qint64 m_callCounter = 0;
    int m_queuedNativeCalls = 0;
    qint64 m_queuedNativeBytes = 0;
    QString m_fault;
    bool m_initStarted = false;
    bool m_disposed = false;
};

} // namespace tavimo
