/*
 * Fills the package information from build constants; the awaitable form awaits nothing and wraps
 * the immediate one.
 */
#include "app/package_info.h"

#include "build_config.h"

namespace tavimo {

PackageInfo PackageInfo::current()
{
    return PackageInfo{QString::fromLatin1(build::version), QStringLiteral(TAVIMO_BUILD_NUMBER)};
}

QCoro::Task<PackageInfo> PackageInfo::fromPlatform() { co_return current(); }

} // namespace tavimo
