#pragma once

#include "player/mpv_player.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QString>

#include <optional>

namespace tavimo {

// What a playback page hands to PlayerService::initialize; the page fills it from its settings.
struct PlayerInitOptions
{
    std::optional<QString> filePath; // a local path, or a URL given in place of one
    bool hardwareDecoding = true;
    std::optional<PlayerHeaders> httpHeaders;
    int cacheSizeMb = 500;
    std::optional<qint64> streamSizeBytes;
    double backRatio = 0.15;
    std::optional<QString> url;
    bool unlimitedStreamCache = false;
    // Set only by the service when it creates the player again for the stream's dynamic range.
    bool dolbyVisionMode = false;
    bool hdrMode = false;
    std::optional<QString> externalMpvPath;
    std::optional<QString> httpProxy;
    // Certificates are verified unless the user accepts unverifiable ones for all HTTP traffic.
    bool allowBadCertificates = TavimoHttpClientFactory::config().allowBadCertificates;
};

} // namespace tavimo
