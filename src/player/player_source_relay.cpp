#include "player/player_source_relay.h"

#include "core/credential_headers.h"
#include "core/errors.h"
#include "streams/relay/http_stream_proxy.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"

#include <QUrl>

#include <algorithm>

namespace tavimo {

namespace {

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool hasCredentialHeader(const PlayerHeaders &headers)
{
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto &h) { return isCredentialHeaderName(QStringView(h.first)); });
}

bool isDashManifest(const QUrl &url)
{
    return url.path().toLower().endsWith(u".mpd");
}

} // namespace

QCoro::Task<PlayerSourceAddress> relayPlayerSource(QString source, PlayerHeaders headers, bool hideAddress)
{
    const QUrl url(source);
    const auto needsRelay = [hideAddress](const QUrl &address, const PlayerHeaders &sent) {
        return hasCredentialHeader(sent) || (hideAddress && address.hasQuery());
    };
    if (!isHttp(url) || !needsRelay(url, headers))
        co_return PlayerSourceAddress{source, headers};
    HttpStreamProxyServer &relay = HttpStreamProxyServer::instance();
    if (!isDashManifest(url)) {
        const QUrl local = co_await relay.registerStream(url, headers, QString());
        co_return PlayerSourceAddress{local.toString(QUrl::FullyEncoded), {}};
    }

    // A manifest's segment addresses resolve against the address the player opened, so its
    // redirects are followed here first (credentials dropped on a hop to another origin). A
    // manifest still on the credentials' origin is then relayed by its own path: relative
    // segments come back through the relay with the headers, while a BaseURL on another host is
    // fetched by the player, which holds no headers at all.
    StreamHeaders probe;
    for (const auto &[name, value] : headers)
        probe.set(name, value);
    const StreamRedirectResolver::Result resolved = co_await StreamRedirectResolver::resolve(url, probe);
    if (!resolved || !resolved->finalUri.isValid() || resolved->statusCode == 0)
        throw AppError(u"Failed to open media: the manifest address did not answer"_qs);
    const PlayerHeaders kept = resolved->headers.entries();
    if (!needsRelay(resolved->finalUri, kept))
        co_return PlayerSourceAddress{resolved->finalUri.toString(QUrl::FullyEncoded), kept};
    const QUrl local = co_await relay.registerManifest(resolved->finalUri, kept);
    co_return PlayerSourceAddress{local.toString(QUrl::FullyEncoded), {}};
}

} // namespace tavimo
