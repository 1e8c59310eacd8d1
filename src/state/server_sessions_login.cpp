// Logging in to Emby-like servers through their adapters: adding, entering, the start-up check
// and renewing credentials.
#include "state/server_sessions.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_adapters/server_adapter.h"
#include "server_adapters/server_adapter_factory.h"
#include "server_api/services/webdav_api.h"
#include "state/app_state.h"
#include "state/server_load_limits.h"
#include "state/server_url_rules.h"
#include "state/state_text.h"
#include "state/task_timeout.h"

#include <QPointer>
#include <QUrl>

namespace tavimo {

using namespace std::chrono_literals;

namespace {

// Short because the name is only a nicety: when it runs out, the name is suggested from the
// address.
constexpr auto serverNameLimit = 2s;
// Tighter than the 12 seconds of librariesLimit, although the start-up check sends the same
// libraries request.
constexpr auto validationLimit = 8s;
constexpr QStringView plexNotSupported = u"Plex is currently not supported for browsing/playback (saved for login info only).";

using state_text::isBlank;
using state_text::trimmedOrNone;

using Adapter = std::shared_ptr<MediaServerAdapter>;

// Inside a catch block: the failure being handled as the state's error shows it, worded in the
// desktop shell's language where it is in the system's words. The profile and the log keep the
// system's words.
QString shownFailure(const AppSettings &settings, const QString &own)
{
    const QString worded = userFailureText(std::current_exception(),
                                           settings.desktopUiLanguage == u"enUs" ? FailureLanguage::en : FailureLanguage::zh);
    // Equal texts mean that the wording was not changed. Only when the user sees other words does
    // the log have to keep the original ones.
    if (worded != own)
        AppDiagnosticsLogger::instance().error(u"servers", u"Server request failed", own);
    return worded.isEmpty() ? own : worded;
}

// What a write threw, handed back instead of thrown, so that the caller settles its own state
// (the loading flag, the listeners) before it passes the failure on.
struct WriteOutcome
{
    std::exception_ptr failure;
};

// Lets a caller await a write and still run its own clean-up in a straight line. The exception is
// carried as a value, so the caller has to look at it; ignoring the outcome would lose the
// failure.
QCoro::Task<WriteOutcome> outcomeOf(QCoro::Task<> writing)
{
    try {
        co_await std::move(writing);
    } catch (...) {
        co_return WriteOutcome{std::current_exception()};
    }
    co_return WriteOutcome{};
}

// The adapter is shared with each call, so that a call that outlives its time limit still has it.
QCoro::Task<std::optional<QString>> fetchServerNameVia(Adapter adapter, ServerAuthSession session)
{
    auto nameRequest = adapter->fetchServerName(session);
    std::optional<QString> name = co_await std::move(nameRequest);
    co_return name;
}

QCoro::Task<QList<DomainInfo>> fetchDomainsVia(Adapter adapter, ServerAuthSession session)
{
    auto domainsRequest = adapter->fetchDomains(session);
    QList<DomainInfo> domains = co_await std::move(domainsRequest);
    co_return domains;
}

QCoro::Task<QList<LibraryInfo>> fetchLibrariesVia(Adapter adapter, ServerAuthSession session)
{
    auto librariesRequest = adapter->fetchLibraries(session);
    QList<LibraryInfo> libraries = co_await std::move(librariesRequest);
    co_return libraries;
}

// The session whose requests a time limit can abort.
ServerAuthSession under(ServerAuthSession session, const CancelToken &cancel)
{
    session.cancel = cancel;
    return session;
}

// Builds a session from saved data without logging in again, so the token must still be accepted
// by the server. A scheme other than http or https is replaced by https.
ServerAuthSession sessionOf(const ServerProfile &profile)
{
    const QUrl parsed(trimText(profile.baseUrl));
    const QString scheme = trimText(parsed.scheme()).toLower();
    return ServerAuthSession{trimText(profile.token), trimText(profile.baseUrl), trimText(profile.userId),
                             profile.apiPrefix,
                             scheme == u"http" || scheme == u"https" ? scheme : QStringLiteral("https")};
}

// The address as the user typed it, with a separately typed port, so that a server saved after a
// failed login keeps the port it must be reached on.
QString typedAddress(const QString &address, const std::optional<QString> &port, const QString &scheme)
{
    const QString base = normalizeServerBaseUrl(normalizeUrl(address, scheme));
    const QString portText = port ? trimText(*port) : QString();
    // Without a separate port the normalized address is already the result.
    if (portText.isEmpty())
        return base;
    bool ok = false;
    const int number = portText.toInt(&ok);
    QUrl url(base);
    if (!ok || number < 1 || number > 65535 || !url.isValid() || url.host().isEmpty() || url.port() != -1)
        return base;
    url.setPort(number);
    return normalizeServerBaseUrl(url.toString(QUrl::FullyEncoded));
}

// The user id is required as well, so a server saved after a failed login, which has no token or
// user id, does not qualify.
bool hasCredentials(const ServerProfile &profile)
{
    return !isBlank(profile.baseUrl) && !isBlank(profile.token) && !isBlank(profile.userId);
}

} // namespace

// ---- Adding an Emby-like server

QCoro::Task<std::optional<QString>> ServerSessions::addServer(std::optional<QString> displayName, QString address,
                                                        std::optional<QString> iconUrl, QString password,
                                                        std::optional<QString> port, std::optional<QString> remark,
                                                        QString scheme, QString username, MediaServerType serverType,
                                                        std::optional<QList<CustomDomain>> customDomains, bool activate)
{
    // Runs in three stages: log in and save; on failure, save the server with its error instead;
    // and, if asked, activate it. The pointer is tested after each wait, because this object may
    // be gone when the coroutine resumes.
    const QPointer<ServerSessions> self(this);
    m_state.m_loading = true;
    m_state.m_stored.setError({});
    m_state.notify();
    // "user:password@" typed into the address moves to the user name and password, so neither
    // the saved address nor a failure text carries it.
    if (const AddressUserInfo typed = takeUserInfo(address, isBlank(scheme) ? u"https"_qs : trimText(scheme));
        typed.found) {
        // Text typed in the separate fields wins over the address, each field on its own. With
        // "u1:p1@host", user field "u2" and an empty password field, the login uses u2 with p1.
        if (trimText(username).isEmpty())
            username = typed.username;
        if (password.isEmpty())
            password = typed.password;
    }
    const QString user = trimText(username);
    const std::optional<QString> remarkText = trimmedOrNone(remark);
    const std::optional<QString> name = trimmedOrNone(displayName);
    // Three cases: no icon passed leaves the profile's icon alone, an empty one clears it, and any
    // other text replaces it.
    const std::optional<QString> icon = iconUrl ? std::optional<QString>(trimText(*iconUrl)) : std::nullopt;
    const auto applyIcon = [&icon](ServerProfile &profile) {
        if (icon)
            profile.iconUrl = icon->isEmpty() ? std::nullopt : icon;
    };

    // The loading flag is already on at this point, so this early exit has to switch it off and
    // notify by itself.
    if (!isEmbyLike(serverType)) {
        m_state.m_stored.setError(u"Use the dedicated login flow for " + label(serverType) + u".");
        m_state.m_loading = false;
        m_state.notify();
        co_return std::nullopt;
    }

    const Adapter adapter(ServerAdapterFactory::forLogin(m_state.deviceId(), serverType));
    // Activation gives way to a leave or enter made while this add was waiting.
    const quint64 generation = m_state.m_serverGeneration;
    // Declared outside the try block because the activation stage uses the same login.
    ServerAuthSession session;
    QString savedId;
    QString loginFailure, loginShown;
    try {
        auto login = adapter->authenticate(ServerLoginRequest{address, user, password, port, scheme});
        session = co_await std::move(login);
        if (!self)
            co_return std::nullopt;
        std::optional<QString> serverName;
        // An inner try of its own: a name lookup that fails or times out must not turn a
        // successful login into a failed one.
        try {
            const CancelToken nameCancel = CancelToken::create();
            auto nameLookup = withTimeout(fetchServerNameVia(adapter, under(session, nameCancel)), serverNameLimit,
                                          *m_state.m_clock, nameCancel);
            serverName = co_await std::move(nameLookup);
            if (!self)
                co_return std::nullopt;
        } catch (...) {
            if (!self)
                co_return std::nullopt;
        }
        const std::optional<QString> trimmedServerName = trimmedOrNone(serverName);

        // Looked up after the last wait, replaced without another wait in between.
        const auto found = std::find_if(m_state.m_servers.begin(), m_state.m_servers.end(), [&](const ServerProfile &p) {
            // Compares with the address that the login returned, which may differ from the one
            // typed.
            return p.serverType == serverType && p.baseUrl == session.baseUrl;
        });
        ServerProfile profile;
        // Starts from an empty profile and carries over only what the user has set up, plus the
        // id. An error recorded earlier is therefore gone after a successful login.
        if (found != m_state.m_servers.end()) {
            profile.id = found->id;
            profile.iconUrl = found->iconUrl;
            profile.hiddenLibraries = found->hiddenLibraries;
            profile.domainRemarks = found->domainRemarks;
            profile.customDomains = found->customDomains;
        } else {
            profile.id = m_state.randomId();
        }
        profile.serverType = serverType;
        // The typed name comes first, then the server's own name, then a suggestion made from the
        // address.
        profile.name = name ? *name : trimmedServerName.value_or(suggestServerName(session.baseUrl));
        profile.baseUrl = session.baseUrl;
        profile.token = session.token;
        profile.userId = session.userId;
        profile.apiPrefix = session.apiPrefix;
        profile.username = user;
        profile.remark = remarkText;
        applyIcon(profile);
        if (customDomains && !customDomains->isEmpty())
            mergeCustomDomains(profile, *customDomains);
        if (found != m_state.m_servers.end())
            *found = profile;
        else
            m_state.m_servers.append(profile);
        savedId = profile.id;
        co_await m_state.persistServers();
        if (!self)
            co_return std::nullopt;
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        // A text that is not empty is what marks the failure below, so an empty one has to be
        // filled in, or the failure would pass for a success. The rest of the handling sits
        // outside the catch block because C++ does not allow co_await inside one.
        loginFailure = failureText();
        if (loginFailure.isEmpty())
            loginFailure = QStringLiteral("unknown error");
        loginShown = shownFailure(m_state.m_stored.values(), loginFailure);
    }
    if (!loginFailure.isEmpty()) {
        // The server stays in the list with its failure, so the user sees what went wrong.
        const QString text = loginFailure;
        m_state.m_stored.setError(loginShown);
        const std::optional<int> code = extractHttpStatusCode(text);
        // The address named in the failure text is preferred over the typed one, and it decides
        // whether an existing entry is updated or a new one is added.
        const QString failedAddress = tryExtractAuthBaseUrl(text).value_or(typedAddress(address, port, scheme));
        ServerProfile *existing = nullptr;
        for (ServerProfile &p : m_state.m_servers) {
            if (p.serverType == serverType && p.baseUrl == failedAddress) {
                existing = &p;
                break;
            }
        }
        // A known server only gets the failure noted: its token, user name and name stay, so a
        // mistyped password does not destroy a login that works.
        if (existing) {
            existing->lastErrorCode = code;
            existing->lastErrorMessage = text;
            savedId = existing->id;
        } else {
            ServerProfile profile;
            profile.id = m_state.randomId();
            profile.serverType = serverType;
            profile.baseUrl = failedAddress;
            profile.name = name.value_or(suggestServerName(failedAddress));
            profile.username = user;
            profile.remark = remarkText;
            applyIcon(profile);
            // Without a login there is no session to take the prefix from, so it is set by type:
            // empty for Jellyfin, "emby" for the others.
            profile.apiPrefix = serverType == MediaServerType::Jellyfin ? QString() : QStringLiteral("emby");
            profile.lastErrorCode = code;
            profile.lastErrorMessage = text;
            if (customDomains && !customDomains->isEmpty())
                mergeCustomDomains(profile, *customDomains);
            m_state.m_servers.append(profile);
            savedId = profile.id;
        }
        const WriteOutcome stored = co_await outcomeOf(m_state.persistServers());
        if (!self)
            co_return std::nullopt;
        const std::exception_ptr storeFailure = stored.failure;
        // The flag goes off before a write failure is passed on, so listeners do not stay in the
        // loading state.
        m_state.m_loading = false;
        m_state.notify();
        if (storeFailure)
            std::rethrow_exception(storeFailure);
        // The id is returned although the login failed. A caller learns of the failure from the
        // state's error or the profile, not from the result.
        co_return savedId;
    }

    if (activate) {
        // Both requests start now; the libraries' limit counts from the end of the routes' wait.
        const CancelToken domainsCancel = CancelToken::create();
        // Each request has its own token, so that running out of time on the routes does not abort
        // the libraries.
        const CancelToken librariesCancel = CancelToken::create();
        auto domainsTask = fetchDomainsVia(adapter, under(session, domainsCancel));
        auto librariesTask = fetchLibrariesVia(adapter, under(session, librariesCancel));
        QList<DomainInfo> domains;
        // The routes are optional: when they fail or time out, activation goes on with an empty
        // list.
        try {
            auto domainsWait = withTimeout(std::move(domainsTask), domainsLimit, *m_state.m_clock, domainsCancel);
            domains = co_await std::move(domainsWait);
            if (!self)
                co_return std::nullopt;
        } catch (...) {
            if (!self)
                co_return std::nullopt;
        }
        QString activationFailure, activationShown;
        try {
            // The libraries are required for activation. If the routes use up their 8 seconds,
            // this limit of 12 ends 20 seconds after both requests started.
            auto librariesWait = withTimeout(std::move(librariesTask), librariesLimit, *m_state.m_clock, librariesCancel);
            const QList<LibraryInfo> libraries = co_await std::move(librariesWait);
            if (!self)
                co_return std::nullopt;
            // If the user entered or left a server since this add began, the answers are dropped.
            // The new server stays saved, but the active one is not replaced.
            if (generation == m_state.m_serverGeneration) {
                m_state.m_activeServerId = savedId;
                // Raised together with the change of server, so that loads still running for the
                // previous one no longer count as current.
                ++m_state.m_serverGeneration;
                m_state.m_domains = domains;
                m_state.m_libraries = libraries;
                m_state.m_content.dropPerServerContent();
                // The statistics and the home load of the previous server must not show here.
                m_state.m_content.resetPerServerCaches();
                m_state.setActiveServerIdKey(savedId);
            }
        } catch (...) {
            if (!self)
                co_return std::nullopt;
            activationFailure = failureText();
            if (activationFailure.isEmpty())
                activationFailure = QStringLiteral("unknown error");
            activationShown = shownFailure(m_state.m_stored.values(), activationFailure);
        }
        if (!activationFailure.isEmpty()) {
            const QString text = activationFailure;
            m_state.m_stored.setError(activationShown);
            // Looked up again by id, as the list may have changed during the waits. If the server
            // was removed meanwhile, there is nothing to record or save.
            if (ServerProfile *profile = m_state.findServer(savedId)) {
                m_state.recordServerFailure(*profile, text);
                const WriteOutcome stored = co_await outcomeOf(m_state.persistServers());
                if (!self)
                    co_return std::nullopt;
                const std::exception_ptr storeFailure = stored.failure;
                // Only the failed write is thrown. The activation failure itself stays in the
                // state's error, and the method still returns the id of the saved server.
                if (storeFailure) {
                    m_state.m_loading = false;
                    m_state.notify();
                    std::rethrow_exception(storeFailure);
                }
            }
        }
    }
    m_state.m_loading = false;
    m_state.notify();
    co_return savedId;
}

// ---- Entering and the start-up check

QCoro::Task<bool> ServerSessions::enterServer(QString serverId)
{
    // Returns true when the server is the active one at the end. Libraries are fetched before
    // anything is switched, so a failed entry leaves the previous server in use.
    const QPointer<ServerSessions> self(this);
    // Points into the server list, so it holds only until the list can change, which means up to
    // the first notification or wait.
    const ServerProfile *found = m_state.findServer(serverId);
    if (!found)
        co_return false;
    if (found->serverType == MediaServerType::Plex) {
        m_state.m_stored.setError(plexNotSupported.toString());
        m_state.notify();
        co_return false;
    }
    // Entering the active server again succeeds at once, without a new request.
    if (m_state.m_activeServerId == serverId)
        co_return true;
    // Servers that are not Emby-like, such as WebDAV, and those with an incomplete login are
    // switched to directly, with no routes and no libraries. As this comes before the loading
    // check, it also works while a load is running.
    if (!isEmbyLike(found->serverType) || !hasCredentials(*found)) {
        m_state.switchToServer(serverId, {}, {});
        m_state.notify();
        co_return true;
    }
    if (m_state.m_loading)
        co_return false;
    // Taken before anyone is notified: a listener may change the list, and the profile with it.
    const ServerAuthSession session = sessionOf(*found);
    const Adapter adapter(ServerAdapterFactory::forLogin(m_state.deviceId(), found->serverType));
    // Cleared so that the code after the waits has to look the profile up again by id instead of
    // using an old pointer.
    found = nullptr;

    m_state.m_loading = true;
    m_state.m_stored.setError({});
    m_state.notify();
    // A leave or another enter while the answers are on their way wins over this one.
    const quint64 generation = m_state.m_serverGeneration;
    bool superseded = false;
    QString enterFailure, enterShown;
    try {
        // The libraries come first because they decide whether the entry succeeds; the routes are
        // requested only once they have arrived.
        const CancelToken librariesCancel = CancelToken::create();
        auto librariesWait = withTimeout(fetchLibrariesVia(adapter, under(session, librariesCancel)), librariesLimit,
                                         *m_state.m_clock, librariesCancel);
        const QList<LibraryInfo> libraries = co_await std::move(librariesWait);
        if (!self)
            co_return false;
        QList<DomainInfo> domains;
        // A failure here is swallowed and leaves the list of routes empty, which does not stop the
        // entry.
        try {
            const CancelToken domainsCancel = CancelToken::create();
            auto domainsWait = withTimeout(fetchDomainsVia(adapter, under(session, domainsCancel)), domainsLimit,
                                           *m_state.m_clock, domainsCancel);
            domains = co_await std::move(domainsWait);
            if (!self)
                co_return false;
        } catch (...) {
            if (!self)
                co_return false;
        }
        // If the profile vanished during the waits, the thrown error takes the same path as a
        // failed request, and the switch does not happen.
        ServerProfile *profile = m_state.findServer(serverId);
        if (!profile)
            throw StateError(QStringLiteral("The server was removed while it was being entered"));
        profile->lastErrorCode.reset();
        profile->lastErrorMessage.reset();
        // This is another wait, which is why the generation is compared only after it.
        co_await m_state.persistServers();
        if (!self)
            co_return false;
        if (generation == m_state.m_serverGeneration)
            m_state.switchToServer(serverId, domains, libraries);
        else
            superseded = true;
    } catch (...) {
        if (!self)
            co_return false;
        enterFailure = failureText();
        if (enterFailure.isEmpty())
            enterFailure = QStringLiteral("unknown error");
        enterShown = shownFailure(m_state.m_stored.values(), enterFailure);
    }
    if (!enterFailure.isEmpty()) {
        const QString text = enterFailure;
        // A server removed meanwhile has no profile to record on; the error is still shown through
        // the state.
        if (ServerProfile *profile = m_state.findServer(serverId))
            m_state.recordServerFailure(*profile, text);
        m_state.m_stored.setError(enterShown);
        const WriteOutcome stored = co_await outcomeOf(m_state.persistServers());
        if (!self)
            co_return false;
        const std::exception_ptr storeFailure = stored.failure;
        m_state.notify();
        m_state.m_loading = false;
        m_state.notify();
        // A failed write is thrown, while a failed entry is reported by the result false and the
        // state's error.
        if (storeFailure)
            std::rethrow_exception(storeFailure);
        co_return false;
    }
    if (superseded) {
        m_state.m_loading = false;
        m_state.notify();
        // Another action won, but it may have entered this very server, so the answer depends on
        // what is active now.
        co_return m_state.m_activeServerId == serverId;
    }
    m_state.notify();
    // Not awaited: the method finishes, and the loading flag goes off, without waiting for the
    // home content.
    startGuarded(m_state.m_content.loadHome(true));
    m_state.m_loading = false;
    m_state.notify();
    co_return true;
}

// Tries the saved login with one libraries request. Success clears the profile's old error;
// failure is recorded and the server is left. It does nothing while another load runs or when no
// usable Emby-like server is active.
QCoro::Task<> ServerSessions::validateActiveServerForDesktop()
{
    const QPointer<ServerSessions> self(this);
    const ServerProfile *active = m_state.activeProfile();
    if (m_state.m_loading || !active || !isEmbyLike(active->serverType) || !m_state.hasActiveServer())
        co_return;
    // Copied because the profile pointer may not outlive the wait; everything afterwards goes by
    // this id.
    const QString serverId = active->id;
    m_state.m_loading = true;
    m_state.notify();
    const ServerAuthSession session = sessionOf(*active);
    const Adapter adapter(ServerAdapterFactory::forLogin(m_state.deviceId(), active->serverType));
    QString failure, shown;
    try {
        const CancelToken librariesCancel = CancelToken::create();
        auto librariesWait = withTimeout(fetchLibrariesVia(adapter, under(session, librariesCancel)),
                                         validationLimit, *m_state.m_clock, librariesCancel);
        // The libraries themselves are thrown away, since only the success of the request counts.
        co_await std::move(librariesWait);
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        failure = failureText();
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
        shown = shownFailure(m_state.m_stored.values(), failure);
    }
    ServerProfile *profile = m_state.findServer(serverId);
    if (profile && !failure.isEmpty()) {
        m_state.recordServerFailure(*profile, failure);
        m_state.m_stored.setError(shown);
    } else if (profile) {
        profile->lastErrorCode.reset();
        profile->lastErrorMessage.reset();
    }
    // A server that refused the check is left before anything is saved: a store or keyring
    // failure must not keep the user in a workspace that cannot load. Only the checked server
    // is left, and only while it is still the one in use.
    if (!failure.isEmpty() && m_state.m_activeServerId == serverId) {
        // leaveServer does not clear the state's error, so the reason set above is still shown
        // after the server is left.
        co_await leaveServer();
        if (!self)
            co_return;
    }
    // A server removed during the check has nothing left to save.
    if (m_state.findServer(serverId)) {
        try {
            co_await m_state.persistServers();
            if (!self)
                co_return;
        } catch (...) {
            if (!self)
                co_return;
            // Logged rather than thrown, so the loading flag below still goes off and a failed
            // save does not count as a failed check.
            AppDiagnosticsLogger::instance().error(u"servers", u"Saving the server check failed", failureText());
        }
    }
    m_state.m_loading = false;
    m_state.notify();
}

// ---- Renewing credentials

QCoro::Task<> ServerSessions::updateServerPassword(QString serverId, QString password, std::optional<QString> username)
{
    // Tries the new login first and stores it only when it succeeds, so a wrong password leaves
    // the old token in place. Failures are recorded on the profile and then thrown to the caller.
    // Plex is the exception, as its token is stored without a request.
    const QPointer<ServerSessions> self(this);
    const ServerProfile *found = m_state.findServer(serverId);
    if (!found)
        co_return;
    // Checked trimmed, used as typed: adding a server hands passwords over unchanged too.
    if (isBlank(password))
        throw FormatError(QStringLiteral("Missing password"));
    // Without a new user name the saved one is used. It is copied along with the type and address,
    // because the profile pointer is not used after the notification below.
    const QString user = trimText(username.value_or(found->username));
    const MediaServerType type = found->serverType;
    const QString baseUrlText = found->baseUrl;

    m_state.m_loading = true;
    m_state.notify();
    std::exception_ptr failure;
    try {
        if (type == MediaServerType::WebDav) {
            if (user.isEmpty())
                throw FormatError(QStringLiteral("Missing username"));
            const QUrl root = WebDavApi::normalizeBaseUri(baseUrlText);
            {
                WebDavApi api(root, password, user);
                auto rootCheck = api.validateRoot();
                co_await std::move(rootCheck);
                if (!self)
                    co_return;
            }
            // Looked up again after the check. If the server was removed meanwhile, the new
            // password is simply not stored.
            if (ServerProfile *profile = m_state.findServer(serverId)) {
                profile->username = user;
                profile->baseUrl = root.toString(QUrl::FullyEncoded);
                profile->token = password;
                profile->userId.clear();
                profile->apiPrefix.clear();
            }
        } else if (type == MediaServerType::Plex) {
            // For Plex the password argument is the token itself. It is trimmed, as when the
            // server was added, whereas other passwords are used as typed.
            if (ServerProfile *profile = m_state.findServer(serverId))
                profile->token = trimText(password);
        } else {
            if (user.isEmpty())
                throw FormatError(QStringLiteral("Missing username"));
            const QString base = trimText(baseUrlText);
            if (base.isEmpty())
                throw FormatError(QStringLiteral("Missing server base url"));
            QUrl parsed(base);
            if (!parsed.isValid() || parsed.host().isEmpty()) {
                const QUrl withScheme(u"https://" + base);
                if (withScheme.isValid())
                    parsed = withScheme;
            }
            const QString parsedScheme = parsed.scheme().toLower();
            const QString scheme = parsedScheme == u"http" || parsedScheme == u"https" ? parsedScheme
                                                                                       : QStringLiteral("https");
            const int defaultPort = scheme == u"http" ? 80 : 443;
            std::optional<QString> port;
            if (parsed.port() > 0 && parsed.port() != defaultPort)
                port = QString::number(parsed.port());
            QString host = base;
            if (!parsed.host().isEmpty() && (parsedScheme == u"http" || parsedScheme == u"https")) {
                // The saved full address: the login then tries that scheme only, so a saved
                // https server never gets its password over http.
                host = parsed.toString(QUrl::FullyEncoded);
            } else if (!parsed.host().isEmpty()) {
                // Reached only with a scheme other than http or https, which is dropped here: host
                // and path remain, and a lone "/" is left out.
                const QString path = parsed.path(QUrl::FullyEncoded);
                host = parsed.host() + (path == u"/" ? QString() : path);
            }
            const Adapter adapter(ServerAdapterFactory::forLogin(m_state.deviceId(), type));
            auto login = adapter->authenticate(ServerLoginRequest{host, user, password, port, scheme});
            const ServerAuthSession session = co_await std::move(login);
            if (!self)
                co_return;
            // The address, token, user id and prefix all come from the new session and are
            // replaced together, so the profile does not mix two logins.
            if (ServerProfile *profile = m_state.findServer(serverId)) {
                profile->username = user;
                profile->baseUrl = session.baseUrl;
                profile->token = session.token;
                profile->userId = session.userId;
                profile->apiPrefix = session.apiPrefix;
            }
        }
        if (ServerProfile *profile = m_state.findServer(serverId)) {
            profile->lastErrorCode.reset();
            profile->lastErrorMessage.reset();
        }
        // The state's error is touched only for the active server, here and in the failure branch;
        // renewing another server leaves what is shown now as it is.
        if (m_state.m_activeServerId == serverId)
            m_state.m_stored.setError({});
    } catch (...) {
        if (!self)
            co_return;
        // Kept for the end of the method, so that the failure is saved on the profile and the
        // loading flag goes off before the caller sees it.
        failure = std::current_exception();
        const QString text = failureText();
        if (ServerProfile *profile = m_state.findServer(serverId))
            m_state.recordServerFailure(*profile, text);
        if (m_state.m_activeServerId == serverId)
            m_state.m_stored.setError(shownFailure(m_state.m_stored.values(), text));
    }
    // Runs after success and failure alike, to save either the new login or the recorded error.
    const WriteOutcome stored = co_await outcomeOf(m_state.persistServers());
    if (!self)
        co_return;
    const std::exception_ptr storeFailure = stored.failure;
    m_state.m_loading = false;
    m_state.notify();
    // When both the login and the write failed, the login's failure is the one thrown.
    if (failure)
        std::rethrow_exception(failure);
    if (storeFailure)
        std::rethrow_exception(storeFailure);
}

} // namespace tavimo
