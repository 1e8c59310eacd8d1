#pragma once

#include <QString>

namespace tavimo {

// The installed package's version and build number.
struct PackageInfo
{
    QString version;
    QString buildNumber;

    // The application's version as built; the build number comes from the build as well and is
    // empty when the build set none.
    static PackageInfo current();
};

} // namespace tavimo
