#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// For a file the app rewrites atomically (settings, plugin records, the cover index): whether
// the path is a link to a file not made yet that no write can reach (its folder gone or not
// writable, a loop). A link whose folder stands is the user's own arrangement (a dotfile folder,
// say) and is written through.
bool isUnwritableDanglingLink(const QString &path);

// Moves what is at `path` (a file, a link, a FIFO) to `path` + ".unreadable-" + a time stamp
// with rename(2) itself: never a copy, so nothing is read and the system's reason stands when it
// fails. Gives the new path, or none with `failure` set to that reason.
std::optional<QString> setStoredFileAside(const QString &path, QString *failure);

} // namespace tavimo
