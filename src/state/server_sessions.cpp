// Adding Plex and WebDAV servers, leaving and removing servers, and refreshing the active
// server's routes and libraries.
#include "state/server_sessions.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/services/emby_api.h"
#include "server_api/services/webdav_api.h"
#include "state/app_state.h"
#include "state/server_load_limits.h"
#include "state/server_url_rules.h"
#include "state/state_text.h"
#include "state/task_timeout.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace tavimo {

using state_text::isBlank;
using state_text::trimmedOrNone;

namespace {

// Holds the client by value, so the shared pointer in the coroutine's frame keeps it alive until
// the answer is in, even if the caller has stopped waiting by then.
QCoro::Task<QList<DomainInfo>> fetchDomainsWith(std::shared_ptr<EmbyApi> api, QString baseUrl, QString token)
{
    auto domainsRequest = api->fetchDomains(baseUrl, token);
    QList<DomainInfo> out = co_await std::move(domainsRequest);
    co_return out;
}

// Owns its client and arguments for the length of the request, like fetchDomainsWith.
QCoro::Task<QList<LibraryInfo>> fetchLibrariesWith(std::shared_ptr<EmbyApi> api, QString baseUrl, QString token,
                                                   QString userId)
{
    auto librariesRequest = api->fetchLibraries(baseUrl, token, userId);
    QList<LibraryInfo> out = co_await std::move(librariesRequest);
    co_return out;
}

// A failure as the state's error shows it: worded in the desktop shell's language where it is in
// the system's words, which stay in the log and on the profile.
QString shownFailure(std::exception_ptr error, const AppSettings &settings)
{
    // Any setting other than "enUs" gives the Chinese wording.
    const FailureLanguage language = settings.desktopUiLanguage == u"enUs" ? FailureLanguage::en : FailureLanguage::zh;
    return shownFailureText(std::move(error), language, u"servers");
}

} // namespace

ServerSessions::ServerSessions(AppState &state) : m_state(state) {}

ServerSessions::~ServerSessions() = default;

// The id alone is not enough. If a load begins on server A at generation 4 and the user leaves,
// the generation becomes 5; after A is entered again the id matches, but the old load is still
// refused.
bool ServerSessions::stillCurrent(const ActiveLoad &load) const
{
    return load.generation == m_state.m_serverGeneration && m_state.m_activeServerId == load.serverId;
}

// ---- Adding Plex and WebDAV servers

void ServerSessions::mergeCustomDomains(ServerProfile &profile, const QList<CustomDomain> &domains) const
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
        // The URL is the key: the old entry goes and the new one is appended, so a later route
        // with the same URL wins and moves to the end.
        profile.customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
        profile.customDomains.append(CustomDomain{name, url});
    }
}

// Announces the load before the save begins. Failures of savePlexServer do not reach the caller as
// exceptions: settleLoad puts them into the state's error and switches the loading flag off.
QCoro::Task<> ServerSessions::addPlexServer(QString baseUrl, std::optional<QString> displayName,
                                      std::optional<QString> iconUrl, std::optional<QString> remark, QString token,
                                      std::optional<QString> plexMachineIdentifier)
{
    m_state.m_loading = true;
    m_state.m_stored.setError({});
    m_state.notify();
    co_await settleLoad(savePlexServer(std::move(baseUrl), std::move(displayName), std::move(iconUrl),
                                       std::move(remark), std::move(token), std::move(plexMachineIdentifier)));
}

