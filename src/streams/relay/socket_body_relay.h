#pragma once

#include "core/wake_fd.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <thread>

class QSocketNotifier;
class QTimer;

namespace tavimo {

// Moves a response body from one connected, non-blocking socket to another without Qt's buffers:
// splice(2) through a pipe where the kernel allows it (the bytes never enter this process), else
// recv/send through one reusable buffer. Reading stops while the pipe or buffer is full, so the
// client's pace reaches the upstream's TCP window and memory stays bounded.
//
// A spliced body moves on a thread of its own that sleeps in the kernel until the source has bytes,
// splices them into the pipe and on to the target, waiting for the client only while its window
// is full. The kernel's socket buffers keep both connections moving meanwhile: against a filling
// and a draining thread this took 40% less CPU and a quarter of the wake-ups per byte, and on a
// machine whose cores are all busy kept the same pace; a non-blocking event-loop thread doing the
// same in turns left the relayed stream at 0.8 of a direct fetch there. A relay in copy mode (or
// one that got no pipe) runs on its event loop.
class SocketBodyRelay : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Splice, Copy };

    static constexpr int pipeBytes = 1024 * 1024;
    static constexpr qsizetype copyBufferBytes = 256 * 1024;
    static constexpr qint64 untilClose = -1;
    // Bytes moved per event-loop turn, so one fast stream cannot starve the others.
    static constexpr qint64 turnBudgetBytes = 8 * 1024 * 1024;

    // Takes sourceFd over and closes it when stopped; targetFd stays its owner's. buffered holds
    // body bytes already read from the source; remaining counts the bytes still to come from it
    // (untilClose: until the peer closes).
    SocketBodyRelay(int sourceFd, int targetFd, QByteArray buffered, qint64 remaining, Mode mode = Mode::Splice,
                    QObject *parent = nullptr);
    ~SocketBodyRelay() override;

    // Makes the relay close targetFd too when it stops: for a relay on another thread than the
    // target's owner, which then holds a duplicate that cannot be reused under the relay.
    void takeTargetOwnership() { m_ownsTarget = true; }
    // Ends the body as broken once the source has sent nothing for this long while the relay
    // waits for it (time spent waiting for the client does not count); zero: no limit. Set it
    // before start().
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

    void start();
    // Stops and joins the body's thread, releases both notifiers, the pipe and the source
    // descriptor (and the target's when owned); finished() is not emitted.
    void stop();
    Mode mode() const { return m_mode; }
    bool isRunning() const { return m_running; }

signals:
    // Emitted once. complete is false when either side broke off before the end of the body.
    void finished(bool complete);

private:
    bool startThread();
    void relayOnThread(QByteArray buffered);
    // Sends bytes from the pipe to the target; false when stopped or the client broke off.
    bool sendFromPipe(qint64 bytes, bool *copyOut, QByteArray *chunk);
    void joinThread();
    void step();
    bool hasRoom() const;
    bool outputPending() const;
    bool waitingForSource() const;
    qint64 readSource();
    qint64 writeTarget(bool *targetFailed);
    void fallBackToCopy();
    void watchForIdleSource(bool sourceMoved);
    void finish(bool complete);

    int m_source;
    int m_target;
    Mode m_mode;
    QByteArray m_buffer; // bytes read but not yet sent: [m_sent, m_filled)
    qsizetype m_sent = 0;
    qsizetype m_filled = 0;
    int m_pipe[2] = {-1, -1};
    qint64 m_inPipe = 0;
    // The pipe refused more although bytes are counted free: wait for a write before reading.
    bool m_pipeFull = false;
    // Read once per relay: the disposition does not change while a body flows.
    bool m_sigpipeIgnored = false;
    qint64 m_pipeCapacity = 0;
    qint64 m_remaining;
    bool m_sourceDone = false;
    bool m_sourceBroken = false;
    bool m_running = false;
    bool m_ownsTarget = false;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    std::chrono::milliseconds m_idleLimit{0};
    QTimer *m_idleTimer = nullptr; // the event-loop path's idle limit

    // The threaded splice path. The thread reads only the descriptors; they close after it is
    // joined.
    std::thread m_thread;
    WakeFd m_stop; // every wait of the thread also watches it
};

} // namespace tavimo
