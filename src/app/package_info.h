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
    // The same, at once: the update check compares it with a release's "version+build".
    static PackageInfo current();
};

} // namespace tavimo