// All checks come before the first change to the server list, so a refused address or token leaves
// the list as it was. No request is made to the server here.
QCoro::Task<> ServerSessions::savePlexServer(QString baseUrl, std::optional<QString> displayName,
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
    // A Plex server is recognized by its normalized address, so adding the same one again updates
    // it. There is no wait between this lookup and the write through the iterator below; adding
    // one could leave the iterator dangling.
    const auto found = std::find_if(m_state.m_servers.begin(), m_state.m_servers.end(), [&address](const ServerProfile &p) {
        return p.serverType == MediaServerType::Plex && p.baseUrl == address;
    });
    // Starting from a copy keeps what is not assigned below: the id, hidden libraries, route
    // remarks and custom routes of the existing entry.
    ServerProfile profile = found != m_state.m_servers.end() ? *found : ServerProfile{};
    if (found == m_state.m_servers.end())
        profile.id = m_state.randomId();
    profile.serverType = MediaServerType::Plex;
    profile.baseUrl = address;
    profile.name = name.value_or(suggestServerName(address));
    profile.token = plexToken;
    profile.userId.clear();
    profile.username.clear();
    profile.remark = trimmedOrNone(remark);
    // Without an icon argument the saved icon stays; an argument that is given replaces it.
    if (iconUrl)
        profile.iconUrl = trimmedOrNone(iconUrl);
    profile.apiPrefix.clear();
    profile.plexMachineIdentifier = trimmedOrNone(plexMachineIdentifier);
    profile.lastErrorCode.reset();
    profile.lastErrorMessage.reset();
    if (found != m_state.m_servers.end())
        *found = profile;
    else
        m_state.m_servers.append(profile);
    co_await m_state.persistServers();
}

// Checks the root with the given login, then saves the profile whether or not the check passed; a
// failed check is recorded on it and only prevents activation. A failed check ends up in the
// state's error, while a failed save is thrown to the caller.
QCoro::Task<> ServerSessions::addWebDavServer(QString baseUrl, std::optional<QString> displayName,
                                        std::optional<QString> iconUrl, QString password,
                                        std::optional<QString> remark, QString username, bool activate)
{
    // The object may be destroyed while the coroutine is suspended. After each wait this pointer
    // is tested before members are used, on the exception path as well.
    const QPointer<ServerSessions> self(this);
    m_state.m_loading = true;
    m_state.m_stored.setError({});
    m_state.notify();
    // "user:password@" typed into the address moves to the user name and the secret store.
    if (const AddressUserInfo typed = takeUserInfo(baseUrl); typed.found) {
        // The two fields are filled independently: a user name typed in its own field wins over
        // the one in the address, while an empty password field still takes the address's
        // password.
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
        // An address that cannot be normalized ends the load here, before a profile is built, so
        // nothing is saved.
        endLoad(std::current_exception());
        co_return;
    }
    const QString address = root.toString(QUrl::FullyEncoded);
    // The user name is part of the identity, so two users at one address are two separate servers.
    const auto sameServer = [&address, &user](const ServerProfile &p) {
        return p.serverType == MediaServerType::WebDav && p.baseUrl == address && p.username == user;
    };
    const auto found = std::find_if(m_state.m_servers.cbegin(), m_state.m_servers.cend(), sameServer);
    // A copy, because the check below waits and the list may change meanwhile. Only the id is
    // remembered for finding the old entry again.
    ServerProfile profile = found != m_state.m_servers.cend() ? *found : ServerProfile{};
    const QString foundId = found != m_state.m_servers.cend() ? found->id : QString();
    if (found == m_state.m_servers.cend())
        profile.id = m_state.randomId();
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
    const quint64 generation = m_state.m_serverGeneration;
    {
        WebDavApi api(root, password, user);
        try {
            auto rootCheck = api.validateRoot();
            co_await std::move(rootCheck);
            // Returning here also covers the case where the check succeeded but nobody is left to
            // save the result for.
            if (!self)
                co_return;
        } catch (...) {
            if (!self)
                co_return;
            const QString text = failureText();
            // Written to the local copy, which reaches the list further down, so the saved entry
            // carries the reason for the failure.
            m_state.recordServerFailure(profile, text);
            m_state.m_stored.setError(shownFailure(std::current_exception(), m_state.m_stored.values()));
            shouldActivate = false;
        }
    }

    try {
        // The list may have changed during the check: look the old profile up again.
        ServerProfile *again = foundId.isEmpty() ? nullptr : m_state.findServer(foundId);
        // An entry removed during the check is appended again, under the id it had before.
        if (again)
            *again = profile;
        else
            m_state.m_servers.append(profile);
        // Saved before activation, so that a failed write throws and leaves the active server
        // unchanged.
        co_await m_state.persistServers();
        if (!self)
            co_return;
        // If the generation was 7 before the check and the user left a server meanwhile, it is now
        // 8: the new server is saved but does not take over.
        if (shouldActivate && generation == m_state.m_serverGeneration) {
            m_state.m_activeServerId = profile.id;
            // Raising the generation makes loads begun for the previous server fail stillCurrent,
            // so their late answers cannot fill the lists cleared below.
            ++m_state.m_serverGeneration;
            m_state.m_domains.clear();
            m_state.m_libraries.clear();
            m_state.m_content.dropPerServerContent();
            m_state.m_content.resetPerServerCaches();
            m_state.setActiveServerIdKey(profile.id);
        }
    } catch (...) {
        if (!self)
            co_return;
        // The flag must go off before the exception leaves, as no settleLoad is wrapped around
        // this method.
        m_state.m_loading = false;
        m_state.notify();
        throw;
    }
    m_state.m_loading = false;
    m_state.notify();
}

