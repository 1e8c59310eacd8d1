// Saved servers: the stored list and its secrets, the active server, entering, leaving and
// editing servers.
#include "state/app_state.h"

#include <QPointer>

#include "core/app_diagnostics_logger.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "server_api/services/emby_api.h"
#include "server_api/services/webdav_api.h"
#include "state/server_url_rules.h"
#include "state/task_timeout.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace tavimo {

using namespace std::chrono_literals;

namespace {

constexpr QStringView logCategory = u"servers";
constexpr auto domainsLimit = 8s;
constexpr auto librariesLimit = 12s;

QString failureText() { return describeException(std::current_exception()); }

bool isBlank(const QString &text) { return trimText(text).isEmpty(); }

std::optional<QString> presentOrNone(const QString &text)
{
    return isBlank(text) ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = trimText(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QCoro::Task<QList<DomainInfo>> fetchDomainsWith(std::shared_ptr<EmbyApi> api, QString baseUrl, QString token)
{
    auto domainsRequest = api->fetchDomains(baseUrl, token);
    QList<DomainInfo> out = co_await std::move(domainsRequest);
    co_return out;
}

QCoro::Task<QList<LibraryInfo>> fetchLibrariesWith(std::shared_ptr<EmbyApi> api, QString baseUrl, QString token,
                                                   QString userId)
{
    auto librariesRequest = api->fetchLibraries(baseUrl, token, userId);
    QList<LibraryInfo> out = co_await std::move(librariesRequest);
    co_return out;
}

} // namespace

QString AppState::serverSecretName(const QString &serverId) { return u"serverSecret_v1:" + serverId; }

// ---- Lookups and the active server

ServerProfile *AppState::findServer(const QString &id)
{
    auto it = std::find_if(m_servers.begin(), m_servers.end(), [&id](const ServerProfile &p) { return p.id == id; });
    return it == m_servers.end() ? nullptr : &*it;
}

const ServerProfile *AppState::findServer(const QString &id) const
{
    auto it = std::find_if(m_servers.cbegin(), m_servers.cend(), [&id](const ServerProfile &p) { return p.id == id; });
    return it == m_servers.cend() ? nullptr : &*it;
}

std::optional<ServerProfile> AppState::serverById(const QString &id) const
{
    const ServerProfile *p = findServer(id);
    return p ? std::optional<ServerProfile>(*p) : std::nullopt;
}

std::optional<ServerProfile> AppState::activeServer() const
{
    const ServerProfile *p = activeProfile();
    return p ? std::optional<ServerProfile>(*p) : std::nullopt;
}

std::optional<QString> AppState::baseUrl() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->baseUrl) : std::nullopt;
}

std::optional<QString> AppState::token() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->token) : std::nullopt;
}

std::optional<QString> AppState::userId() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->userId) : std::nullopt;
}

MediaServerType AppState::serverType() const
{
    const ServerProfile *p = activeProfile();
    return p ? p->serverType : MediaServerType::Emby;
}

QString AppState::apiPrefix() const
{
    const ServerProfile *p = activeProfile();
    return p ? p->apiPrefix : QStringLiteral("emby");
}

bool AppState::hasActiveServer() const
{
    const ServerProfile *p = activeProfile();
    return p && isEmbyLike(p->serverType) && baseUrl() && token() && userId();
}

std::optional<AppState::ActiveCredentials> AppState::activeCredentials() const
{
    const ServerProfile *p = activeProfile();
    if (!p || isBlank(p->baseUrl) || isBlank(p->token) || isBlank(p->userId))
        return std::nullopt;
    return ActiveCredentials{p->id,         trimText(p->baseUrl), trimText(p->token), trimText(p->userId),
                             p->apiPrefix, p->serverType,        m_serverGeneration};
}

bool AppState::stillCurrent(const ActiveCredentials &credentials) const
{
    return credentials.generation == m_serverGeneration && m_activeServerId == credentials.serverId;
}

