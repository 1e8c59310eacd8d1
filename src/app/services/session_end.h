#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tavimo {

// The ways a desktop session ends without the window's close button, made to keep what the
// user changed. SIGTERM (logout, shutdown, kill), SIGINT (Ctrl+C) and SIGHUP (the terminal or
// session gone) close every window and quit the event loop, the path of a normal close, so what
// is pending is written as the application winds down; a second such signal ends the process at
// once, also while the event loop is stuck or busy and has not taken the first. The display connection breaking is different: the platform plugin then
// ends the process itself (exit() from inside the event loop), and writePending runs on the way
// out, before the process goes.
//
// One at a time, made on the interface thread once the application object stands; its signal
// handlers only count and write to a pipe, read back on the event loop.
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    explicit SessionEnd(std::function<void()> writePending, QObject *parent = nullptr);
    // Puts the signals' previous handling back; a later exit writes nothing.
    ~SessionEnd() override;

    SessionEnd(const SessionEnd &) = delete;
    SessionEnd &operator=(const SessionEnd &) = delete;

private:
    void onSignalled();
    static void atExit();

    std::function<void()> m_writePending;
    QSocketNotifier *m_notifier = nullptr;
    int m_pipe[2] = {-1, -1};
    bool m_quitting = false;
};

} // namespace tavimo