// Has no wait inside. It clears the active id, its stored key and the content that belongs to the
// server, and raises the generation so that running loads drop their results. The server list, the
// loading flag and the error stay as they are.
QCoro::Task<> ServerSessions::leaveServer()
{
    m_state.m_activeServerId.reset();
    ++m_state.m_serverGeneration;
    m_state.m_domains.clear();
    m_state.m_libraries.clear();
    m_state.m_content.dropPerServerContent();
    m_state.m_content.resetPerServerCaches();
    m_state.m_store.remove(AppState::activeServerIdKey);
    m_state.notify();
    co_return;
}

// An unknown id ends quietly, without a save or a notification.
QCoro::Task<> ServerSessions::removeServer(QString serverId)
{
    const QPointer<ServerSessions> self(this);
    const auto it = std::find_if(m_state.m_servers.begin(), m_state.m_servers.end(),
                                 [&serverId](const ServerProfile &p) { return p.id == serverId; });
    if (it == m_state.m_servers.end())
        co_return;
    // Read before the entry goes, because the steps after the save depend on it.
    const bool wasActive = m_state.m_activeServerId == serverId;
    m_state.m_servers.erase(it);
    co_await m_state.persistServers();
    if (!self)
        co_return;
    // leaveServer notifies by itself, so only the other branch has to.
    if (wasActive) {
        co_await leaveServer();
        if (!self)
            co_return;
    }
    else
        m_state.notify();
}