std::shared_ptr<EmbyApi> AppState::makeEmbyApi(const QString &baseUrl, const QString &apiPrefix, MediaServerType type,
                                               const CancelToken &cancel)
{
    EmbyApi::Options options;
    options.cancel = cancel;
    options.apiPrefix = apiPrefix;
    options.deviceId = deviceId();
    options.serverType = type;
    return std::make_shared<EmbyApi>(baseUrl, QStringLiteral("https"), options);
}

AppState::ActiveSnapshot AppState::activeSnapshot() const
{
    const ServerProfile *p = activeProfile();
    if (!p)
        return {};
    return ActiveSnapshot{p->id, p->serverType, baseUrl(), token(), userId()};
}

void AppState::notify()
{
    emit changed();
    const ActiveSnapshot now = activeSnapshot();
    if (now != m_lastActiveSnapshot) {
        m_lastActiveSnapshot = now;
        emit activeServerChanged();
    }
}

void AppState::recordServerFailure(ServerProfile &profile, const QString &text)
{
    profile.lastErrorMessage = text;
    profile.lastErrorCode = extractHttpStatusCode(text);
}

void AppState::setActiveServerIdKey(const std::optional<QString> &id)
{
    const bool ok = id ? m_store.setString(activeServerIdKey, *id) : m_store.remove(activeServerIdKey);
    if (!ok)
        throw AppError(u"Could not save the setting " + activeServerIdKey + u": " + m_lastWriteFailure);
}

// ---- The stored list

QCoro::Task<> AppState::persistServers()
{
    // Secrets first, so that no saved profile is ever without its secret somewhere. Another
    // change may land while a secret is written; the list is written as it stands after the last
    // wait, so an overlapping write can never put back an older list.
    QList<ServerProfile> snapshot;
    for (;;) {
        snapshot = m_servers;
        for (const ServerProfile &p : snapshot) {
            if (p.token.isEmpty() || m_storedServerSecrets.value(p.id) == p.token)
                continue;
            const QString name = serverSecretName(p.id);
            const QString secret = p.token;
            auto secretWrite = m_secrets.write(name, secret);
            co_await std::move(secretWrite);
            m_storedServerSecrets.insert(p.id, secret);
        }
        if (snapshot == m_servers)
            break;
    }

    QByteArray text = "[";
    for (const ServerProfile &p : snapshot) {
        if (text.size() > 1)
            text += ',';
        text += p.toJsonText(/*withToken=*/false);
    }
    text += ']';

    m_lastWriteFailure.clear();
    if (!m_store.setString(serversKey, QString::fromUtf8(text)))
        throw AppError(u"Could not save the setting " + serversKey + u": " + m_lastWriteFailure);

    QStringList stale;
    for (auto it = m_storedServerSecrets.cbegin(); it != m_storedServerSecrets.cend(); ++it) {
        const auto kept = std::find_if(snapshot.cbegin(), snapshot.cend(),
                                       [&it](const ServerProfile &p) { return p.id == it.key(); });
        if (kept == snapshot.cend() || kept->token.isEmpty())
            stale.append(it.key());
    }
    for (const QString &id : std::as_const(stale)) {
        // A change during an earlier removal may have brought the profile back with a secret.
        if (const ServerProfile *back = findServer(id); back && !back->token.isEmpty())
            continue;
        const QString name = serverSecretName(id);
        auto secretRemoval = m_secrets.remove(name);
        co_await std::move(secretRemoval);
        m_storedServerSecrets.remove(id);
    }
}

QCoro::Task<std::optional<QString>> AppState::readServerSecret(QString serverId)
{
    const QString name = serverSecretName(serverId);
    auto secretRead = m_secrets.read(name);
    std::optional<QString> secret = co_await std::move(secretRead);
    co_return secret;
}

