#pragma once

#include "plugins/blocked_installed_plugin_v1.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class Clock;
class PluginManagerV1;

// The logic of the view that wraps the root view: audits installed plugins against their blocked
// lists after the first frame, every 6 hours, and on returning to the foreground after 6 hours,
// and asks for a snack bar when it switched plugins off.
class PluginGovernanceAutoChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::hours auditInterval{6};

    explicit PluginGovernanceAutoChecker(PluginManagerV1 &manager, Clock *clock = nullptr, QObject *parent = nullptr);
    ~PluginGovernanceAutoChecker() override;

    // Called by the wrapping view once its first frame is shown: registers for lifecycle changes,
    // starts the periodic audit and queues a forced audit.
    void start();
    // The view went away: no more audits are started and no snack bars asked for.
    void stop();

    // Application lifecycle: becoming active counts as resuming.
    void handleApplicationStateChanged(Qt::ApplicationState state);

    // Runs one audit unless one is running or, when not forced, the last ended under 6 hours ago.
    QCoro::Task<> runAudit(bool force);

    bool isRunning() const { return m_running; }
    std::optional<QDateTime> lastAuditEndedAt() const { return m_lastAuditEnd; }

    // The snack text for an audit's results, or nothing when no plugin was switched off by it.
    static std::optional<QString> snackTextFor(const QList<BlockedInstalledPluginV1> &results);

signals:
    void snackRequested(const QString &text);

private:
    QCoro::Task<> periodicLoop(int generation);
    bool recentlyAudited() const;

    PluginManagerV1 &m_manager;
    Clock *m_clock;
    bool m_shown = false;
    bool m_running = false;
    std::optional<QDateTime> m_lastAuditEnd;
    int m_generation = 0;
    QMetaObject::Connection m_lifecycle;
};

} // namespace tavimo
