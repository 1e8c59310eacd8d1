#include "app/package_info.h"

#include "build_config.h"

namespace tavimo {

QCoro::Task<PackageInfo> PackageInfo::fromPlatform()
{
    co_return PackageInfo{QString::fromLatin1(build::version), QStringLiteral(TAVIMO_BUILD_NUMBER)};
}

} // namespace tavimo
