#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

namespace tavimo {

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
};

} // namespace tavimo
