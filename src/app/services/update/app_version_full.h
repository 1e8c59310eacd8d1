#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// A full version: dotted numbers and a build number, as "1.10.0+42".
struct AppVersionFull
{
    QList<qint64> parts; // at least one
    qint64 build = 0;

    // Trimmed; an optional lower-case "v", numbers joined by ".", optionally "+" and the build.
    static std::optional<AppVersionFull> tryParse(QStringView text);
    // Missing positions count as 0, so 1.2 equals 1.2.0; the build decides last.
    int compareTo(const AppVersionFull &other) const;
};

} // namespace tavimo
