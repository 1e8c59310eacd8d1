#pragma once

#include "plugins/plugin_script_backend_v1.h"

#include <QHash>

extern "C" {
struct JSContext;
struct JSRuntime;
}

class QTimer;

namespace tavimo {

// One QuickJS runtime and context for one plugin runtime, with the bridge functions sendMessage,
// console and setTimeout, and the limits of PluginScriptLimitsV1.
class QuickJsBackendV1 final : public PluginScriptBackendV1
{
    Q_OBJECT
public:
    explicit QuickJsBackendV1(QString channelName, PluginScriptLimitsV1 limits = {}, QObject *parent = nullptr);
    ~QuickJsBackendV1() override;

    const QString &channelName() const { return m_channel; }
    bool isRunning() const { return m_rt != nullptr; }
    // Why the script was stopped; empty while it was not.
    const QString &fault() const { return m_fault; }

    void init(MessageHandler onMessage, FaultHandler onFault) override;
    void runJavaScript(const QString &code, const QString &fileName = QStringLiteral("<host>")) override;
    void dispose() override;
    void abort(const QString &message) override;

private:
    struct PendingTimer;
    class Entry;

    void installGlobals();
    // Runs queued promise jobs until none is left or one throws; what stays queued runs later.
    void drainJobs();
    void scheduleDrain();
    void fireTimer(int id);
    // Reads and clears the pending exception; returns its text (with stack) and notes a fault.
    QString takeException();
    // Stops the script when the current entry ran out of time or memory.
    void noteFaults();
    void stopForFault(const QString &message);
    void teardown();

    friend struct QuickJsBridge;

    QString m_channel;
    PluginScriptLimitsV1 m_limits;
    JSRuntime *m_rt = nullptr;
    JSContext *m_ctx = nullptr;
    MessageHandler m_onMessage;
    FaultHandler m_onFault;
    // CPU time of the UI thread when the outermost entry began: the budget counts the script's
    // own work, not the time the machine gave to other programs. Negative before the first entry.
    qint64 m_entryCpuNs = -1;
    // What the current entry may spend: the time budget, or less when the CPU credit is low.
    qint64 m_entryLimitNs = 0;
    bool m_entryLimitedByCredit = false;
    // CPU credit: spent by every entry, refilled at the CPU share of the wall-clock time up to
    // the burst. Wall time of the last refill, negative before the first entry.
    qint64 m_creditNs = 0;
    qint64 m_creditRefilledMs = -1;
    void beginEntry();
    void endEntry();
    bool overBudget() const;
    bool m_interrupted = false;
    bool m_allocationRefused = false;
    bool m_formatting = false;
    int m_depth = 0;
    bool m_teardownPending = false;
    bool m_drainScheduled = false;
    QString m_fault;
    int m_nextTimerId = 0;
    QHash<int, PendingTimer *> m_timers;
};

} // namespace tavimo
