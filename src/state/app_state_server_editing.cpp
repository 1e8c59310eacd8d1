// Saved servers: editing their routes, names and custom domains, and adding Plex and WebDAV
// servers.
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

// ---- Editing saved servers

QString AppState::routeKey(const ServerProfile &profile, const QString &url) const
{
    const QString trimmed = trimText(url);
    if (profile.serverType == MediaServerType::WebDav) {
        try {
            return trimText(WebDavApi::normalizeBaseUri(trimmed).toString(QUrl::FullyEncoded));
        } catch (const FormatError &) {
            // A WebDAV address that cannot be normalized is compared by its trimmed text, so one
            // bad saved route does not make the whole comparison throw.
            return trimmed;
        }
    }
    return trimText(normalizeServerBaseUrl(normalizeUrl(trimmed)));
}

// Switches a server to another address. The checks come before the first change to the profile, so
// a FormatError leaves the server as it was. An unknown server id returns without an error.
QCoro::Task<> AppState::updateServerRoute(QString serverId, QString routeUrl)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    // The old address is read now because baseUrl is overwritten further down, after the route
    // list has been checked.
    const QString old = trimText(profile->baseUrl);
    QString route = trimText(routeUrl);
    if (route.isEmpty())
        throw FormatError(QStringLiteral("Missing route url"));
    // A user name and password typed into the address never reach the settings file: a WebDAV
    // server signs in with them, so they replace its user name and password; other servers sign
    // in with a token and have no place for them.
    const AddressUserInfo typed = takeUserInfo(route);
    if (typed.found && profile->serverType != MediaServerType::WebDav)
        throw FormatError(routeUserInfoRefused.toString());
    // WebDAV addresses have their own normalizer, which may throw by itself; the other server
    // types share the common base address rules. routeKey makes the same choice, and the two must
    // stay alike or saved routes would no longer be recognized.
    const QString next = profile->serverType == MediaServerType::WebDav
        ? WebDavApi::normalizeBaseUri(route).toString(QUrl::FullyEncoded)
        : normalizeServerBaseUrl(normalizeUrl(route));
    // The message quotes route and not routeUrl, which could still carry a typed password.
    if (!isValidHttpUrl(next))
        throw FormatError(u"Invalid route url: " + route);

    const QString nextTrimmed = trimText(next);
    // Saved routes are normalized before they are compared, because they may have been entered in
    // another spelling. Blank ones are skipped.
    const auto isCustomRoute = [this, profile](const QString &key) {
        return std::any_of(profile->customDomains.cbegin(), profile->customDomains.cend(),
                           [&](const CustomDomain &d) { return !isBlank(d.url) && routeKey(*profile, d.url) == key; });
    };
    // Leaving the login address for a custom route keeps that address as a route too.
    if (isCustomRoute(nextTrimmed)) {
        // Suppose the login address is A and B is a saved route. Switching to B adds A to the
        // routes, named by its own address. Switching back to A later adds nothing, because B is
        // in the list already.
        const QString previous = routeKey(*profile, old);
        if (!previous.isEmpty() && previous != nextTrimmed && isValidHttpUrl(previous) && !isCustomRoute(previous))
            profile->customDomains.append(CustomDomain{previous, previous});
    }
    profile->baseUrl = next;
    // Only a WebDAV server gets this far with typed user info, as the check above throws for the
    // others. The WebDAV password is kept in the token field.
    if (typed.found) {
        profile->username = typed.username;
        profile->token = typed.password;
    }
    // The recorded failure belongs to the old address and would say nothing about the new one.
    profile->lastErrorCode.reset();
    profile->lastErrorMessage.reset();
    // The error shown by the state is cleared only for the active server; editing another one
    // leaves it in place.
    if (m_activeServerId == serverId)
        m_stored.setError({});
    co_await persistServersAndNotify();
}

// Applies updateServerRoute to the active server and does nothing without one. Its FormatError
// passes through to the caller.
QCoro::Task<> AppState::setBaseUrl(QString routeUrl)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeUpdate = updateServerRoute(id, routeUrl);
    co_await std::move(routeUpdate);
}

// An argument without a value leaves its field alone, so callers can change one field at a time.
// Given but blank values differ: a blank user name empties the field, a blank name is ignored so
// that the server keeps its name, and a blank remark or icon removes the old one.
QCoro::Task<> AppState::updateServerMeta(QString serverId, std::optional<QString> username,
                                         std::optional<QString> name, std::optional<QString> remark,
                                         std::optional<QString> iconUrl)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    if (username)
        profile->username = trimText(*username);
    if (name && !isBlank(*name))
        profile->name = trimText(*name);
    if (remark)
        profile->remark = trimmedOrNone(remark);
    if (iconUrl)
        profile->iconUrl = trimmedOrNone(iconUrl);
    co_await persistServersAndNotify();
}

