#pragma once

// A process at its limit of open descriptors, for the time a NoDescriptorsLeft lives.
#include <QtGlobal>

#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavimo::test {

// Takes every free descriptor of the process until released or destroyed.
struct NoDescriptorsLeft
{
    std::vector<int> taken;
    NoDescriptorsLeft()
    {
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first < 0)
            return;
        taken.push_back(first);
        for (int fd; (fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0)) >= 0;)
            taken.push_back(fd);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft &) = delete;
    NoDescriptorsLeft &operator=(const NoDescriptorsLeft &) = delete;
    ~NoDescriptorsLeft() { release(); }
    void release()
    {
        for (int fd : taken)
            ::close(fd);
        taken.clear();
    }
};

// A blocking loopback connection to port, complete in the kernel before anyone accepts it; -1
// when it could not be made. The caller closes it.
inline int connectedInKernel(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace tavimo::test
