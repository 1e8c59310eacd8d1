#include "small_file_system.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tavimo::test {

namespace {

// What fill() writes, beside what the test writes.
constexpr const char *fillerName = "/.filler";
// Written in these steps, then byte by byte-sized remainders until the disk refuses.
constexpr qint64 fillChunk = 4096;

QString errnoText(int error) { return qt_error_string(error); }

} // namespace

bool mayMountFileSystems() { return ::geteuid() == 0; }

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    m_path = m_mountPoint.path();
    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tavimo-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error = errnoText(errno);
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (!m_mounted)
        return;
    // Lazily, so that a file a failed test left open does not keep the mount.
    ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

qint64 SmallFileSystem::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_path).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SmallFileSystem::fill(qint64 leaveBytes)
{
    const int fd = ::open(QFile::encodeName(m_path + QLatin1StringView(fillerName)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(fillChunk, 'f');
    bool ok = true;
    for (;;) {
        const qint64 room = freeBytes() - leaveBytes;
        if (room <= 0)
            break;
        const ssize_t n = ::write(fd, chunk.constData(), size_t(std::min(room, fillChunk)));
        if (n <= 0) {
            ok = errno == ENOSPC && leaveBytes == 0;
            break;
        }
    }
    // tmpfs counts whole pages: a last partial page may still take a few bytes.
    if (ok && leaveBytes == 0)
        while (::write(fd, chunk.constData(), 1) == 1) {
        }
    ::close(fd);
    return ok;
}

void SmallFileSystem::makeRoom() { QFile::remove(m_path + QLatin1StringView(fillerName)); }

bool SmallFileSystem::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tavimo-test", QFile::encodeName(m_path).constData(), "tmpfs", flags, nullptr) == 0;
}

} // namespace tavimo::test
