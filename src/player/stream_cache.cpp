#include "player/stream_cache.h"

#include <QDir>

namespace tavimo {

namespace {
constexpr QStringView folderName = u"tavimo_stream_cache_v1";
}

QString StreamCache::directory()
{
    return QDir::tempPath() + u'/' + folderName;
}

QCoro::Task<QString> StreamCache::ensureDirectory()
{
    const QString path = directory();
    QDir().mkpath(path);
    co_return path;
}

QCoro::Task<> StreamCache::clear()
{
    const QString path = directory();
    QDir dir(path);
    if (!dir.exists())
        co_return;
    dir.removeRecursively();
    QDir().mkpath(path);
}

} // namespace tavimo
