#pragma once

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tavimo {

// An eventfd one thread signals and another waits on, through its event loop's socket notifier
// or a poll: the wake-up takes no lock that the other side could be holding.
class WakeFd
{
public:
    WakeFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WakeFd(const WakeFd &) = delete;
    WakeFd &operator=(const WakeFd &) = delete;

    int fd() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

    void signal() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
    }

    // Takes every signal so far, so that a watcher of its readability sleeps again.
    void drain() const
    {
        std::uint64_t count = 0;
        while (::read(m_fd, &count, sizeof count) > 0) {
        }
    }

private:
    int m_fd;
};

} // namespace tavimo
