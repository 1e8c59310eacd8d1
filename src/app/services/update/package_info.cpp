/*
 * Reports the running application's version, falling back to the compiled-in constant when Qt
 * holds an empty one.
 */
#include "app/services/update/package_info.h"

#include "build_config.h"

#include <QCoreApplication>

namespace tavimo {

PackageInfo PackageInfo::current()
{
    const QString appVersion = QCoreApplication::applicationVersion();
    return PackageInfo{appVersion.isEmpty() ? QString::fromUtf8(build::version) : appVersion, QString()};
}

} // namespace tavimo
