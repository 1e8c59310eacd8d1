#pragma once

#include <QCoroTask>
#include <QString>

namespace tavimo {

// The version and build number of the installed package.
struct PackageInfo
{
    QString version;
    QString buildNumber;

    // Read from the values the build stamped into the program.
    static QCoro::Task<PackageInfo> fromPlatform();
};

} // namespace tavimo
