#pragma once

#include "app/services/update/github_release_asset.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// What the update check reads of a release.
struct GitHubReleaseInfo
{
    QString body;    // release notes
    QString htmlUrl; // release page
    QList<GitHubReleaseAsset> assets;
    std::optional<QString> versionFull;
};

} // namespace tavimo
