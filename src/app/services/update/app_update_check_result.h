/*
 * Carries the outcome of one check from the service to the flow; a version that cannot be parsed
 * stays empty and means no update.
 */
#pragma once

#include "app/services/update/app_version_full.h"
#include "app/services/update/github_release_info.h"

namespace tavimo {

struct AppUpdateCheckResult
{
    QString currentVersion;
    std::optional<AppVersionFull> current;
    std::optional<QString> latestVersion;
    std::optional<AppVersionFull> latest;
    GitHubReleaseInfo release;

    bool hasUpdate() const { return current && latest && latest->compareTo(*current) > 0; }
};

} // namespace tavimo
