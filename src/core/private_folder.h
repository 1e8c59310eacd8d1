#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// Folders for one user's files (stream cache, extracted shaders) under the user's own cache
// folder. A folder on the way that is a symbolic link, not a folder, or owned by someone else
// is never used: another account could point it at files it wants overwritten or read.
class PrivateFolder
{
public:
    // The user's cache folder followed by `relative`.
    static QString pathFor(const QString &relative);
    // Whether `path` (and each of its existing parents below the user's cache folder) is a real
    // folder owned by this user, or does not exist yet.
    static bool isSafe(const QString &path);
    // Creates the folder (mode 0700) when it is safe; none otherwise.
    static std::optional<QString> ensure(const QString &path);
};

} // namespace tavimo
