#pragma once

#include <QString>

#include <optional>

namespace tavimo {

// The stream a player opens: a network URL, else a local path.
struct PlayerSource
{
    QString url;
    QString path;

    bool isNetwork() const { return !url.isEmpty(); }
    // An http(s) URL with a host given as the path becomes the URL.
    static PlayerSource choose(const std::optional<QString> &filePath, const std::optional<QString> &url);
};

} // namespace tavimo