void AppState::keepUnreadableServerEntries(const QJsonArray &entries)
{
    // Kept beside the settings file so that nothing the user saved is lost without a trace.
    const QFileInfo settings(m_store.path());
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString path = settings.dir().filePath(u"servers_v1.unreadable-" + stamp + u".json");
    QSaveFile file(path);
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        file.write(QJsonDocument(entries).toJson());
        saved = file.commit();
    }
    AppDiagnosticsLogger::instance().warn(logCategory, u"Unreadable saved server entries skipped",
                                          {{QStringLiteral("count"), QString::number(entries.size())},
                                           {QStringLiteral("keptAt"), saved ? path : QStringLiteral("(not saved)")}});
}

QCoro::Task<> AppState::loadSavedServers()
{
    m_servers.clear();
    m_storedServerSecrets.clear();

    // Step 33: the saved list.
    const QString text = m_store.getString(serversKey).value_or(QString());
    bool hadClearTokens = false;
    if (!isBlank(text)) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        QJsonArray unreadable;
        if (parseError.error == QJsonParseError::NoError && doc.isArray()) {
            for (const QJsonValue &entry : doc.array()) {
                if (!entry.isObject())
                    continue;
                const QJsonObject object = entry.toObject();
                ServerProfile profile;
                try {
                    profile = ServerProfile::fromJson(object);
                } catch (const FormatError &) {
                    // One bad entry must not take the entries after it (and their secrets) along.
                    unreadable.append(entry);
                    continue;
                }
                if (profile.id.isEmpty() || profile.baseUrl.isEmpty())
                    continue;
                if (!profile.token.isEmpty()) {
                    hadClearTokens = true;
                } else if (!m_secretsDeferred) {
                    try {
                        const QString name = serverSecretName(profile.id);
                        auto secretRead = m_secrets.read(name);
                        const std::optional<QString> secret = co_await std::move(secretRead);
                        profile.token = secret.value_or(QString());
                        if (secret)
                            m_storedServerSecrets.insert(profile.id, profile.token);
                    } catch (const std::exception &e) {
                        m_secretReadFailed = true;
                        AppDiagnosticsLogger::instance().error(logCategory, u"Server secret read failed",
                                                               QString::fromUtf8(e.what()));
                    }
                }
                m_servers.append(profile);
            }
        }
        if (!unreadable.isEmpty())
            keepUnreadableServerEntries(unreadable);
    }
    m_clearTokensPending = hadClearTokens && m_secretsDeferred;
    if (hadClearTokens && !m_secretsDeferred) {
        try {
            co_await persistServers();
        } catch (...) {
            // The clear text stays where it is until the next start can move it.
            AppDiagnosticsLogger::instance().error(logCategory, u"Server secret migration failed", failureText());
        }
    }

    // Step 34: the single server of earlier versions.
    const std::optional<QString> legacyBase = m_store.getString(QStringLiteral("baseUrl"));
    const std::optional<QString> legacyToken = m_store.getString(QStringLiteral("token"));
    const std::optional<QString> legacyUser = m_store.getString(QStringLiteral("userId"));
    if (m_servers.isEmpty() && legacyBase && legacyToken && legacyUser) {
        ServerProfile profile;
        profile.id = randomId();
        profile.baseUrl = *legacyBase;
        profile.token = *legacyToken;
        profile.userId = *legacyUser;
        const QUrl parsed(*legacyBase);
        profile.name = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : *legacyBase;
        for (const QString &id : m_store.getStringList(QStringLiteral("hiddenLibs")).value_or(QStringList{})) {
            if (!profile.hiddenLibraries.contains(id))
                profile.hiddenLibraries.append(id);
        }
        m_servers.append(profile);
        if (m_secretsDeferred) {
            m_legacyTokenPending = true;
        } else {
            try {
                co_await persistServers();
                m_store.remove(QStringLiteral("token"));
            } catch (...) {
                AppDiagnosticsLogger::instance().error(logCategory, u"Legacy server migration failed", failureText());
            }
        }
    }

    // Step 35: the active server and its cached content.
    m_activeServerId = m_store.getString(activeServerIdKey);
    if (m_activeServerId && !findServer(*m_activeServerId)) {
        m_activeServerId.reset();
        m_store.remove(activeServerIdKey);
    }
    if (const ServerProfile *active = activeProfile(); active && isEmbyLike(active->serverType))
        restoreServerCaches(active->id);
    m_lastActiveSnapshot = activeSnapshot();
}