// Turns a failure of the steps into the state's error, so the awaiting caller completes normally.
// If the object is gone by then, the failure is dropped, since there is no state left to show it
// in.
QCoro::Task<> ServerSessions::settleLoad(QCoro::Task<> steps)
{
    const QPointer<ServerSessions> self(this);
    std::exception_ptr failure;
    try {
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        endLoad(failure);
}

// The error is set before the flag goes off, so one notification shows listeners both. Without a
// failure the present error is left alone; clearing it is up to the steps.
void ServerSessions::endLoad(const std::exception_ptr &failure)
{
    if (failure)
        m_state.m_stored.setError(shownFailure(failure, m_state.m_stored.values()));
    m_state.m_loading = false;
    m_state.notify();
}

// Takes a snapshot of the active server together with a new cancel token. When the address or
// token is missing it returns before touching the loading flag, so the caller can simply stop
// without calling endLoad.
std::optional<ServerSessions::ActiveLoad> ServerSessions::beginActiveLoad()
{
    const std::optional<QString> base = m_state.baseUrl();
    const std::optional<QString> secret = m_state.token();
    if (!base || !secret)
        return std::nullopt;
    ActiveLoad load{m_state.m_activeServerId.value_or(QString()), m_state.m_serverGeneration, *base, *secret,
                    CancelToken::create()};
    m_state.m_loading = true;
    m_state.notify();
    return load;
}

// The address comes from the snapshot, but the prefix and type come from the state. Call it
// directly after beginActiveLoad, with no wait in between, so that all of them belong to the same
// server.
std::shared_ptr<EmbyApi> ServerSessions::apiFor(const ActiveLoad &load)
{
    return m_state.makeEmbyApi(load.base, m_state.apiPrefix(), m_state.serverType(), load.cancel);
}

QCoro::Task<> ServerSessions::refreshDomains()
{
    const std::optional<ActiveLoad> load = beginActiveLoad();
    if (!load)
        co_return;
    co_await settleLoad(readDomains(*load, apiFor(*load)));
}

// Reads the routes within domainsLimit, 8 seconds. A timeout counts as an empty list rather than a
// failure; other errors go on to settleLoad and leave the present routes in place.
QCoro::Task<> ServerSessions::readDomains(ActiveLoad load, std::shared_ptr<EmbyApi> api)
{
    const QPointer<ServerSessions> self(this);
    QList<DomainInfo> domains;
    try {
        // The client was made with the same cancel token, which is what lets the time limit abort
        // the request itself.
        auto domainsWait = withTimeout(fetchDomainsWith(api, load.base, load.secret), domainsLimit, *m_state.m_clock,
                                       load.cancel);
        domains = co_await std::move(domainsWait);
        if (!self)
            co_return;
    } catch (const NetworkError &e) {
        if (!self)
            co_return;
        if (e.kind() != NetworkError::Kind::Timeout)
            throw;
    }
    // An answer for a server that has been left or replaced is dropped here.
    if (stillCurrent(load))
        m_state.m_domains = domains;
    m_state.m_stored.setError({});
}

QCoro::Task<> ServerSessions::refreshLibraries()
{
    // The desktop home starts this load without waiting.
    const std::optional<ActiveLoad> load = beginActiveLoad();
    if (!load)
        co_return;
    co_await settleLoad(readLibraries(*load, apiFor(*load)));
}

// Libraries are read per user, so a missing user id is first asked of an Emby-like server and
// saved. If there is still none, the load ends without touching the libraries or the error.
QCoro::Task<> ServerSessions::readLibraries(ActiveLoad load, std::shared_ptr<EmbyApi> api)
{
    const QPointer<ServerSessions> self(this);
    std::optional<QString> user = m_state.userId();
    if (!user && isEmbyLike(m_state.serverType())) {
        auto userIdRequest = api->fetchCurrentUserId(load.base, load.secret);
        const std::optional<QString> found = co_await std::move(userIdRequest);
        if (!self)
            co_return;
        // stillCurrent must hold before the write: activeProfile() is whatever server is active
        // now, and another server's profile must not receive this user id.
        if (found && !isBlank(*found) && stillCurrent(load)) {
            m_state.activeProfile()->userId = trimText(*found);
            co_await m_state.persistServers();
            if (!self)
                co_return;
            user = m_state.userId();
        }
    }
    if (user) {
        // Unlike in readDomains, a timeout is not caught: after 12 seconds it reaches settleLoad
        // as a failure and the old libraries stay.
        auto librariesWait = withTimeout(fetchLibrariesWith(api, load.base, load.secret, *user), librariesLimit,
                                         *m_state.m_clock, load.cancel);
        const QList<LibraryInfo> libraries = co_await std::move(librariesWait);
        if (!self)
            co_return;
        if (stillCurrent(load)) {
            // Assigned before the cache is persisted and the items are dropped, so both steps run
            // with the new list in place.
            m_state.m_libraries = libraries;
            m_state.m_content.persistLibrariesCache();
            m_state.m_content.dropItems();
        }
        m_state.m_stored.setError({});
    }
}

} // namespace tavimo
