#pragma once

#include "app/pages/plugins/plugin_host_services.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QWidget;

namespace tavimo {

class PluginRuntimeV1;

// One plugin contribution on screen (a slot host or a plugin page): it owns the contribution's
// runtime, calls its render and event handlers one at a time (work arriving while one runs is
// dropped, not queued) and keeps the state, schema, title and error they produce.
class PluginHandlerSession : public QObject
{
    Q_OBJECT
public:
    // Slots run the actions of render results; pages run only those of event results.
    enum class Kind { Slot, Page };

    PluginHandlerSession(Kind kind, PluginHostServices services, InstalledPluginV1 installed,
                         PluginManifestV1 manifest, QString renderHandler, QString eventHandler, QJsonObject params,
                         QWidget *context);
    // Disposes the runtime without waiting.
    ~PluginHandlerSession() override;

    // Starts the runtime and renders once; loading covers both.
    QCoro::Task<> init();
    QCoro::Task<> render();
    QCoro::Task<> onEvent(QJsonObject event);
    // Ends the runtime and shows the error instead of the content.
    void fail(const QString &error);

    void setParams(QJsonObject params) { m_params = std::move(params); }
    const QJsonObject &params() const { return m_params; }
    const InstalledPluginV1 &installed() const { return m_installed; }
    const PluginManifestV1 &manifest() const { return m_manifest; }
    const PluginHostServices &services() const { return m_services; }

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool hasRuntime() const { return m_runtime != nullptr; }
    const QString &error() const { return m_error; }
    const std::optional<QString> &title() const { return m_title; }
    const QJsonObject &state() const { return m_state; }
    const QJsonValue &schema() const { return m_schema; }

signals:
    void changed();

private:
    QCoro::Task<> renderInternal();
    // Ends a render or event turn: its failure becomes the error unless the session has ended.
    void endTurn(std::exception_ptr failure);
    void setError(const QString &error);
    void disposeRuntime();

    Kind m_kind;
    PluginHostServices m_services;
    InstalledPluginV1 m_installed;
    PluginManifestV1 m_manifest;
    QString m_renderHandler;
    QString m_eventHandler;
    QJsonObject m_params;
    QPointer<QWidget> m_context;
    PluginRuntimeV1 *m_runtime = nullptr;
    bool m_loading = true;
    bool m_busy = false;
    bool m_ended = false;
    QString m_error;
    std::optional<QString> m_title;
    QJsonObject m_state;
    QJsonValue m_schema = QJsonValue::Null;
};

} // namespace tavimo
