/*
 * Builds paths under the user's cache location and creates folders only after a walk up their
 * parents. ensure() calls isSafe() before and after the creation, and isSafe() hands each level to
 * isOwnRealFolderOrMissing(). Nothing is remembered between calls, so each one looks at the disk
 * again.
 */
#include "core/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavimo {

namespace {

QString cacheRoot()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

// lstat: a link is judged as itself, never by what it points at.
bool isOwnRealFolderOrMissing(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st{};
    // Only ENOENT counts as missing; another failure, such as a denied lookup, refuses the path.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && !info.isSymLink() && !info.isJunction();
#endif
}

} // namespace

QString PrivateFolder::pathFor(const QString &relative)
{
    return cacheRoot() + u'/' + relative;
}

bool PrivateFolder::isSafe(const QString &rawPath)
{
    const QString path = QDir::cleanPath(rawPath);
    const QString root = cacheRoot();
    QString current = path;
    // The folder itself and every parent up to (not including) the user's cache folder.
    while (!current.isEmpty()) {
        if (!isOwnRealFolderOrMissing(current))
            return false;
        const QString parent = QFileInfo(current).path();
        // With root /c and path /c/a/b, the loop judges /c/a/b, /c/a and /c, then stops.
        if (current == root || parent == current || !current.startsWith(root + u'/'))
            break;
        current = parent;
    }
    return true;
}

std::optional<QString> PrivateFolder::ensure(const QString &rawPath)
{
    const QString path = QDir::cleanPath(rawPath);
    // mkpath() also succeeds on a folder already there, and the path may change between check and
    // creation, hence the second check.
    if (!isSafe(path) || !QDir().mkpath(path) || !isSafe(path))
        return std::nullopt;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace tavimo