// Adds a route, or replaces the one with the same normalized address, so an address is not listed
// twice. The checks run first, and a failed one leaves the list as it was.
QCoro::Task<> AppState::addCustomDomainForServer(QString name, std::optional<QString> remark, QString serverId,
                                                 QString url)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    // User info is refused before the validity check, whose message quotes the address as typed.
    if (takeUserInfo(url).found)
        throw FormatError(routeUserInfoRefused.toString());
    const QString normalized = normalizeUrl(url);
    if (!isValidHttpUrl(normalized))
        throw AppError(u"线路地址不合法：" + url);
    const QString routeName = isBlank(name) ? normalized : trimText(name);
    // Removing first and then appending also moves an existing route to the end of the list.
    profile->customDomains.removeIf([&normalized](const CustomDomain &d) { return d.url == normalized; });
    profile->customDomains.append(CustomDomain{routeName, normalized});
    // Remarks are kept by address, apart from the route itself. A blank remark is not applied, so
    // one already held for this address stays.
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(normalized, *text);
    co_await persistServersAndNotify();
}

// The active server's version of addCustomDomainForServer; without an active profile the request
// is dropped.
QCoro::Task<> AppState::addCustomDomain(QString name, std::optional<QString> remark, QString url)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeAdd = addCustomDomainForServer(name, remark, id, url);
    co_await std::move(routeAdd);
}

// Replaces a route in place, so it keeps its position in the list. The new address is checked
// before the old one is looked up, so a bad address throws even when the old route does not exist.
QCoro::Task<> AppState::updateCustomDomainForServer(QString serverId, QString name, QString oldUrl,
                                                    std::optional<QString> remark, QString newUrl)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    if (takeUserInfo(newUrl).found)
        throw FormatError(routeUserInfoRefused.toString());
    const QString url = normalizeUrl(newUrl);
    if (!isValidHttpUrl(url))
        throw AppError(u"线路地址不合法：" + newUrl);
    const QString routeName = isBlank(name) ? url : trimText(name);
    // oldUrl must match the saved text exactly, as it is not normalized here. Without a match
    // nothing changes and nothing is saved.
    const auto it = std::find_if(profile->customDomains.begin(), profile->customDomains.end(),
                                 [&oldUrl](const CustomDomain &d) { return d.url == oldUrl; });
    if (it == profile->customDomains.end())
        co_return;
    *it = CustomDomain{routeName, url};
    if (oldUrl != url) {
        // Remarks are found by address, so a new address would lose its remark. It is read before
        // the old entry is removed and then set again under the new address.
        const std::optional<QString> moved = profile->domainRemark(oldUrl);
        profile->removeDomainRemark(oldUrl);
        if (moved && !isBlank(*moved))
            profile->setDomainRemark(url, *moved);
    }
    // This comes after the move, so a newly typed remark wins over the moved one. A blank one
    // leaves the moved remark as it is.
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    co_await persistServersAndNotify();
}

// Takes out the route and its remark by exact address. baseUrl is not touched, so a server using
// this route stays on it. The list is saved even if nothing matched.
QCoro::Task<> AppState::removeCustomDomainForServer(QString serverId, QString url)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    profile->customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
    profile->removeDomainRemark(url);
    co_await persistServersAndNotify();
}

// Works on the active server and returns quietly when there is none.
QCoro::Task<> AppState::removeCustomDomain(QString url)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeRemoval = removeCustomDomainForServer(id, url);
    co_await std::move(routeRemoval);
}

// A blank or absent remark deletes the entry instead of storing an empty text. The address is used
// as given, without looking it up among the routes.
QCoro::Task<> AppState::setServerDomainRemark(QString serverId, QString url, std::optional<QString> remark)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    else
        profile->removeDomainRemark(url);
    co_await persistServersAndNotify();
}

// No value can mean an unknown server as well as an address without a remark; callers cannot tell
// the two apart.
std::optional<QString> AppState::serverDomainRemark(const QString &serverId, const QString &url) const
{
    const ServerProfile *profile = findServer(serverId);
    return profile ? profile->domainRemark(url) : std::nullopt;
}

std::optional<QString> AppState::domainRemark(const QString &url) const
{
    const ServerProfile *profile = activeProfile();
    return profile ? profile->domainRemark(url) : std::nullopt;
}

// Returns the list by value, so changing the result does not change the profile. An unknown server
// gives an empty list.
QList<CustomDomain> AppState::customDomainsOfServer(const QString &serverId) const
{
    const ServerProfile *profile = findServer(serverId);
    return profile ? profile->customDomains : QList<CustomDomain>{};
}

QList<CustomDomain> AppState::customDomains() const
{
    const ServerProfile *profile = activeProfile();
    return profile ? profile->customDomains : QList<CustomDomain>{};
}

// ---- Adding Plex and WebDAV servers

void AppState::mergeCustomDomains(ServerProfile &profile, const QList<CustomDomain> &domains) const
{
    for (const CustomDomain &route : domains) {
        QString url = trimText(route.url);
        if (!url.isEmpty()) {
            const QUrl parsed(url);
            // An address without a scheme gets https, so a bare host name can be merged.
            if (!parsed.isValid() || parsed.scheme().isEmpty())
                url = u"https://" + url;
        }
        // A route that is still not a valid HTTP address is skipped, and the rest of the list goes
        // on.
        if (!isValidHttpUrl(url))
            continue;
        const QString name = isBlank(route.name) ? url : trimText(route.name);
        // A merged route replaces one with the same address and takes the last place. The method
        // changes only the profile passed in; saving is up to the caller.
        profile.customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
        profile.customDomains.append(CustomDomain{name, url});
    }
}

