/*
 * Decides when installed plugins are audited and turns the results into at most one snack text.
 * Three triggers lead to runAudit: the queued call in start, the periodic loop and the return to
 * the foreground. m_running keeps audits from overlapping, m_lastAuditEnd spaces out the unforced
 * ones, and m_generation retires the loop of an earlier start.
 */
#include "plugins/plugin_governance_auto_checker.h"

#include "plugins/plugin_manager_v1.h"
#include "core/clock.h"
#include "core/guarded_task.h"

#include <QGuiApplication>
#include <QPointer>

namespace tavimo {

PluginGovernanceAutoChecker::PluginGovernanceAutoChecker(PluginManagerV1 &manager, Clock *clock, QObject *parent)
    : QObject(parent), m_manager(manager), m_clock(clock ? clock : &Clock::system())
{
}

PluginGovernanceAutoChecker::~PluginGovernanceAutoChecker()
{
    stop();
}

void PluginGovernanceAutoChecker::start()
{
    if (m_shown)
        return;
    m_shown = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                              &PluginGovernanceAutoChecker::handleApplicationStateChanged);
    }
    // Each start has its own generation, so a loop still asleep from before a stop ends instead of
    // running beside the new one.
    startGuarded(periodicLoop(++m_generation));
    QPointer<PluginGovernanceAutoChecker> self(this);
    // Queued so that the audit begins after start has returned; a stop in between cancels it
    // through m_shown.
    QMetaObject::invokeMethod(
        this, [self] {
            if (self && self->m_shown)
                startGuarded(self->runAudit(true));
        },
        Qt::QueuedConnection);
}

void PluginGovernanceAutoChecker::stop()
{
    m_shown = false;
    ++m_generation; // ends the periodic loop at its next wake-up
    disconnect(m_lifecycle);
}

void PluginGovernanceAutoChecker::handleApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !m_shown || recentlyAudited())
        return;
    startGuarded(runAudit(false));
}

bool PluginGovernanceAutoChecker::recentlyAudited() const
{
    if (!m_lastAuditEnd)
        return false;
    const qint64 elapsedMs = m_lastAuditEnd->msecsTo(m_clock->now());
    return elapsedMs < std::chrono::duration_cast<std::chrono::milliseconds>(auditInterval).count();
}

QCoro::Task<> PluginGovernanceAutoChecker::periodicLoop(int generation)
{
    QPointer<PluginGovernanceAutoChecker> self(this);
    Clock *clock = m_clock;
    for (;;) {
        co_await clock->sleep(auditInterval);
        if (!self || self->m_generation != generation || !self->m_shown)
            co_return;
        // Not awaited, so a slow audit does not delay the next wake-up.
        startGuarded(self->runAudit(false));
    }
}

QCoro::Task<> PluginGovernanceAutoChecker::runAudit(bool force)
{
    if (m_running)
        co_return;
    if (!force && recentlyAudited())
        co_return;
    // Set before the first wait, so a trigger that comes during the audit finds it and leaves.
    m_running = true;
    QPointer<PluginGovernanceAutoChecker> self(this);
    QList<BlockedInstalledPluginV1> results;
    bool failed = false;
    try {
        results = co_await m_manager.auditInstalledBlockedPlugins();
    } catch (...) {
        failed = true; // the checker swallows it; the next audit tries again
    }
    // No member may be touched before this check, as the object can be destroyed during the wait.
    if (!self)
        co_return;
    // A failed audit sets the end time too, so an unforced retry also waits 6 hours.
    m_lastAuditEnd = m_clock->now();
    m_running = false;
    if (failed || !m_shown)
        co_return;
    if (const std::optional<QString> text = snackTextFor(results))
        emit snackRequested(*text);
}

std::optional<QString> PluginGovernanceAutoChecker::snackTextFor(const QList<BlockedInstalledPluginV1> &results)
{
    // Plugins that were already off are left out: two results with one wasEnabled give the
    // single-plugin text.
    QList<BlockedInstalledPluginV1> switchedOff;
    for (const BlockedInstalledPluginV1 &r : results) {
        if (r.wasEnabled)
            switchedOff.append(r);
    }
    if (switchedOff.isEmpty())
        return std::nullopt;
    if (switchedOff.size() == 1) {
        const BlockedInstalledPluginV1 &only = switchedOff.first();
        const QString reason = only.reason.value_or(QString()).trimmed();
        return u"插件已自动禁用：" + only.id + (reason.isEmpty() ? QString() : u"：" + reason);
    }
    return u"已自动禁用 " + QString::number(switchedOff.size()) + u" 个被下架插件";
}

} // namespace tavimo
