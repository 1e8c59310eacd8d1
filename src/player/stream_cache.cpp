#include "player/stream_cache.h"

#include "core/app_diagnostics_logger.h"
#include "core/private_folder.h"

#include <QDir>

namespace tavimo {

namespace {
constexpr QStringView folderName = u"tavimo_stream_cache_v1";
}

QString StreamCache::directory()
{
    // The user's own cache folder: the shared temporary folder would let another account plant
    // a link there or read what was streamed.
    return PrivateFolder::pathFor(folderName.toString());
}

QCoro::Task<QString> StreamCache::ensureDirectory()
{
    const QString path = directory();
    const std::optional<QString> made = PrivateFolder::ensure(path);
    if (!made) {
        AppDiagnosticsLogger::instance().warn(u"player", u"Stream cache folder is not a private folder; disk cache off",
                                              {{QStringLiteral("path"), path}});
        co_return QString();
    }
    co_return *made;
}

QCoro::Task<> StreamCache::clear()
{
    const QString path = directory();
    QDir dir(path);
    if (!dir.exists() || !PrivateFolder::isSafe(path))
        co_return;
    dir.removeRecursively();
    PrivateFolder::ensure(path);
}

} // namespace tavimo
