/*
 * Builds what is needed to talk to a media server: an adapter and a session with address, token
 * and user id. The values come from the given profile alone or, when there is none, from the
 * active server.
 */
#include "state/server_access.h"

#include "core/trim_text.h"
#include "server_adapters/server_adapter_factory.h"
#include "state/app_state.h"

#include <QUrl>

namespace tavimo {

namespace {

QString schemeOf(const QString &baseUrl)
{
    const QUrl parsed(baseUrl);
    const QString scheme = trimText(parsed.scheme()).toLower();
    // An address that is invalid or has another scheme, or none, counts as https.
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") ? scheme : QStringLiteral("https");
}

} // namespace

std::optional<ServerAccess> resolveServerAccess(AppState &appState, const std::optional<ServerProfile> &server)
{
    std::optional<QString> baseUrl, token, userId;
    QString apiPrefix;
    MediaServerType type;
    if (server) {
        // Filling a gap from the active server would pair this address with another server's token.
        const auto own = [](const QString &value) {
            // A blank value counts as missing; any other is passed on untrimmed.
            return trimText(value).isEmpty() ? std::nullopt : std::optional<QString>(value);
        };
        baseUrl = own(server->baseUrl);
        token = own(server->token);
        userId = own(server->userId);
        apiPrefix = server->apiPrefix;
        type = server->serverType;
    } else {
        baseUrl = appState.baseUrl();
        token = appState.token();
        userId = appState.userId();
        apiPrefix = appState.apiPrefix();
        type = appState.serverType();
    }
    // Address, token and user id must all be present and the server type must be Emby-like;
    // otherwise the caller gets none and no adapter is created.
    if (!baseUrl || !token || !userId || !isEmbyLike(type))
        return std::nullopt;
    ServerAuthSession session{*token, *baseUrl, *userId, apiPrefix, schemeOf(*baseUrl)};
    return ServerAccess{std::shared_ptr<MediaServerAdapter>(ServerAdapterFactory::forLogin(appState.deviceId(), type)),
                        session};
}

} // namespace tavimo
