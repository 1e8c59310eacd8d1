#pragma once

#include "player/mpv_player.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// Starts the stand-alone mpv program for streams the embedded player cannot show well.
class ExternalMpvLauncher
{
public:
    // The argument list: fixed options, proxy, TLS policy, one header per argument, then "--" and
    // the source, so that no header value or source text is read as an option.
    static QStringList arguments(const std::optional<PlayerHeaders> &headers, const QString &source,
                                 const std::optional<QString> &httpProxy, bool allowBadCertificates);
    // Programs tried in order: the given path (or "mpv"), "mpv" on the search path, "mpv" next to
    // the running executable.
    static QStringList candidatePrograms(const std::optional<QString> &mpvPath);
};

// True when an mpv process was started (detached, without a shell). A source with credentials
// reaches mpv as a loopback relay address (see relayPlayerSource), so mpv needs this process to
// stay open while it plays. Never throws.
QCoro::Task<bool> launchExternalMpv(std::optional<QString> mpvPath, std::optional<PlayerHeaders> headers, QString source,
                                    std::optional<QString> httpProxy = std::nullopt,
                                    bool allowBadCertificates = TavimoHttpClientFactory::config().allowBadCertificates);

} // namespace tavimo
