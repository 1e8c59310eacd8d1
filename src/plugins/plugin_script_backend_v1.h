#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

namespace tavimo {

class Clock;

// Bounds for every script: a plugin that loops, recurses or allocates without end is stopped
// instead of freezing or exhausting the application.
struct PluginScriptLimitsV1
{
    std::size_t memoryBytes = 256u * 1024 * 1024; // a 4 MiB byte array reaches scripts as numbers
    std::size_t stackBytes = 1024u * 1024;
    // Longest time one entry into the script (evaluation, timer callback or job drain) may run.
    std::chrono::milliseconds timeBudget{3000};
    // Timers a script may have waiting at once.
    int maxPendingTimers = 1000;
    // CPU time a script may spend without pause, and the share of the wall-clock time it may use
    // after that: a chain of callbacks that each stay just under the time budget cannot keep the
    // interface frozen.
    std::chrono::milliseconds cpuBurst{4000};
    double cpuShare = 0.25;
    // Largest single message a script may hand to the host.
    std::size_t maxMessageBytes = 16u * 1024 * 1024;
    // Wall-clock time for the CPU share; the system clock when null.
    Clock *clock = nullptr;
};

// A script engine that runs one plugin's code and delivers the messages that it sends on its
// bridge channel. Everything runs on the caller's thread.
class PluginScriptBackendV1 : public QObject
{
    Q_OBJECT
public:
    // Receives the text a script sent on the channel, on the script's stack: it must not evaluate
    // code in the same backend before returning.
    using MessageHandler = std::function<void(const QString &text)>;
    // Told once when the backend stopped the script for good (time budget or memory limit).
    using FaultHandler = std::function<void(const QString &message)>;

    using QObject::QObject;
    ~PluginScriptBackendV1() override = default;

    virtual void init(MessageHandler onMessage, FaultHandler onFault) = 0;
    // Evaluates code as a global script, then runs the queued promise jobs. Throws
    // PluginRuntimeException with the script error's text (and stack) when the evaluation raised.
    virtual void runJavaScript(const QString &code, const QString &fileName = QStringLiteral("<host>")) = 0;
    virtual void dispose() = 0;
    // Stops the script for good with this message, as if it had broken one of its limits; the
    // host uses it when the script floods the bridge.
    virtual void abort(const QString &message) = 0;
};

} // namespace tavimo
