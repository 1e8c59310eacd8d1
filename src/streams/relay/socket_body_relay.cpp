#include "streams/relay/socket_body_relay.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tavimo {

namespace {

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool sigpipeIgnored()
{
    struct sigaction current {};
    return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Splicing into a socket whose peer has gone raises SIGPIPE (there is no MSG_NOSIGNAL for it).
// Qt's socket engine ignores SIGPIPE process-wide, but nothing promises that; where it is not
// ignored the signal is held back for this one call and taken off again.
ssize_t spliceWithoutSigpipe(int in, int out, size_t length, unsigned flags, bool sigpipeAlreadyIgnored)
{
    if (sigpipeAlreadyIgnored)
        return ::splice(in, nullptr, out, nullptr, length, flags);
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t n = ::splice(in, nullptr, out, nullptr, length, flags);
    const int error = errno;
    if (n < 0 && !sigismember(&previous, SIGPIPE)) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec now{};
            sigtimedwait(&pipeOnly, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

// Waits until fd is ready for events or the relay is stopped; false when stopped or broken.
bool waitFor(int fd, short events, int stopFd)
{
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && fds[1].revents == 0;
    }
}

int bytesWaiting(int fd)
{
    int available = 0;
    return ::ioctl(fd, FIONREAD, &available) == 0 ? available : 0;
}

// Writes all of data to a non-blocking descriptor, waiting as needed; false when stopped or broken.
bool writeAll(int fd, const char *data, qint64 size, bool socket, int stopFd)
{
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && wouldBlock(errno)) {
            if (!waitFor(fd, POLLOUT, stopFd))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

SocketBodyRelay::SocketBodyRelay(int sourceFd, int targetFd, QByteArray buffered, qint64 remaining, Mode mode,
                                 QObject *parent)
    : QObject(parent), m_source(sourceFd), m_target(targetFd), m_mode(mode), m_buffer(std::move(buffered)),
      m_remaining(remaining)
{
    m_filled = m_buffer.size();
    m_sourceDone = m_remaining == 0;
    if (m_mode == Mode::Splice) {
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            // A larger pipe means fewer turns per MiB; the default (64 KiB) stays when refused.
            ::fcntl(m_pipe[1], F_SETPIPE_SZ, pipeBytes);
            m_pipeCapacity = ::fcntl(m_pipe[1], F_GETPIPE_SZ);
        }
        if (m_pipeCapacity <= 0)
            fallBackToCopy();
    }
}

SocketBodyRelay::~SocketBodyRelay()
{
    stop();
}

void SocketBodyRelay::start()
{
    if (m_running || m_source < 0)
        return;
    m_running = true;
    if (m_mode == Mode::Splice && startThread())
        return;
    m_sigpipeIgnored = sigpipeIgnored();
    m_readable = new QSocketNotifier(m_source, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(m_target, QSocketNotifier::Write, this);
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &SocketBodyRelay::step);
    connect(m_writable, &QSocketNotifier::activated, this, &SocketBodyRelay::step);
    if (m_idleLimit.count() > 0) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setSingleShot(true);
        m_idleTimer->setInterval(m_idleLimit);
        // Queued: finishing deletes the timer, which must not happen inside its own signal.
        connect(
            m_idleTimer, &QTimer::timeout, this,
            [this] {
                // Unless bytes came meanwhile: then the timer runs again, or the client is waited for.
                if (m_running && waitingForSource() && !m_idleTimer->isActive())
                    finish(false);
            },
            Qt::QueuedConnection);
    }
    step();
}

bool SocketBodyRelay::startThread()
{
    if (!m_stop.isValid())
        return false;
    // The source and the pipe are this relay's alone: both block, so that the thread sleeps in
    // the kernel until the source's bytes come (a poll before every call doubled the wake-ups).
    // The target stays non-blocking: its descriptor shares its flags with its owner's socket.
    for (int fd : {m_source, m_pipe[0], m_pipe[1]}) {
        if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The kernel keeps the idle limit: a read of the source (splice or recv) that has waited this
    // long for a byte fails with EAGAIN, which ends the body as broken. Waits for the client are
    // polls of the target and do not count.
    if (m_idleLimit.count() > 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_idleLimit);
        const timeval limit{static_cast<time_t>(seconds.count()),
                            static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                         m_idleLimit - seconds)
                                                         .count())};
        ::setsockopt(m_source, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    try {
        m_thread = std::thread([this, buffered = std::exchange(m_buffer, QByteArray())] { relayOnThread(buffered); });
    } catch (const std::system_error &) {
        // No thread to be had: the body goes nowhere.
        QMetaObject::invokeMethod(this, [this] { finish(false); }, Qt::QueuedConnection);
    }
    return true;
}

namespace {
// A peer gone makes a write raise SIGPIPE in the writing thread: held back in the body's thread,
// it dies with it.
void holdBackSigpipe()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
}
} // namespace

void SocketBodyRelay::relayOnThread(QByteArray buffered)
{
    holdBackSigpipe();
    bool targetOk = writeAll(m_target, buffered.constData(), buffered.size(), true, m_stop.fd());
    buffered = QByteArray();
    qint64 remaining = m_remaining;
    bool sourceBroken = false;
    // Set for good once the kernel refuses a splice on that side mid-body.
    bool copyIn = false;
    bool copyOut = false;
    QByteArray chunk;
    while (targetOk && remaining != 0) {
        qint64 want = copyIn ? copyBufferBytes : m_pipeCapacity;
        if (remaining != untilClose)
            want = std::min(want, remaining);
        ssize_t n = 0;
        if (!copyIn) {
            // The pipe is empty here, so this waits only for the source.
            n = ::splice(m_source, nullptr, m_pipe[1], nullptr, size_t(want), SPLICE_F_MOVE);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                copyIn = true;
                continue;
            }
        } else {
            chunk.resize(want);
            n = ::recv(m_source, chunk.data(), size_t(want), 0);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The peer closed (n == 0), the connection broke or the relay was stopped (the
            // source shut down).
            sourceBroken = n < 0 || remaining != untilClose;
            break;
        }
        if (remaining != untilClose)
            remaining -= n;
        targetOk = copyIn ? writeAll(m_target, chunk.constData(), n, true, m_stop.fd()) : sendFromPipe(n, &copyOut, &chunk);
    }
    QMetaObject::invokeMethod(
        this,
        [this, complete = targetOk && !sourceBroken] {
            if (!m_running)
                return;
            joinThread();
            finish(complete);
        },
        Qt::QueuedConnection);
}

bool SocketBodyRelay::sendFromPipe(qint64 bytes, bool *copyOut, QByteArray *chunk)
{
    while (bytes > 0) {
        ssize_t n = 0;
        if (!*copyOut) {
            n = ::splice(m_pipe[0], nullptr, m_target, nullptr, size_t(bytes), SPLICE_F_MOVE);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                *copyOut = true;
                continue;
            }
            if (n < 0 && wouldBlock(errno)) {
                // The client's window is full.
                if (!waitFor(m_target, POLLOUT, m_stop.fd()))
                    return false;
                continue;
            }
        } else {
            chunk->resize(std::min<qint64>(bytes, copyBufferBytes));
            n = ::read(m_pipe[0], chunk->data(), size_t(chunk->size()));
            if (n > 0 && !writeAll(m_target, chunk->constData(), n, true, m_stop.fd()))
                return false;
        }
        if (n <= 0)
            return false;
        bytes -= n;
    }
    return true;
}