QCoro::Task<> AppState::replaceServers(QList<ServerProfile> servers, std::optional<QString> activeServerId)
{
    m_servers = servers;
    m_activeServerId = activeServerId && findServer(trimText(*activeServerId))
        ? std::optional<QString>(trimText(*activeServerId))
        : std::nullopt;
    ++m_serverGeneration;
    m_domains.clear();
    m_libraries.clear();
    dropPerServerContent();
    resetPerServerCaches();
    m_error.clear();
    m_loading = false;
    co_await persistServers();
    setActiveServerIdKey(m_activeServerId);
    notify();
}

// ---- Active server: switching, leaving, removing

void AppState::dropPerServerContent()
{
    m_itemsCache.clear();
    m_itemTotals.clear();
    m_homeSections.clear();
    m_continueWatching.reset();
    m_continueWatchingLoad.reset();
}

void AppState::resetPerServerCaches()
{
    m_homeLoad.reset();
    m_mediaStats.reset();
    m_mediaStatsLoad.reset();
}

void AppState::switchToServer(const QString &serverId, QList<DomainInfo> domains, QList<LibraryInfo> libraries)
{
    m_activeServerId = serverId;
    ++m_serverGeneration;
    m_domains = domains;
    m_libraries = libraries;
    dropPerServerContent();
    resetPerServerCaches();
    m_error.clear();
    setActiveServerIdKey(serverId);
    const ServerProfile *active = activeProfile();
    if (active && isEmbyLike(active->serverType)) {
        restoreServerCaches(serverId);
        if (!libraries.isEmpty()) {
            m_libraries = libraries;
            persistLibrariesCache();
        }
    }
}

QCoro::Task<> AppState::leaveServer()
{
    m_activeServerId.reset();
    ++m_serverGeneration;
    m_domains.clear();
    m_libraries.clear();
    dropPerServerContent();
    resetPerServerCaches();
    m_store.remove(activeServerIdKey);
    notify();
    co_return;
}

QCoro::Task<> AppState::removeServer(QString serverId)
{
    const auto it = std::find_if(m_servers.begin(), m_servers.end(),
                                 [&serverId](const ServerProfile &p) { return p.id == serverId; });
    if (it == m_servers.end())
        co_return;
    const bool wasActive = m_activeServerId == serverId;
    m_servers.erase(it);
    co_await persistServers();
    if (wasActive)
        co_await leaveServer();
    else
        notify();
}

QCoro::Task<> AppState::refreshDomains()
{
    const std::optional<QString> base = baseUrl();
    const std::optional<QString> secret = token();
    if (!base || !secret)
        co_return;
    const QString serverId = m_activeServerId.value_or(QString());
    const quint64 generation = m_serverGeneration;
    m_loading = true;
    notify();
    const CancelToken cancel = CancelToken::create();
    auto api = makeEmbyApi(*base, apiPrefix(), serverType(), cancel);
    try {
        QList<DomainInfo> domains;
        try {
            auto domainsWait = withTimeout(fetchDomainsWith(api, *base, *secret), domainsLimit, *m_clock, cancel);
            domains = co_await std::move(domainsWait);
        } catch (const NetworkError &e) {
            if (e.kind() != NetworkError::Kind::Timeout)
                throw;
        }
        if (generation == m_serverGeneration && m_activeServerId == serverId)
            m_domains = domains;
        m_error.clear();
    } catch (...) {
        m_error = failureText();
    }
    m_loading = false;
    notify();
}

