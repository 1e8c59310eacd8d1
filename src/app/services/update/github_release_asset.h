#pragma once

#include <QString>

namespace tavimo {

// One file of a release.
struct GitHubReleaseAsset
{
    QString name;
    QString browserDownloadUrl;

    bool operator==(const GitHubReleaseAsset &) const = default;
};

} // namespace tavimo
