#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tavimo::test {

// A small file system of its own (tmpfs) mounted for one test, which can be filled to the last
// byte, given space back and made read-only: a full disk and a read-only profile as the user
// meets them. Mounting needs root; see REQUIRE_SMALL_FILE_SYSTEM.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes = 512 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it could not be mounted.
    const QString &error() const { return m_error; }
    const QString &path() const { return m_path; }
    // Fills the file system until no more than `leaveBytes` are free (0: full to the last byte).
    bool fill(qint64 leaveBytes = 0);
    // Removes what fill() wrote.
    void makeRoom();
    qint64 freeBytes() const;
    bool setReadOnly(bool readOnly);

private:
    QTemporaryDir m_mountPoint;
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

// The full-disk tests need a file system that is really full, and only root may mount one. As
// root (where the tests run in CI) a failed mount fails the test; other users skip it, saying why.
bool mayMountFileSystems();

} // namespace tavimo::test

#define REQUIRE_SMALL_FILE_SYSTEM(fs)                                                                           \
    do {                                                                                                        \
        if (!(fs).isMounted()) {                                                                                \
            if (!tavimo::test::mayMountFileSystems())                                                           \
                QSKIP("needs root to mount a small file system it can fill");                                   \
            QFAIL(qPrintable(QStringLiteral("could not mount a small file system: ") + (fs).error()));          \
        }                                                                                                       \
    } while (false)
