#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// Where the desktop background picture comes from, read from the user's text.
struct DesktopBackgroundSource
{
    enum class Kind { none, network, file };
    Kind kind = Kind::none;
    // The address to fetch, or the local path to read.
    QString location;

    bool operator==(const DesktopBackgroundSource &) const = default;
};

// http(s) addresses are fetched as given, "file" addresses read as local paths, a text without
// scheme that looks like a host and path is fetched over https, anything else is a local path.
DesktopBackgroundSource desktopBackgroundSource(QStringView text);
// A host ("localhost" or a name with a dot) before the first slash, and no drive, UNC, root or
// home prefix, backslash or blank.
bool looksLikeNetworkUrlWithoutScheme(QStringView text);

} // namespace tavimo