void SocketBodyRelay::joinThread()
{
    if (!m_thread.joinable())
        return;
    // Wakes the thread whether it waits for the source (shut down) or for the client.
    m_stop.signal();
    ::shutdown(m_source, SHUT_RDWR);
    m_thread.join();
}

void SocketBodyRelay::stop()
{
    joinThread();
    m_running = false;
    delete std::exchange(m_readable, nullptr);
    delete std::exchange(m_writable, nullptr);
    delete std::exchange(m_idleTimer, nullptr);
    for (int &fd : m_pipe) {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    m_inPipe = 0;
    if (m_source >= 0)
        ::close(std::exchange(m_source, -1));
    if (m_ownsTarget && m_target >= 0)
        ::close(std::exchange(m_target, -1));
    m_buffer = QByteArray();
}

bool SocketBodyRelay::hasRoom() const
{
    if (m_mode == Mode::Splice)
        return !m_pipeFull && m_inPipe < m_pipeCapacity;
    return m_sent == m_filled;
}

bool SocketBodyRelay::outputPending() const
{
    return m_sent < m_filled || m_inPipe > 0;
}

bool SocketBodyRelay::waitingForSource() const
{
    return !m_sourceDone && hasRoom() && !outputPending();
}

void SocketBodyRelay::step()
{
    qint64 moved = 0;
    bool sourceMoved = false;
    while (m_running && moved < turnBudgetBytes) {
        bool progress = false;

        bool targetFailed = false;
        const qint64 written = writeTarget(&targetFailed);
        if (targetFailed) {
            finish(false);
            return;
        }
        if (written > 0) {
            moved += written;
            progress = true;
        }

        if (m_sourceDone && !outputPending()) {
            finish(!m_sourceBroken && (m_remaining == 0 || m_remaining == untilClose));
            return;
        }

        if (!m_sourceDone && hasRoom()) {
            const qint64 got = readSource();
            progress = progress || got != 0;
            sourceMoved = sourceMoved || got > 0;
            // Nothing new from the source and nothing left to send: wait for the next notifier.
            if (got == 0 && !outputPending())
                break;
        }
        if (!progress)
            break;
    }
    if (!m_running)
        return;
    m_readable->setEnabled(!m_sourceDone && hasRoom());
    m_writable->setEnabled(outputPending());
    watchForIdleSource(sourceMoved);
}

void SocketBodyRelay::watchForIdleSource(bool sourceMoved)
{
    if (!m_idleTimer)
        return;
    // Only a relay left waiting for the source counts: while bytes wait, the client sets the pace.
    if (!waitingForSource())
        m_idleTimer->stop();
    else if (sourceMoved || !m_idleTimer->isActive())
        m_idleTimer->start();
}

// Returns the bytes taken (> 0), 0 when the source would block, -1 when it ended or broke.
qint64 SocketBodyRelay::readSource()
{
    qint64 want = m_mode == Mode::Splice ? m_pipeCapacity - m_inPipe : copyBufferBytes;
    if (m_remaining != untilClose)
        want = std::min(want, m_remaining);
    ssize_t n = 0;
    if (m_mode == Mode::Splice) {
        n = ::splice(m_source, nullptr, m_pipe[1], nullptr, static_cast<size_t>(want),
                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            fallBackToCopy();
            // Bytes taken from the pipe may still wait in the buffer.
            return hasRoom() ? readSource() : 0;
        }
        // A pipe fills by its slots, not its bytes: a refusal while the source still holds data
        // means no free slot. Reading then waits for the next write instead of spinning.
        if (n < 0 && wouldBlock(errno) && m_inPipe > 0) {
            if (bytesWaiting(m_source) > 0)
                m_pipeFull = true;
            errno = EAGAIN;
        }
    } else {
        if (m_buffer.size() < copyBufferBytes)
            m_buffer.resize(copyBufferBytes);
        m_sent = m_filled = 0;
        n = ::recv(m_source, m_buffer.data(), static_cast<size_t>(want), MSG_DONTWAIT);
    }
    if (n > 0) {
        if (m_mode == Mode::Splice)
            m_inPipe += n;
        else
            m_filled = n;
        if (m_remaining != untilClose) {
            m_remaining -= n;
            m_sourceDone = m_remaining == 0;
        }
        return n;
    }
    if (n < 0 && wouldBlock(errno))
        return 0;
    // The peer closed (n == 0) or the connection broke: what was read still goes out.
    m_sourceDone = true;
    m_sourceBroken = n < 0 || m_remaining != untilClose;
    return -1;
}

qint64 SocketBodyRelay::writeTarget(bool *targetFailed)
{
    ssize_t n = 0;
    if (m_sent < m_filled) {
        n = ::send(m_target, m_buffer.constData() + m_sent, static_cast<size_t>(m_filled - m_sent),
                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            m_sent += n;
    } else if (m_inPipe > 0) {
        n = spliceWithoutSigpipe(m_pipe[0], m_target, static_cast<size_t>(m_inPipe), SPLICE_F_MOVE | SPLICE_F_NONBLOCK,
                                 m_sigpipeIgnored);
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            fallBackToCopy();
            return writeTarget(targetFailed);
        }
        if (n > 0) {
            m_inPipe -= n;
            m_pipeFull = false;
        }
    } else {
        return 0;
    }
    if (n > 0)
        return n;
    *targetFailed = n == 0 || !wouldBlock(errno);
    return 0;
}

void SocketBodyRelay::fallBackToCopy()
{
    // Whatever sits in the pipe goes out first, from the buffer.
    if (m_inPipe > 0) {
        const qsizetype pending = m_filled - m_sent;
        QByteArray buffer(pending + m_inPipe, Qt::Uninitialized);
        memcpy(buffer.data(), m_buffer.constData() + m_sent, static_cast<size_t>(pending));
        qsizetype filled = pending;
        while (filled < buffer.size()) {
            const ssize_t n = ::read(m_pipe[0], buffer.data() + filled, static_cast<size_t>(buffer.size() - filled));
            if (n <= 0)
                break;
            filled += n;
        }
        m_buffer = buffer;
        m_sent = 0;
        m_filled = filled;
    }
    for (int &fd : m_pipe) {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    m_inPipe = 0;
    m_pipeCapacity = 0;
    m_pipeFull = false;
    m_mode = Mode::Copy;
}

void SocketBodyRelay::finish(bool complete)
{
    stop();
    emit finished(complete);
}

} // namespace tavimo