// Adds a Plex server or updates the one with the same address. Failures in the try block are not
// thrown on: they become the stored error, and loading ends in either case.
QCoro::Task<> AppState::addPlexServer(QString baseUrl, std::optional<QString> displayName,
                                      std::optional<QString> iconUrl, std::optional<QString> remark, QString token,
                                      std::optional<QString> plexMachineIdentifier)
{
    // This object may be destroyed while the save is awaited. self turns null then, and no member
    // may be touched after that point.
    const QPointer<AppState> self(this);
    m_loading = true;
    m_stored.setError({});
    notify();
    try {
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
        // The type is part of the match, so a server of another type at the same address is not
        // overwritten.
        const auto found = std::find_if(m_servers.begin(), m_servers.end(), [&address](const ServerProfile &p) {
            return p.serverType == MediaServerType::Plex && p.baseUrl == address;
        });
        // An existing profile is copied, so its id and the fields not set below, such as its
        // custom domains, are kept. Only a new one gets a random id.
        ServerProfile profile = found != m_servers.end() ? *found : ServerProfile{};
        if (found == m_servers.end())
            profile.id = randomId();
        profile.serverType = MediaServerType::Plex;
        profile.baseUrl = address;
        profile.name = name.value_or(suggestServerName(address));
        profile.token = plexToken;
        profile.userId.clear();
        profile.username.clear();
        // A missing remark clears the old one, whereas a missing icon leaves the old icon in
        // place.
        profile.remark = trimmedOrNone(remark);
        if (iconUrl)
            profile.iconUrl = trimmedOrNone(iconUrl);
        profile.apiPrefix.clear();
        profile.plexMachineIdentifier = trimmedOrNone(plexMachineIdentifier);
        profile.lastErrorCode.reset();
        profile.lastErrorMessage.reset();
        // The iterator is still valid here, because nothing was awaited or added to the list since
        // the search.
        if (found != m_servers.end())
            *found = profile;
        else
            m_servers.append(profile);
        co_await persistServers();
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        m_stored.setError(failureText());
    }
    m_loading = false;
    notify();
}

// Adds or updates a WebDAV server in three stages: normalize the address, check the root, save. A
// bad address ends with a stored error and no server. A failed root check still saves the server,
// with the failure recorded but without activating it. A failed save is thrown on to the caller.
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
        // Explicit arguments win over what is typed in the address; the typed parts only fill
        // gaps. A user name of blanks counts as missing, but a password of blanks does not.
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
        if (!self)
            co_return;
        m_stored.setError(failureText());
        m_loading = false;
        notify();
        co_return;
    }
    const QString address = root.toString(QUrl::FullyEncoded);
    // The user name is part of the identity, so two accounts on one address are two servers.
    const auto sameServer = [&address, &user](const ServerProfile &p) {
        return p.serverType == MediaServerType::WebDav && p.baseUrl == address && p.username == user;
    };
    const auto found = std::find_if(m_servers.cbegin(), m_servers.cend(), sameServer);
    ServerProfile profile = found != m_servers.cend() ? *found : ServerProfile{};
    // The id is kept because the iterator must not be used after the wait below, when the list may
    // have changed. It stays empty for a new server.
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

    // A local copy of the wish, which a failed root check can withdraw.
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
            // The failure goes into the local profile, which is not in the list yet, and is saved
            // with it below.
            recordServerFailure(profile, text);
            m_stored.setError(text);
            shouldActivate = false;
        }
    }

    try {
        // The list may have changed during the check: look the old profile up again.
        ServerProfile *again = foundId.isEmpty() ? nullptr : findServer(foundId);
        // If the old profile was removed during the check, the new one is appended and still
        // carries the old id.
        if (again)
            *again = profile;
        else
            m_servers.append(profile);
        co_await persistServers();
        if (!self)
            co_return;
        // A changed generation means another server switch took place meanwhile; the new server is
        // then saved but not entered. Saving comes first, so a failed save leaves the active
        // server as it was.
        if (shouldActivate && generation == m_serverGeneration) {
            m_activeServerId = profile.id;
            // Counting up tells other operations that compare the generation that the server has
            // changed.
            ++m_serverGeneration;
            // What was loaded for the previous server has to go, or it would show up under the new
            // one.
            m_domains.clear();
            m_libraries.clear();
            dropPerServerContent();
            resetPerServerCaches();
            setActiveServerIdKey(profile.id);
        }
    } catch (...) {
        if (!self)
            co_return;
        // Loading has to end before the exception leaves, since the lines after the block are not
        // reached.
        m_loading = false;
        notify();
        throw;
    }
    m_loading = false;
    notify();
}

} // namespace tavimo
