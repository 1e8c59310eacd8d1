// Saved servers: adding Plex and WebDAV servers.
#include "state/app_state.h"

#include "core/errors.h"
#include "core/failure_message.h"
#include "core/trim_text.h"
#include "server_api/services/webdav_api.h"
#include "state/server_url_rules.h"
#include "state/state_text.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace tavimo {

using state_text::isBlank;
using state_text::trimmedOrNone;

// ---- Adding Plex and WebDAV servers

void AppState::mergeCustomDomains(ServerProfile &profile, const QList<CustomDomain> &domains) const
{
    for (const CustomDomain &route : domains) {
        QString url = trimText(route.url);
        if (!url.isEmpty()) {
            const QUrl parsed(url);
            if (!parsed.isValid() || parsed.scheme().isEmpty())
                url = u"https://" + url;
        }
        if (!isValidHttpUrl(url))
            continue;
        const QString name = isBlank(route.name) ? url : trimText(route.name);
        profile.customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
        profile.customDomains.append(CustomDomain{name, url});
    }
}

QCoro::Task<> AppState::addPlexServer(QString baseUrl, std::optional<QString> displayName,
                                      std::optional<QString> iconUrl, std::optional<QString> remark, QString token,
                                      std::optional<QString> plexMachineIdentifier)
{
    m_loading = true;
    m_stored.setError({});
    notify();
    co_await settleLoad(savePlexServer(std::move(baseUrl), std::move(displayName), std::move(iconUrl),
                                       std::move(remark), std::move(token), std::move(plexMachineIdentifier)));
}

QCoro::Task<> AppState::savePlexServer(QString baseUrl, std::optional<QString> displayName,
                                       std::optional<QString> iconUrl, std::optional<QString> remark, QString token,
                                       std::optional<QString> plexMachineIdentifier)
{
    // Plex signs in with a token; a user name or password in the address would only end up
    // in the settings file.
    if (takeUserInfo(baseUrl).found)
        throw FormatError(QStringLiteral("Remove the user name and password from the Plex server address"));
    const QString address = normalizeServerBaseUrl(normalizeUrl(baseUrl));
    const QString plexToken = trimText(token);
    if (address.isEmpty() || !isValidHttpUrl(address))
        throw FormatError(QStringLiteral("Invalid Plex server url"));
    if (plexToken.isEmpty())
        throw FormatError(QStringLiteral("Missing Plex token"));
    const std::optional<QString> name = trimmedOrNone(displayName);
    const auto found = std::find_if(m_servers.begin(), m_servers.end(), [&address](const ServerProfile &p) {
        return p.serverType == MediaServerType::Plex && p.baseUrl == address;
    });
    ServerProfile profile = found != m_servers.end() ? *found : ServerProfile{};
    if (found == m_servers.end())
        profile.id = randomId();
    profile.serverType = MediaServerType::Plex;
    profile.baseUrl = address;
    profile.name = name.value_or(suggestServerName(address));
    profile.token = plexToken;
    profile.userId.clear();
    profile.username.clear();
    profile.remark = trimmedOrNone(remark);
    if (iconUrl)
        profile.iconUrl = trimmedOrNone(iconUrl);
    profile.apiPrefix.clear();
    profile.plexMachineIdentifier = trimmedOrNone(plexMachineIdentifier);
    profile.lastErrorCode.reset();
    profile.lastErrorMessage.reset();
    if (found != m_servers.end())
        *found = profile;
    else
        m_servers.append(profile);
    co_await persistServers();
}

QCoro::Task<> AppState::addWebDavServer(QString baseUrl, std::optional<QString> displayName,
                                        std::optional<QString> iconUrl, QString password,
                                        std::optional<QString> remark, QString username, bool activate)
{
    const QPointer<AppState> self(this);
    m_loading = true;
    m_stored.setError({});
    notify();
    // "user:password@" typed into the address moves to the user name and the secret store.
    if (const AddressUserInfo typed = takeUserInfo(baseUrl); typed.found) {
        if (trimText(username).isEmpty())
            username = typed.username;
        if (password.isEmpty())
            password = typed.password;
    }
    const QString user = trimText(username);
    QUrl root;
    try {
        root = WebDavApi::normalizeBaseUri(baseUrl);
    } catch (...) {
        endLoad(std::current_exception());
        co_return;
    }
    const QString address = root.toString(QUrl::FullyEncoded);
    const auto sameServer = [&address, &user](const ServerProfile &p) {
        return p.serverType == MediaServerType::WebDav && p.baseUrl == address && p.username == user;
    };
    const auto found = std::find_if(m_servers.cbegin(), m_servers.cend(), sameServer);
    ServerProfile profile = found != m_servers.cend() ? *found : ServerProfile{};
    const QString foundId = found != m_servers.cend() ? found->id : QString();
    if (found == m_servers.cend())
        profile.id = randomId();
    profile.serverType = MediaServerType::WebDav;
    profile.baseUrl = address;
    profile.name = trimmedOrNone(displayName).value_or(suggestServerName(address));
    profile.token = password;
    profile.userId.clear();
    profile.username = user;
    profile.remark = trimmedOrNone(remark);
    if (iconUrl)
        profile.iconUrl = trimmedOrNone(iconUrl);
    profile.apiPrefix.clear();
    profile.lastErrorCode.reset();
    profile.lastErrorMessage.reset();

    bool shouldActivate = activate;
    // Activation gives way to a leave or enter made while the root was being checked.
    const quint64 generation = m_serverGeneration;
    {
        WebDavApi api(root, password, user);
        try {
            auto rootCheck = api.validateRoot();
            co_await std::move(rootCheck);
            if (!self)
                co_return;
        } catch (...) {
            if (!self)
                co_return;
            const QString text = failureText();
            recordServerFailure(profile, text);
            m_stored.setError(text);
            shouldActivate = false;
        }
    }

    try {
        // The list may have changed during the check: look the old profile up again.
        ServerProfile *again = foundId.isEmpty() ? nullptr : findServer(foundId);
        if (again)
            *again = profile;
        else
            m_servers.append(profile);
        co_await persistServers();
        if (!self)
            co_return;
        if (shouldActivate && generation == m_serverGeneration) {
            m_activeServerId = profile.id;
            ++m_serverGeneration;
            m_domains.clear();
            m_libraries.clear();
            m_content.dropPerServerContent();
            m_content.resetPerServerCaches();
            setActiveServerIdKey(profile.id);
        }
    } catch (...) {
        if (!self)
            co_return;
        m_loading = false;
        notify();
        throw;
    }
    m_loading = false;
    notify();
}

} // namespace tavimo
