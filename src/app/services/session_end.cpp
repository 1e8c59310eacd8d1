#include "app/services/session_end.h"

#include "core/app_diagnostics_logger.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tavimo {

namespace {

constexpr std::array sessionSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handlers, which may do no more than write(2).
volatile std::sig_atomic_t signalPipe = -1;
// Deliveries of the session signals since the handlers went in; counted in the handler itself,
// so that a second one ends the process even while the event loop is stuck or busy.
std::atomic<int> sessionSignalsDelivered{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only use lock-free atomics");
SessionEnd *sessionEndCurrent = nullptr;
std::array<struct sigaction, sessionSignals.size()> sessionPreviousActions{};
std::array<bool, sessionSignals.size()> sessionHandlersInstalled{};

extern "C" void onSessionSignal(int signal)
{
    const int savedErrno = errno;
    if (sessionSignalsDelivered.fetch_add(1) > 0) {
        // Asked twice before the event loop took the first: the signal's own default ends the
        // process at once, as it would without these handlers. Raised here, it is delivered as
        // soon as this handler returns.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe, &byte, 1);
    errno = savedErrno;
}

QString sessionSignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

void restoreSessionHandlers()
{
    for (std::size_t i = 0; i < sessionSignals.size(); ++i) {
        if (sessionHandlersInstalled[i])
            ::sigaction(sessionSignals[i], &sessionPreviousActions[i], nullptr);
        sessionHandlersInstalled[i] = false;
    }
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> writePending, QObject *parent)
    : QObject(parent), m_writePending(std::move(writePending))
{
    Q_ASSERT(!sessionEndCurrent);
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        AppDiagnosticsLogger::instance().warn(u"app", u"Session end signals not handled",
                                              {{u"reason"_qs, qt_error_string(errno)}});
    } else {
        signalPipe = m_pipe[1];
        sessionSignalsDelivered = 0;
        m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::onSignalled);
        for (std::size_t i = 0; i < sessionSignals.size(); ++i) {
            struct sigaction action {};
            ::sigaction(sessionSignals[i], nullptr, &sessionPreviousActions[i]);
            // Started with the signal ignored (nohup, a background job): it stays ignored.
            if (sessionPreviousActions[i].sa_handler == SIG_IGN)
                continue;
            action.sa_handler = onSessionSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sessionHandlersInstalled[i] = ::sigaction(sessionSignals[i], &action, nullptr) == 0;
        }
    }
    sessionEndCurrent = this;
    // Made before the exit hook is registered, so that on the way out it is still there when
    // the hook writes (and logs).
    AppDiagnosticsLogger::instance();
    static const bool exitHook = std::atexit(&SessionEnd::atExit) == 0;
    Q_UNUSED(exitHook);
}

SessionEnd::~SessionEnd()
{
    restoreSessionHandlers();
    signalPipe = -1;
    sessionEndCurrent = nullptr;
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

void SessionEnd::onSignalled()
{
    unsigned char byte = 0;
    int signal = 0;
    while (::read(m_pipe[0], &byte, 1) == 1)
        signal = byte;
    if (m_quitting || signal == 0)
        return;
    m_quitting = true;
    // Asked twice, the process goes at once: the usual answer to a quit that takes too long.
    restoreSessionHandlers();
    AppDiagnosticsLogger::instance().info(u"app", u"Quitting on a signal", {{u"signal"_qs, sessionSignalName(signal)}});
    // As if the user had closed the window; the event loop's end then writes what is pending.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void SessionEnd::atExit()
{
    // Only an exit from under the running event loop: after a normal end the stores have
    // already written and gone.
    SessionEnd *self = std::exchange(sessionEndCurrent, nullptr);
    if (!self || !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    restoreSessionHandlers();
    self->m_writePending();
}

} // namespace tavimo