QCoro::Task<> AppState::refreshLibraries()
{
    const std::optional<QString> base = baseUrl();
    const std::optional<QString> secret = token();
    if (!base || !secret)
        co_return;
    const QPointer<AppState> self(this); // the desktop home starts this load without waiting
    const QString serverId = m_activeServerId.value_or(QString());
    const quint64 generation = m_serverGeneration;
    const auto current = [this, generation, &serverId] {
        return generation == m_serverGeneration && m_activeServerId == serverId;
    };
    m_loading = true;
    notify();
    const CancelToken cancel = CancelToken::create();
    auto api = makeEmbyApi(*base, apiPrefix(), serverType(), cancel);
    try {
        std::optional<QString> user = userId();
        if (!user && isEmbyLike(serverType())) {
            auto userIdRequest = api->fetchCurrentUserId(*base, *secret);
            const std::optional<QString> found = co_await std::move(userIdRequest);
            if (!self)
                co_return;
            if (found && !isBlank(*found) && current()) {
                activeProfile()->userId = trimText(*found);
                co_await persistServers();
                if (!self)
                    co_return;
                user = userId();
            }
        }
        if (user) {
            auto librariesWait = withTimeout(fetchLibrariesWith(api, *base, *secret, *user), librariesLimit, *m_clock,
                                             cancel);
            const QList<LibraryInfo> libraries = co_await std::move(librariesWait);
            if (!self)
                co_return;
            if (current()) {
                m_libraries = libraries;
                persistLibrariesCache();
                m_itemsCache.clear();
            }
            m_error.clear();
        }
    } catch (...) {
        if (!self)
            co_return;
        m_error = failureText();
    }
    m_loading = false;
    notify();
}

bool AppState::isLibraryHidden(const QString &libraryId) const
{
    const ServerProfile *p = activeProfile();
    return p && p->hiddenLibraries.contains(libraryId);
}

QCoro::Task<> AppState::toggleLibraryHidden(QString libraryId)
{
    ServerProfile *p = activeProfile();
    if (!p)
        co_return;
    if (!p->hiddenLibraries.removeOne(libraryId))
        p->hiddenLibraries.append(libraryId);
    co_await persistServers();
    notify();
}

void AppState::sortLibrariesByName()
{
    std::stable_sort(m_libraries.begin(), m_libraries.end(),
                     [](const LibraryInfo &a, const LibraryInfo &b) { return a.name < b.name; });
    notify();
}

// ---- Editing saved servers

QString AppState::routeKey(const ServerProfile &profile, const QString &url) const
{
    const QString trimmed = trimText(url);
    if (profile.serverType == MediaServerType::WebDav) {
        try {
            return trimText(WebDavApi::normalizeBaseUri(trimmed).toString(QUrl::FullyEncoded));
        } catch (const FormatError &) {
            return trimmed;
        }
    }
    return trimText(normalizeServerBaseUrl(normalizeUrl(trimmed)));
}

QCoro::Task<> AppState::updateServerRoute(QString serverId, QString routeUrl)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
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
    const QString next = profile->serverType == MediaServerType::WebDav
        ? WebDavApi::normalizeBaseUri(route).toString(QUrl::FullyEncoded)
        : normalizeServerBaseUrl(normalizeUrl(route));
    if (!isValidHttpUrl(next))
        throw FormatError(u"Invalid route url: " + route);

    const QString nextTrimmed = trimText(next);
    const auto isCustomRoute = [this, profile](const QString &key) {
        return std::any_of(profile->customDomains.cbegin(), profile->customDomains.cend(),
                           [&](const CustomDomain &d) { return !isBlank(d.url) && routeKey(*profile, d.url) == key; });
    };
    // Leaving the login address for a custom route keeps that address as a route too.
    if (isCustomRoute(nextTrimmed)) {
        const QString previous = routeKey(*profile, old);
        if (!previous.isEmpty() && previous != nextTrimmed && isValidHttpUrl(previous) && !isCustomRoute(previous))
            profile->customDomains.append(CustomDomain{previous, previous});
    }
    profile->baseUrl = next;
    if (typed.found) {
        profile->username = typed.username;
        profile->token = typed.password;
    }
    profile->lastErrorCode.reset();
    profile->lastErrorMessage.reset();
    if (m_activeServerId == serverId)
        m_error.clear();
    co_await persistServers();
    notify();
}

