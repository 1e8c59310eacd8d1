#include "core/stored_file_set_aside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace tavimo {

bool isUnwritableDanglingLink(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() || !info.isSymLink())
        return false;
    // Where the writes would go: the end of the chain of links, as the atomic writer follows it.
    QFileInfo target(path);
    for (int hops = 0; target.isSymLink() && hops < 40; ++hops)
        target.setFile(target.symLinkTarget());
    if (target.isSymLink())
        return true; // a loop
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    return !QFileInfo(target.absolutePath()).isDir() || ::access(folder.constData(), W_OK) != 0;
}

std::optional<QString> setStoredFileAside(const QString &path, QString *failure)
{
    const QString aside = path + u".unreadable-" + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        return aside;
    if (failure)
        *failure = qt_error_string(errno);
    return std::nullopt;
}

} // namespace tavimo