QCoro::Task<> AppState::setBaseUrl(QString routeUrl)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeUpdate = updateServerRoute(id, routeUrl);
    co_await std::move(routeUpdate);
}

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
    co_await persistServers();
    notify();
}

QCoro::Task<> AppState::addCustomDomainForServer(QString name, std::optional<QString> remark, QString serverId,
                                                 QString url)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    if (takeUserInfo(url).found)
        throw FormatError(routeUserInfoRefused.toString());
    const QString normalized = normalizeUrl(url);
    if (!isValidHttpUrl(normalized))
        throw AppError(u"线路地址不合法：" + url);
    const QString routeName = isBlank(name) ? normalized : trimText(name);
    profile->customDomains.removeIf([&normalized](const CustomDomain &d) { return d.url == normalized; });
    profile->customDomains.append(CustomDomain{routeName, normalized});
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(normalized, *text);
    co_await persistServers();
    notify();
}

QCoro::Task<> AppState::addCustomDomain(QString name, std::optional<QString> remark, QString url)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeAdd = addCustomDomainForServer(name, remark, id, url);
    co_await std::move(routeAdd);
}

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
    const auto it = std::find_if(profile->customDomains.begin(), profile->customDomains.end(),
                                 [&oldUrl](const CustomDomain &d) { return d.url == oldUrl; });
    if (it == profile->customDomains.end())
        co_return;
    *it = CustomDomain{routeName, url};
    if (oldUrl != url) {
        const std::optional<QString> moved = profile->domainRemark(oldUrl);
        profile->removeDomainRemark(oldUrl);
        if (moved && !isBlank(*moved))
            profile->setDomainRemark(url, *moved);
    }
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    co_await persistServers();
    notify();
}

QCoro::Task<> AppState::removeCustomDomainForServer(QString serverId, QString url)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    profile->customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
    profile->removeDomainRemark(url);
    co_await persistServers();
    notify();
}

QCoro::Task<> AppState::removeCustomDomain(QString url)
{
    if (!m_activeServerId || !activeProfile())
        co_return;
    const QString id = *m_activeServerId;
    auto routeRemoval = removeCustomDomainForServer(id, url);
    co_await std::move(routeRemoval);
}

QCoro::Task<> AppState::setServerDomainRemark(QString serverId, QString url, std::optional<QString> remark)
{
    ServerProfile *profile = findServer(serverId);
    if (!profile)
        co_return;
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    else
        profile->removeDomainRemark(url);
    co_await persistServers();
    notify();
}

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
    m_error.clear();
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
    } catch (...) {
        m_error = failureText();
    }
    m_loading = false;
    notify();
}

QCoro::Task<> AppState::addWebDavServer(QString baseUrl, std::optional<QString> displayName,
                                        std::optional<QString> iconUrl, QString password,
                                        std::optional<QString> remark, QString username, bool activate)
{
    m_loading = true;
    m_error.clear();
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
        m_error = failureText();
        m_loading = false;
        notify();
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
        } catch (...) {
            const QString text = failureText();
            recordServerFailure(profile, text);
            m_error = text;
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
        if (shouldActivate && generation == m_serverGeneration) {
            m_activeServerId = profile.id;
            ++m_serverGeneration;
            m_domains.clear();
            m_libraries.clear();
            dropPerServerContent();
            resetPerServerCaches();
            setActiveServerIdKey(profile.id);
        }
    } catch (...) {
        m_loading = false;
        notify();
        throw;
    }
    m_loading = false;
    notify();
}

} // namespace tavimo
